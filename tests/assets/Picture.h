#pragma once
// Generated images read back through the engine's own image loader, as the program reads them:
// rows bottom first, 1, 3 or 4 bytes per pixel.
#include "core/FSUtils.h"

#include <GL/glew.h>

#include <cstdint>
#include <filesystem>
#include <vector>

struct Picture {
    int width = 0, height = 0, bpp = 0; // all 0 when the file could not be read
    std::vector<uint8_t> pixels;        // bottom row first

    const uint8_t* at(int x, int y) const { return &pixels[(size_t(y) * size_t(width) + size_t(x)) * size_t(bpp)]; }
    double channel(int x, int y, int c) const { return at(x, y)[c]; }
};

inline Picture LoadPicture(const std::filesystem::path& path)
{
    Picture picture;
    try {
        int format = 0;
        const auto data = UtilLoadImage(path.string(), format, picture.width, picture.height);
        picture.bpp = format == GL_RGBA ? 4 : format == GL_RGB ? 3 : 1;
        picture.pixels.assign(data.get(), data.get() + size_t(picture.width) * size_t(picture.height) * size_t(picture.bpp));
    } catch (const std::exception&) {
        picture = {};
    }
    return picture;
}
