#pragma once
// Small image files written by the tests themselves, with another library than the one the
// engine reads them with.
#include <IL/il.h>
#include <png.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

// Sets the tests' image library up once: rows bottom to top, one byte a channel.
inline void InitializeTestImages()
{
    static const bool initialized = [] {
        ilInit();
        ilEnable(IL_ORIGIN_SET);
        ilOriginFunc(IL_ORIGIN_LOWER_LEFT);
        ilEnable(IL_TYPE_SET);
        ilTypeFunc(IL_UNSIGNED_BYTE);
        return true;
    }();
    (void)initialized;
}

// Writes `pixels` (rows bottom to top) as PNG or JPEG through the tests' image library.
inline void WriteTestImage(const std::filesystem::path& path, int width, int height, ILenum format, int bytesPerPixel,
                           const std::vector<uint8_t>& pixels)
{
    InitializeTestImages();
    std::filesystem::create_directories(path.parent_path());
    ILuint image = 0;
    ilGenImages(1, &image);
    ilBindImage(image);
    ilTexImage(ILuint(width), ILuint(height), 1, ILubyte(bytesPerPixel), format, IL_UNSIGNED_BYTE,
               const_cast<uint8_t*>(pixels.data()));
    const bool saved = ilSaveImage(path.c_str());
    ilDeleteImages(1, &image);
    if (!saved)
        throw std::runtime_error("could not write test image " + path.string());
}

inline void WriteSolidImage(const std::filesystem::path& path, int width, int height, std::vector<uint8_t> pixel)
{
    const int bytesPerPixel = int(pixel.size());
    const ILenum format = bytesPerPixel == 1 ? IL_LUMINANCE
                          : bytesPerPixel == 2 ? IL_LUMINANCE_ALPHA
                          : bytesPerPixel == 3 ? IL_RGB
                                               : IL_RGBA;
    std::vector<uint8_t> pixels;
    for (int i = 0; i < width * height; ++i)
        pixels.insert(pixels.end(), pixel.begin(), pixel.end());
    WriteTestImage(path, width, height, format, bytesPerPixel, pixels);
}

// An 8-bit colour-index PNG of 2 × 2 pixels: palette entry 0 is pure red, 1 pure blue; the bottom
// row is red, the top row blue.
inline void WritePalettedPng(const std::filesystem::path& path)
{
    std::filesystem::create_directories(path.parent_path());
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = png.height = 2;
    png.format = PNG_FORMAT_RGB_COLORMAP;
    png.colormap_entries = 2;
    const uint8_t palette[] = {255, 0, 0, 0, 0, 255};
    const uint8_t indices[] = {1, 1, 0, 0}; // top row first
    if (!png_image_write_to_file(&png, path.c_str(), 0, indices, 0, palette))
        throw std::runtime_error("could not write test image " + path.string());
}
