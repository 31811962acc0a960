#include "core/ResourceFolder.h"

namespace {

std::filesystem::path& Folder()
{
    static std::filesystem::path folder = DefaultResourceFolder;
    return folder;
}

} // namespace

void SetResourceFolder(const std::filesystem::path& folder) { Folder() = folder; }

const std::filesystem::path& ResourceFolder() { return Folder(); }
