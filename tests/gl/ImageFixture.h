#pragma once
// Small image files written by the tests themselves.
#include <IL/il.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

// Writes `pixels` (rows bottom to top) as PNG or JPEG through the image library.
inline void WriteTestImage(const std::filesystem::path& path, int width, int height, ILenum format, int bytesPerPixel,
                           const std::vector<uint8_t>& pixels)
{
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

// An 8-bit colour-index BMP of 2 × 2 pixels: palette entry 0 is pure red, 1 pure blue; the bottom
// row is red, the top row blue.
inline void WritePalettedBmp(const std::filesystem::path& path)
{
    std::vector<uint8_t> bytes;
    auto u16 = [&](uint32_t v) { bytes.insert(bytes.end(), {uint8_t(v), uint8_t(v >> 8)}); };
    auto u32 = [&](uint32_t v) { bytes.insert(bytes.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); };
    const uint32_t paletteBytes = 256 * 4, pixelBytes = 2 * 4; // rows padded to 4 bytes
    const uint32_t offset = 14 + 40 + paletteBytes;
    bytes.insert(bytes.end(), {'B', 'M'});
    u32(offset + pixelBytes);
    u32(0);
    u32(offset);
    u32(40);
    u32(2);  // width
    u32(2);  // height: positive, rows stored bottom-up
    u16(1);  // planes
    u16(8);  // bits per pixel
    u32(0);  // no compression
    u32(pixelBytes);
    u32(2835);
    u32(2835);
    u32(256);
    u32(0);
    for (int i = 0; i < 256; ++i) // B, G, R, reserved
        bytes.insert(bytes.end(), {uint8_t(i == 1 ? 255 : 0), 0, uint8_t(i == 0 ? 255 : 0), 0});
    bytes.insert(bytes.end(), {0, 0, 0, 0, 1, 1, 0, 0});
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}
