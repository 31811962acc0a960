#pragma once
// File-system and image utilities.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

// Sets the image library up as every image user expects: lower-left origin (rows bottom to top,
// as OpenGL wants them) and 8-bit channels. Saving never overwrites an existing file.
void InitializeImageLibrary();

// A readable name for an image library error code.
std::string ImageErrorText(unsigned error);

// A new image of the image library, bound while the object lives and deleted with it, so that every
// way out of a load releases the image.
class BoundImage {
public:
    BoundImage();
    ~BoundImage();
    BoundImage(const BoundImage&) = delete;
    BoundImage& operator=(const BoundImage&) = delete;

private:
    unsigned image = 0;
};

// Reads an image file into tightly packed rows, bottom row first, with 1, 3 or 4 bytes per pixel;
// `format` becomes GL_LUMINANCE, GL_RGB or GL_RGBA. Colour-index images arrive as their colours.
// Throws when the file cannot be read or has another layout.
std::shared_ptr<unsigned char[]> UtilLoadImage(const std::string& path, int& format, int& width, int& height);

// Why no file can be made at `file`: it is a folder, or its folder does not exist or cannot be
// written. "" when one can (found by making and removing a probe file beside it).
std::string UnwritableReason(const std::filesystem::path& file);

// A size for people: "512 bytes", "3.1 kB", "77.1 MB".
std::string SizeText(std::uintmax_t bytes);

// The size of a file, or of every file in a folder and below it.
std::uintmax_t SizeOnDisk(const std::filesystem::path& path);
