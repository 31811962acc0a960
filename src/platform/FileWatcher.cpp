/*
 * Reports which watched files have changed, through inotify. It watches folders, never single
 * files, so that a file replaced by a rename is still noticed; three maps lead from an event back
 * to the path the caller gave. Polling does not wait: it empties the queue and returns each
 * changed path once. Without a descriptor, nothing is reported.
 */
#include "platform/FileWatcher.h"

#include "core/Log.h"

#include <cerrno>
#include <cstring>

#include <sys/inotify.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A finished write, or a file moved in place of another (a creation ends in a finished write).
constexpr uint32_t Changes = IN_CLOSE_WRITE | IN_MOVED_TO;

// Makes paths comparable, since poll looks them up by exact match: from /w, a/../b.txt becomes
// /w/b.txt. Links are not resolved.
fs::path Normal(const fs::path& p)
{
    std::error_code error;
    const fs::path absolute = fs::absolute(p, error);
    return (error ? p : absolute).lexically_normal();
}

} // namespace

FileWatcher::FileWatcher() : descriptor(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
    if (descriptor < 0)
        LogError(std::string("Changed files cannot be noticed: ") + std::strerror(errno));
}

FileWatcher::~FileWatcher()
{
    if (descriptor >= 0)
        close(descriptor);
}

void FileWatcher::watchFolder(const fs::path& folder)
{
    if (descriptor < 0)
        return;
    const int watch = inotify_add_watch(descriptor, folder.c_str(), Changes | IN_ONLYDIR);
    if (watch < 0) {
        LogError("Cannot watch " + folder.string() + " for changes: " + std::strerror(errno));
        return;
    }
    // inotify returns the same number for a directory already watched under another path; the
    // newer name then replaces the older one.
    folders[watch] = folder;
}

void FileWatcher::watch(const fs::path& file)
{
    std::error_code error;
    if (fs::is_directory(file, error)) {
        // The folder as named, and where a link to it leads: events name files by the watched path.
        for (const fs::path& folder : {Normal(file), fs::canonical(file, error)}) {
            if (folder.empty() || wholeFolders.count(folder))
                continue;
            wholeFolders[folder] = file;
            watchFolder(folder);
        }
        return;
    }
    // A link is edited where it leads: watch both places.
    for (const fs::path& place : {Normal(file), fs::weakly_canonical(file, error)}) {
        if (place.empty() || files.count(place))
            continue;
        files[place] = file;
        bool known = false;
        for (const auto& [_, folder] : folders)
            known |= folder == place.parent_path();
        if (!known)
            watchFolder(place.parent_path());
    }
}

std::vector<fs::path> FileWatcher::poll()
{
    std::set<fs::path> changed;
    bool overflowed = false;
    alignas(inotify_event) char buffer[16384];
    while (descriptor >= 0) {
        const ssize_t length = read(descriptor, buffer, sizeof buffer);
        if (length <= 0)
            break;
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Moves on before the checks, which may continue: a 16-byte header with a name field
            // of 16 bytes is a step of 32.
            at += ssize_t(sizeof(inotify_event) + event->len);
            // Noted before the lookup, as an overflow event carries no valid watch number and is
            // skipped there.
            overflowed |= (event->mask & IN_Q_OVERFLOW) != 0;
            const auto folder = folders.find(event->wd);
            if (folder == folders.end() || event->len == 0 || (event->mask & IN_ISDIR))
                continue;
            // With shaders watched as a whole, a write to a.vert is reported as shaders/a.vert; a
            // file asked for by itself is reported by the path it was given as.
            const fs::path path = folder->second / event->name;
            if (const auto file = files.find(path); file != files.end())
                changed.insert(file->second);
            else if (const auto whole = wholeFolders.find(folder->second); whole != wholeFolders.end())
                changed.insert(whole->second / event->name);
        }
    }
    if (overflowed) {
        // The system dropped events: whatever is watched may have changed.
        for (const auto& [_, asked] : files)
            changed.insert(asked);
        // Only files directly in the folder count, as with the events.
        for (const auto& [folder, asked] : wholeFolders) {
            std::error_code error;
            for (const auto& entry : fs::directory_iterator(folder, error))
                if (entry.is_regular_file(error))
                    changed.insert(asked / entry.path().filename());
        }
    }
    return {changed.begin(), changed.end()};
}
