#pragma once
// What every fuzz target shares: the input written to a file of the process's own, since the
// engine's loaders read files (and check what kind of file they are given).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

// A folder of this process's own under the temporary folder, made once.
inline const std::filesystem::path& FuzzFolder()
{
    static const std::filesystem::path folder = [] {
        const auto path = std::filesystem::temp_directory_path() / ("quenlo-fuzz-" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

// Writes the input to `name` in the fuzz folder and returns its path.
inline std::filesystem::path WriteInput(const std::string& name, const uint8_t* data, size_t size)
{
    const std::filesystem::path path = FuzzFolder() / name;
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), std::streamsize(size));
    return path;
}
