/*
 * Holds the current resource folder behind one accessor and works out which folder a program can
 * use. ChooseResourceFolder and ResourceFolderProblem only compute an answer, so a chosen path
 * takes effect once it is passed to SetResourceFolder.
 */
#include "core/ResourceFolder.h"

#include "core/FSUtils.h"

namespace {

std::filesystem::path& Folder()
{
    // Built on first use, so a call during another file's static initialisation finds it ready.
    // References handed out by ResourceFolder stay bound to this object and see later changes.
    static std::filesystem::path folder = DefaultResourceFolder;
    return folder;
}

} // namespace

void SetResourceFolder(const std::filesystem::path& folder) { Folder() = folder; }

const std::filesystem::path& ResourceFolder() { return Folder(); }

std::filesystem::path InstalledResourceFolder(const std::string& name)
{
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || name.empty())
        return {};
    // The first parent_path drops the program's name and the second its folder: /opt/q/bin/viewer
    // with the name "demo" gives /opt/q/share/demo.
    const std::filesystem::path folder = program.parent_path().parent_path() / "share" / name;
    return std::filesystem::is_directory(folder, error) ? folder : std::filesystem::path();
}

std::filesystem::path ChooseResourceFolder(const std::filesystem::path& given, bool explicitlyGiven,
                                           const std::string& name)
{
    std::error_code error;
    if (explicitlyGiven || std::filesystem::exists(given, error))
        return given;
    const std::filesystem::path installed = InstalledResourceFolder(name);
    return installed.empty() ? given : installed;
}

std::string ResourceFolderProblem(const std::filesystem::path& folder, const std::vector<ResourceSubfolder>& needed)
{
    namespace fs = std::filesystem;
    std::error_code unknown;
    const fs::path where = fs::absolute(folder, unknown);
    // A value of a megabyte names no folder, and is not shown whole.
    const std::string shown = Excerpt(where.string(), 300);
    if (!fs::is_directory(where, unknown))
        return "The resource folder " + shown + " does not exist";
    // is_empty is asked only once is_directory has held, so a plain file of that name counts as
    // missing.
    for (const ResourceSubfolder& subfolder : needed)
        if (!fs::is_directory(where / subfolder.name, unknown) || fs::is_empty(where / subfolder.name, unknown))
            return "The resource folder " + shown + " has no " + subfolder.name + subfolder.note;
    return "";
}
