#pragma once
// The folder every loader reads its files from (shaders, textures, cube maps, models, the
// heightmap, sounds): one for the process, set by the program before anything is loaded.
#include <filesystem>
#include <string>
#include <vector>

constexpr const char* DefaultResourceFolder = "resources";

void SetResourceFolder(const std::filesystem::path& folder);
// DefaultResourceFolder until set; relative paths are taken from the working directory.
const std::filesystem::path& ResourceFolder();

// A subfolder a program reads from its resource folder ("shaders", "models"), and what to say after
// its name when it is missing or empty (" (the build generates them)"), or nothing.
struct ResourceSubfolder {
    std::string name;
    std::string note;
};

// What keeps `folder` from serving the program: "The resource folder /abs/path does not exist" or
// "The resource folder /abs/path has no models" with that subfolder's note, for the first one that
// is missing or empty; "" when all are there. The folder is named as resolved from the working
// directory, where people look for it.
std::string ResourceFolderProblem(const std::filesystem::path& folder, const std::vector<ResourceSubfolder>& needed);
