#include "gpu/CutoutMips.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

constexpr uint8_t Green[3] = {40, 160, 30};

// Green texels that pass the test (alpha 0.5 to 1) scattered over white transparent ones, a share
// `opaque` of them: detail finer than any level after the first, where averaged alpha thins out (or,
// for holes, closes up). Their alphas vary, as antialiased outlines do, so that few texels of a
// level tie and the share can be met closely.
std::vector<uint8_t> Scattered(int width, int height, double opaque)
{
    std::vector<uint8_t> rgba;
    uint32_t state = 12345;
    const auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return double(state >> 8) / double(1u << 24);
    };
    for (int i = 0; i < width * height; ++i) {
        if (next() < opaque)
            rgba.insert(rgba.end(), {Green[0], Green[1], Green[2], uint8_t(128 + std::lround(127.0 * next()))});
        else
            rgba.insert(rgba.end(), {255, 255, 255, 0});
    }
    return rgba;
}

} // namespace

TEST(CutoutMips, EveryLevelKeepsTheShareOfTexelsThatPassAndTheirColour)
{
    const struct {
        const char* name;
        int width, height;
        double opaque;
    } cases[] = {
        {"sparse dots", 64, 64, 0.2},
        {"pinholes", 64, 64, 0.85},
        {"sides that halve to odd sizes", 100, 36, 0.3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto image = Scattered(c.width, c.height, c.opaque);
        const double first = PassingShare(image.data(), size_t(c.width) * size_t(c.height));
        const auto levels = CutoutMipLevels(image.data(), c.width, c.height);
        ASSERT_FALSE(levels.empty());
        int width = c.width, height = c.height;
        for (const MipLevel& level : levels) {
            width = std::max(1, width / 2), height = std::max(1, height / 2);
            SCOPED_TRACE(std::to_string(level.width) + " x " + std::to_string(level.height));
            ASSERT_EQ(level.width, width);
            ASSERT_EQ(level.height, height);
            ASSERT_EQ(level.rgba.size(), size_t(width) * size_t(height) * 4);
            const size_t texels = size_t(width) * size_t(height);
            EXPECT_NEAR(PassingShare(level.rgba.data(), texels), first, 0.5 / double(texels) + 0.01);
            // What passes shows the colour of what passed before, never the white of the gaps.
            for (size_t i = 0; i < texels; ++i) {
                if (level.rgba[i * 4 + 3] < 128)
                    continue;
                for (int k = 0; k < 3; ++k)
                    ASSERT_NEAR(level.rgba[i * 4 + size_t(k)], Green[k], 1) << "texel " << i;
            }
        }
        EXPECT_EQ(width, 1);
        EXPECT_EQ(height, 1);
    }
}

TEST(CutoutMips, ShareIsCountedAsTheAlphaTestReadsEightBits)
{
    // 127 / 255 lies below one half, 128 / 255 above.
    const uint8_t texels[] = {0, 0, 0, 127, 0, 0, 0, 128, 0, 0, 0, 255, 0, 0, 0, 0};
    EXPECT_DOUBLE_EQ(PassingShare(texels, 4), 0.5);
    EXPECT_DOUBLE_EQ(PassingShare(texels, 4, 1.0f), 0.25);
    EXPECT_DOUBLE_EQ(PassingShare(texels, 4, 0.0f), 1.0);
    EXPECT_EQ(PassingShare(texels, 0), 0.0);
}

TEST(CutoutMips, ImagesOfOneTexelOrNoneHaveNoFurtherLevels)
{
    const uint8_t texel[] = {1, 2, 3, 255};
    EXPECT_TRUE(CutoutMipLevels(texel, 1, 1).empty());
    EXPECT_TRUE(CutoutMipLevels(texel, 0, 4).empty());
}
