#pragma once
// File-system and image utilities.
#include "core/ImageCodec.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

// What keeps `path` from being read as a file, in words that follow its name ("does not exist",
// "is a folder, not a file", "is a named pipe, not a regular file"); "" for a regular file.
std::string NotAFileReason(const std::filesystem::path& path);

// Opens the regular file `path` of at most `limit` bytes for reading and returns its descriptor
// (closed on exec, blocking), or -1 with the reason in `problem`, in words that follow the file's
// name ("is a named pipe, not a regular file", "is 3.1 GB, more than the 256 MB such a file may
// hold", the last words being `mayHold`). A folder, a pipe or a device is refused before a byte is
// read, so that nothing waits on one for ever. `size`, when given, receives the file's size.
int OpenRegularFile(const std::filesystem::path& path, std::uintmax_t limit, std::string& problem,
                    const char* mayHold = "such a file may hold", std::uintmax_t* size = nullptr);

// Reads the whole regular file `path` of at most `limit` bytes into `bytes`. Only regular files are
// read: a folder, a pipe or a device is refused before a byte is read, so nothing can wait on one
// for ever or read without end. On failure returns false with the reason in `problem`, in words
// that follow the file's name ("does not exist", "is 3.1 GB, more than the 256 MB such a file may hold").
bool ReadRegularFile(const std::filesystem::path& path, std::uintmax_t limit, std::string& bytes, std::string& problem);

// The largest image file read.
constexpr std::uintmax_t MaxImageFileBytes = 256u << 20;

// Reads and decodes the PNG or JPEG file `path` (at most MaxImageFileBytes). False with the reason in
// `problem`, in words that follow its name, when it is no regular file, cannot be read, is damaged,
// or is larger than ImageLimitsText() says or than `check` takes, both asked before any pixel is
// decoded.
bool LoadImageFile(const std::filesystem::path& path, DecodedImage& image, std::string& problem,
                   const ImageSizeCheck& check = {});

// Reads a PNG or JPEG file into tightly packed rows, bottom row first, with 1, 3 or 4 bytes per
// pixel; `format` becomes GL_LUMINANCE, GL_RGB or GL_RGBA. Colour-index images arrive as their
// colours. Throws, naming the file and what is wrong with it, where LoadImageFile fails, and for
// another layout.
std::shared_ptr<unsigned char[]> UtilLoadImage(const std::string& path, int& format, int& width, int& height,
                                               const ImageSizeCheck& check = {});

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
