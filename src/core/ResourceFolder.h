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

// The resource folder an installed program `name` keeps beside its own folder: PREFIX/share/NAME
// for a program in PREFIX/bin, found from where the running program is, so that an installed tree
// may be moved. Empty when there is no such folder.
std::filesystem::path InstalledResourceFolder(const std::string& name);
// The folder `given` when it was given (or exists), else the installed one of program `name` if
// there is one, else `given`: a program run from its source tree reads the tree's folder, an
// installed one its own.
std::filesystem::path ChooseResourceFolder(const std::filesystem::path& given, bool explicitlyGiven,
                                           const std::string& name);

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
