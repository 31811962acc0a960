// The held shadow maps' grid: every view centred in a cell keeps its shadows in the cell's window,
// what moves gets a window of its own on the same texels, and the world's depths fit the maps'.
#include "render/HeldShadows.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

const glm::vec3 Sun = glm::normalize(glm::vec3(0.5773505f, -0.1329549f, 0.8055988f));
const BoundingBox World({-3800.0f, -10.0f, -3800.0f}, {3800.0f, 1000.0f, 3800.0f});
constexpr float Texel = 0.35f, Radius = 1065.0f;
constexpr int MapTexels = 8192;

// Where a world point lands in the window's texels.
glm::vec2 TexelOf(const ShadowWindow& window, const glm::vec3& p)
{
    const glm::vec4 clip = window.projection * window.view * glm::vec4(p, 1.0f);
    return (glm::vec2(clip) * 0.5f + 0.5f) * float(window.texels);
}

} // namespace

TEST(HeldShadowsTest, AViewKeepsItsShadowsAndTheirFilterInsideItsWindow)
{
    const ShadowWindowGrid grid(Sun, World, Texel, MapTexels, Radius);
    ASSERT_TRUE(grid.usable());
    // Views centred all over the island, some on the cells' edges: every point of their sphere is
    // in the window with the filter's reach to spare.
    const glm::mat4 light = LightView(Sun, glm::vec3(0.0f));
    const glm::mat4 toWorld = glm::inverse(light);
    for (const glm::vec3& centre : {glm::vec3(0.0f), glm::vec3(-2841.0f, 260.0f, 144.0f), glm::vec3(1930.0f, 380.0f, -1370.0f),
                                   glm::vec3(-645.0f, 313.0f, -974.0f), glm::vec3(3000.0f, 900.0f, 3000.0f)}) {
        SCOPED_TRACE(centre.x);
        const ShadowWindow window = grid.windowFor(centre);
        EXPECT_EQ(window.texels, MapTexels);
        for (const glm::vec2& side : {glm::vec2(1, 0), glm::vec2(-1, 0), glm::vec2(0, 1), glm::vec2(0, -1),
                                     glm::vec2(0.7071f, 0.7071f), glm::vec2(-0.7071f, -0.7071f)}) {
            const glm::vec3 edge = glm::vec3(toWorld * glm::vec4(glm::vec2(light * glm::vec4(centre, 1.0f)) +
                                                                     side * Radius, 0.0f, 1.0f));
            const glm::vec2 t = TexelOf(window, edge);
            const float reach = float(ShadowWindowGrid::FilterReach) - 0.5f;
            EXPECT_GE(std::min(t.x, t.y), reach);
            EXPECT_LE(std::max(t.x, t.y), float(MapTexels) - reach);
        }
    }
}

TEST(HeldShadowsTest, ViewsNearbyShareAWindowAndTexelsStayOnOneGrid)
{
    const ShadowWindowGrid grid(Sun, World, Texel, MapTexels, Radius);
    const ShadowWindow a = grid.windowFor({-645.0f, 313.0f, -974.0f});
    EXPECT_TRUE(a == grid.windowFor({-640.0f, 313.0f, -970.0f}));
    const ShadowWindow b = grid.windowFor({2000.0f, 300.0f, -3000.0f}); // across the sun
    EXPECT_FALSE(a == b);
    // A point lands on the same texel of the light's grid through either window.
    const glm::vec3 p(0.0f, 250.0f, 100.0f);
    const glm::vec2 inA = TexelOf(a, p) + glm::vec2(a.firstTexel), inB = TexelOf(b, p) + glm::vec2(b.firstTexel);
    EXPECT_NEAR(inA.x, inB.x, 1e-2f);
    EXPECT_NEAR(inA.y, inB.y, 1e-2f);
    // The world's depths lie within the maps' range.
    for (int i = 0; i < 8; ++i) {
        const float z = (a.projection * a.view * glm::vec4(World.corner(i), 1.0f)).z;
        EXPECT_GE(z, -1.0001f);
        EXPECT_LE(z, 1.0001f);
    }
}

TEST(HeldShadowsTest, WhatMovesGetsTheTexelsAroundItWithinTheWindow)
{
    const ShadowWindowGrid grid(Sun, World, Texel, MapTexels, Radius);
    const ShadowWindow window = grid.windowFor({700.0f, 200.0f, -1500.0f});
    const BoundingBox duck({690.0f, 195.0f, -1510.0f}, {710.0f, 215.0f, -1490.0f});
    const std::optional<ShadowWindow> around = grid.windowAround(duck, 512);
    ASSERT_TRUE(around);
    const TexelRect under = ShadowWindowGrid::TexelsWithin(window, *around);
    EXPECT_EQ(under.width, around->texels);
    EXPECT_EQ(under.height, around->texels);
    EXPECT_LT(around->texels, 150) << "no more than the duck and the filter's reach";
    const float reach = float(ShadowWindowGrid::FilterReach) - 0.01f;
    for (int i = 0; i < 8; ++i) {
        const glm::vec2 t = TexelOf(window, duck.corner(i));
        EXPECT_GE(t.x, float(under.x) + reach);
        EXPECT_LE(t.x, float(under.x + under.width) - reach);
        EXPECT_GE(t.y, float(under.y) + reach);
        EXPECT_LE(t.y, float(under.y + under.height) - reach);
    }
    // Too large for its map: none; beyond the window: no texels.
    EXPECT_FALSE(grid.windowAround(BoundingBox({0, 0, 0}, {400, 400, 400}), 512));
    const std::optional<ShadowWindow> far = grid.windowAround(BoundingBox({-3700, 0, 3700}, {-3690, 10, 3710}), 512);
    ASSERT_TRUE(far);
    EXPECT_TRUE(ShadowWindowGrid::TexelsWithin(window, *far).empty());
}

TEST(HeldShadowsTest, AMapTooSmallForTheViewIsUnusable)
{
    EXPECT_FALSE(ShadowWindowGrid(Sun, World, Texel, 4096, Radius).usable()); // 1434 units for a 2130-unit view
}
