#pragma once
// Tells which of the files it watches changed on disk since it was last asked, without blocking:
// polled once per frame from the main loop. Folders are watched rather than files, so that a save
// by writing a new file and renaming it over the old one counts as a change too.
#include <filesystem>
#include <map>
#include <set>
#include <vector>

class FileWatcher {
public:
    // Watches nothing (and says so in the log) where the system cannot watch files.
    FileWatcher();
    ~FileWatcher();
    FileWatcher(const FileWatcher&) = delete;
    FileWatcher& operator=(const FileWatcher&) = delete;

    // Reports changes of `file`, as named here; a folder reports every file in it.
    void watch(const std::filesystem::path& file);
    // The watched files written, replaced or created since the last call, each once, sorted (all of
    // them when the system dropped events).
    std::vector<std::filesystem::path> poll();

private:
    void watchFolder(const std::filesystem::path& folder);

    int descriptor = -1;
    std::map<int, std::filesystem::path> folders; // by watch descriptor
    // A file as the system names it (a watched folder's path, lexically normal) and as it was asked for.
    std::map<std::filesystem::path, std::filesystem::path> files;
    std::map<std::filesystem::path, std::filesystem::path> wholeFolders;
};
