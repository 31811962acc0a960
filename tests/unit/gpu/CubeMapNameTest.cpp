#include "gpu/QuenloCubeMap.h"

#include <gtest/gtest.h>

TEST(CubeMapName, TheFaceNumberGoesBeforeTheLastDot)
{
    const struct {
        const char* path;
        int face;
        const char* expected;
    } cases[] = {
        {"resources/textures/skyb.jpg", 0, "resources/textures/skyb1.jpg"},
        {"resources/textures/skyb.jpg", 5, "resources/textures/skyb6.jpg"},
        {"res/textures/sky.day.png", 2, "res/textures/sky.day3.png"},
        // Only the last dot counts, even when it lies in a folder name.
        {"res/textures/maps.old/sky", 3, "res/textures/maps4.old/sky"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CubeMapFacePath(c.path, c.face), c.expected) << c.path;
}
