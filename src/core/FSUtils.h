#pragma once
// File-system and image utilities.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

// What keeps `path` from being read as a file, in words that follow its name ("does not exist",
// "is a folder, not a file", "is a named pipe, not a regular file"); "" for a regular file.
std::string NotAFileReason(const std::filesystem::path& path);

// Reads the whole regular file `path` of at most `limit` bytes into `bytes`. Only regular files are
// read: a folder, a pipe or a device is refused before a byte is read, so nothing can wait on one
// for ever or read without end. On failure returns false with the reason in `problem`, in words
// that follow the file's name ("does not exist", "is 3.1 GB, more than the 256 MB such a file may hold").
bool ReadRegularFile(const std::filesystem::path& path, std::uintmax_t limit, std::string& bytes, std::string& problem);

// The largest image file read.
constexpr std::uintmax_t MaxImageFileBytes = 256u << 20;

// Reads a PNG or JPEG file into tightly packed rows, bottom row first, with 1, 3 or 4 bytes per
// pixel; `format` becomes GL_LUMINANCE, GL_RGB or GL_RGBA. Colour-index images arrive as their
// colours. Throws, naming the file and what is wrong with it, when the file cannot be read, is
// damaged, is larger than ImageLimitsText() says or has another layout.
std::shared_ptr<unsigned char[]> UtilLoadImage(const std::string& path, int& format, int& width, int& height);

// Why no file can be made at `file`: it is a folder, or its folder does not exist or cannot be
// written. "" when one can (found by making and removing a probe file beside it).
std::string UnwritableReason(const std::filesystem::path& file);

// A text as a message may show it: printable (other bytes as `\xNN`) and at most `most` characters,
// "..." marking a cut.
std::string Excerpt(std::string_view text, size_t most = 40);

// A size for people: "512 bytes", "3.1 kB", "77.1 MB".
std::string SizeText(std::uintmax_t bytes);

// The size of a file, or of every file in a folder and below it.
std::uintmax_t SizeOnDisk(const std::filesystem::path& path);
