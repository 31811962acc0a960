/*
 * Checks cut-out mip chains on generated images with sparse and with dense passing texels. The
 * full image's share of passing texels is the reference for each level. That share counter is then
 * checked alone on hand-made alphas, since the first test uses it on both sides of its comparison.
 */
#include "gpu/CutoutMips.h"
#include "unit/gpu/ScatteredLeaves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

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
        const auto image = ScatteredLeaves(c.width, c.height, c.opaque);
        const double first = PassingShare(image.data(), size_t(c.width) * size_t(c.height));
        const auto levels = CutoutMipLevels(image.data(), c.width, c.height);
        ASSERT_FALSE(levels.empty());
        int width = c.width, height = c.height;
        for (const MipLevel& level : levels) {
            // Halves round down and stop at 1: 100 x 36 gives 50 x 18, 25 x 9, 12 x 4, 6 x 2, 3 x
            // 1, 1 x 1.
            width = std::max(1, width / 2), height = std::max(1, height / 2);
            SCOPED_TRACE(std::to_string(level.width) + " x " + std::to_string(level.height));
            ASSERT_EQ(level.width, width);
            ASSERT_EQ(level.height, height);
            ASSERT_EQ(level.rgba.size(), size_t(width) * size_t(height) * 4);
            const size_t texels = size_t(width) * size_t(height);
            // With n texels the share moves in steps of 1/n, so the nearest can be 0.5/n off:
            // 0.125 for four texels.
            EXPECT_NEAR(PassingShare(level.rgba.data(), texels), first, 0.5 / double(texels) + 0.01);
            // What passes shows the colour of what passed before, never the white of the gaps.
            for (size_t i = 0; i < texels; ++i) {
                if (level.rgba[i * 4 + 3] < 128)
                    continue;
                for (int k = 0; k < 3; ++k)
                    ASSERT_NEAR(level.rgba[i * 4 + size_t(k)], LeafGreen[k], 1) << "texel " << i;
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
    // Only 255 reaches 1.0, so an alpha equal to the threshold passes.
    EXPECT_DOUBLE_EQ(PassingShare(texels, 4, 1.0f), 0.25);
    EXPECT_DOUBLE_EQ(PassingShare(texels, 4, 0.0f), 1.0);
    EXPECT_EQ(PassingShare(texels, 0), 0.0);
}

TEST(CutoutMips, ImagesOfOneTexelOrNoneHaveNoFurtherLevels)
{
    const uint8_t texel[] = {1, 2, 3, 255};
    // The full image is not in the list, so 1 x 1 yields nothing.
    EXPECT_TRUE(CutoutMipLevels(texel, 1, 1).empty());
    EXPECT_TRUE(CutoutMipLevels(texel, 0, 4).empty());
}
