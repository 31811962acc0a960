#pragma once
// The folder every loader reads its files from (shaders, textures, cube maps, models, the
// heightmap, sounds): one for the process, set by the program before anything is loaded.
#include <filesystem>

constexpr const char* DefaultResourceFolder = "resources";

void SetResourceFolder(const std::filesystem::path& folder);
// DefaultResourceFolder until set; relative paths are taken from the working directory.
const std::filesystem::path& ResourceFolder();
