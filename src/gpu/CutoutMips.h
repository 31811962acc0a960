#pragma once
// Mip levels for cut-out textures, made on the CPU. Averaged alpha falls below the alpha test's
// threshold wherever shapes are thinner than a texel of the level (leaflets, twigs), so plainly
// averaged levels make cut-outs thin out and vanish with distance. These levels keep the share of
// texels that pass the test at every level, and weigh colours by alpha, so that what stays visible
// is never tinted by the colour of transparent texels.
#include <cstddef>
#include <cstdint>
#include <vector>

/// The alpha that alpha-tested programs keep a texel from: they discard it when its alpha is below.
inline constexpr float CutoutAlphaThreshold = 0.5f;

/// One mip level: RGBA rows packed, colour sRGB, alpha linear.
struct MipLevel {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

/// The levels after the first of an RGBA image (sRGB colour, rows packed), halving each side (rounded
/// down, at least 1) down to 1 × 1. Each level's colour is the alpha-weighted mean, in linear light,
/// of the texels of the image it covers (the plain mean where they are all transparent); its alpha
/// is their mean scaled so that the share of texels passing an alpha test at `threshold` is the
/// first level's, as far as ties and the level's texel count allow.
std::vector<MipLevel> CutoutMipLevels(const uint8_t* rgba, int width, int height,
                                      float threshold = CutoutAlphaThreshold);

/// The share of the `texels` RGBA texels whose alpha, read as a GL texture reads 8 bits (v / 255),
/// passes an alpha test at `threshold`.
double PassingShare(const uint8_t* rgba, size_t texels, float threshold = CutoutAlphaThreshold);
