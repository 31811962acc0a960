#pragma once
// Cut-out test images: leaf-green texels that pass the alpha test scattered over white
// transparent ones.
#include <cmath>
#include <cstdint>
#include <vector>

inline constexpr uint8_t LeafGreen[3] = {40, 160, 30};

// A share `opaque` of green texels (alpha 0.5 to 1) over white transparent ones, placed by a
// generator started from `seed`: detail finer than any level after the first, where averaged alpha
// thins out (or, for holes, closes up). Their alphas vary, as antialiased outlines do, so that few
// texels of a level tie and the share can be met closely.
inline std::vector<uint8_t> ScatteredLeaves(int width, int height, double opaque, uint32_t seed = 12345)
{
    std::vector<uint8_t> rgba;
    uint32_t state = seed;
    const auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return double(state >> 8) / double(1u << 24);
    };
    for (int i = 0; i < width * height; ++i) {
        if (next() < opaque)
            rgba.insert(rgba.end(), {LeafGreen[0], LeafGreen[1], LeafGreen[2], uint8_t(128 + std::lround(127.0 * next()))});
        else
            rgba.insert(rgba.end(), {255, 255, 255, 0});
    }
    return rgba;
}
