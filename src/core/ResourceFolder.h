#pragma once
// The folder every loader reads its files from (shaders, textures, cube maps, models, the
// heightmap, sounds): one for the process, set by the program before anything is loaded.
#include <filesystem>
#include <string>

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
