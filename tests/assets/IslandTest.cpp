// The island heightmap, read back with the engine's image loader (lower-left origin, the grey or
// red value / 256 x 1000), measured against the show that plays on it: the camera flight, the duck,
// the volcano, the ring of figures, the bay, the palms and rocks, the open sea.
#include "Island.h"
#include "IslandShape.h"
#include "Picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

namespace {

using namespace assetgen::island;

const std::filesystem::path heightmapPath = std::filesystem::path(QUENLO_CONTENT_DIR) / "textures" / "heightmap4.png";

// `red` keeps the raw levels for the exact per-pixel checks, while `grid` answers height queries
// at world positions.
struct Heightmap {
    int width = 0, height = 0, bytesPerPixel = 0;
    std::vector<uint8_t> red; // bottom row first
    HeightGrid grid;
};

// Does not fail on a picture of the wrong size: `grid` then stays default-built, and the
// assertions in SetUp report the mismatch before a test samples it.
Heightmap LoadHeightmap()
{
    const Picture picture = LoadPicture(heightmapPath);
    Heightmap map{picture.width, picture.height, picture.bpp, {}, {}};
    // Steps one whole pixel at a time and keeps its first byte, so a grey file and a colour file
    // both end up as one level per pixel.
    for (size_t i = 0; i < picture.pixels.size(); i += size_t(picture.bpp))
        map.red.push_back(picture.pixels[i]);
    if (map.width == kSize && map.height == kSize && !map.red.empty())
        map.grid = GridFromGrey(map.red.data(), kSize);
    return map;
}

class Island : public testing::Test {
protected:
    // Runs before each test, so each one loads the file afresh. A failed ASSERT here makes gtest
    // skip the test body, which may therefore index `red` as kSize × kSize without checking.
    void SetUp() override
    {
        map = LoadHeightmap();
        ASSERT_EQ(map.width, kSize) << heightmapPath;
        ASSERT_EQ(map.height, kSize);
        ASSERT_EQ(map.red.size(), size_t(kSize) * kSize);
    }
    float heightAt(double x, double z) const { return map.grid.heightAt(float(x), float(z)); }

    // Fraction of a rectangle (sampled every 5 units) whose ground passes `test`.
    template <typename Test>
    double fraction(double x0, double x1, double z0, double z1, Test test) const
    {
        // Both ends of each range are sampled: a side of 1000 units gives 201 positions, a square
        // of that side 40401. A reversed range would leave `total` at zero.
        int inside = 0, total = 0;
        for (double x = x0; x <= x1; x += 5.0)
            for (double z = z0; z <= z1; z += 5.0) {
                inside += test(heightAt(x, z));
                ++total;
            }
        return double(inside) / total;
    }

    Heightmap map;
};

// The shared reproductions must be those of the scene, or every rule below is measured on the
// wrong paths and points.
TEST(IslandShape, ReproducesTheScenePlacementAndPaths)
{
    Rand48 random(1234);
    // Spells out one step of the 48-bit generator by hand. Seed 1234 gives the start state 1234 ×
    // 65536 + 13070 = 80884494; the step is reduced modulo 2^48, and the shift by 17 leaves the
    // top 31 bits.
    EXPECT_EQ(random.next(), uint32_t(((25214903917ull * 80884494ull + 11ull) & ((1ull << 48) - 1)) >> 17));
    EXPECT_FLOAT_EQ(Halton(1, 5), 0.2f);
    EXPECT_FLOAT_EQ(Halton(1, 3), 1.0f / 3.0f);

    const std::vector<TreePoint> trees = TreeCandidates();
    ASSERT_GE(trees.size(), 2u);
    EXPECT_FLOAT_EQ(trees[0].x, -3500.0f);
    EXPECT_FLOAT_EQ(trees[0].z, -3500.0f);
    // These values match a 7000-unit square starting at -3500, with the Halton values checked
    // above: x is -3500 + 7000 × 1/5 = -2100 and z is -3500 + 7000 × 1/3 = -1166.67.
    EXPECT_NEAR(trees[1].x, -2100.0f, 0.01);
    EXPECT_NEAR(trees[1].z, -1166.67f, 0.01);
    for (const TreePoint& t : trees)
        EXPECT_FALSE(t.x < -1900.0f && t.z > 200.0f) << t.x << ", " << t.z;

    // The curves pass through their keyframes at the keyframe times.
    struct Pass {
        const char* path;
        double time;
        float x, y, z;
    };
    const Pass passes[] = {
        {"flight", 0.0, 1930.0f, 380.0f, -1370.0f},         {"flight", 55.0, -300.8446f, 40.0463f, 582.2129f},
        {"flight", 95.0, 1782.3495f, 647.6854f, 1771.1027f}, {"duck", 0.0, 2117.8545f, 180.0f, -3063.2068f},
        {"duck", 7.0, 1130.4935f, 180.0f, -2287.0674f},      {"duck", 49.0, -1300.0f, 180.0f, 240.0f},
    };
    const std::vector<PathPoint> flight = SampleFlight(0.01), duck = SampleDuck(0.01);
    // Both end points count: 95 s in steps of 0.01 s is 9500 steps and so 9501 samples. The index
    // computed in the loop below relies on this spacing.
    EXPECT_EQ(flight.size(), 9501u);
    EXPECT_EQ(duck.size(), 4901u);
    for (const Pass& pass : passes) {
        // The first letter of the name picks the path. Rounding turns 55.0 s into index 5500 even
        // if the product were to fall just below a whole number.
        const PathPoint& p = (pass.path[0] == 'f' ? flight : duck)[size_t(std::lround(pass.time * 100.0))];
        EXPECT_NEAR(p.x, pass.x, 0.01) << pass.path << " at " << pass.time;
        EXPECT_NEAR(p.y, pass.y, 0.01) << pass.path << " at " << pass.time;
        EXPECT_NEAR(p.z, pass.z, 0.01) << pass.path << " at " << pass.time;
    }
}

TEST_F(Island, IsASquareGreyImage)
{
    // The exact comparisons that follow need the grid to return a sample's own value at its
    // position, without any blending from neighbours.
    EXPECT_EQ(map.bytesPerPixel, 1);
    // The corner samples lie at -3840 and 3825.
    EXPECT_EQ(heightAt(-3840.0, -3840.0), map.red[0] / 256.0f * 1000.0f);
    EXPECT_EQ(heightAt(3825.0, 3825.0), map.red.back() / 256.0f * 1000.0f);
}

TEST_F(Island, FlightKeepsClearOfTheGroundAndDivesOnlyIntoWater)
{
    const double diveStart = FlightKeyTime(15), diveEnd = FlightKeyTime(21);
    int samples = 0;
    for (const PathPoint& p : SampleFlight(0.01)) {
        const float ground = heightAt(p.x, p.z);
        ASSERT_GE(p.y - ground, 15.0f) << "at " << p.time << " s over (" << p.x << ", " << p.z << ")";
        if (p.time >= diveStart && p.time <= diveEnd) {
            ASSERT_LT(p.y, kWaterHeight) << "at " << p.time << " s";
            ++samples;
        }
    }
    // More than 2000 samples at 0.01 s means a dive of over 20 s; without this check, an empty
    // time window would pass unnoticed.
    EXPECT_GT(samples, 2000);
}

// Looks at no palm positions. Wherever the camera is less than 270 units above the ground, the
// ground itself may rise at most 20 units above the water.
TEST_F(Island, NoPalmStandsBeneathTheLowFlight)
{
    for (const PathPoint& p : SampleFlight(0.01)) {
        const float ground = heightAt(p.x, p.z);
        if (p.y - ground < 270.0f) {
            ASSERT_LE(ground, kWaterHeight + 20.0f) << "at " << p.time << " s over (" << p.x << ", " << p.z << ")";
        }
    }
}

TEST_F(Island, DuckSwimsOverDeepWater)
{
    for (const PathPoint& p : SampleDuck(0.01))
        ASSERT_LT(heightAt(p.x, p.z), 150.0f) << "at " << p.time << " s over (" << p.x << ", " << p.z << ")";
}

TEST_F(Island, VolcanoHasACraterRimAndSteepFlanksDownToTheBay)
{
    const float source = heightAt(kVolcanoX, kVolcanoZ);
    EXPECT_GE(source, 470.0f);
    EXPECT_LE(source, 505.0f);

    // Seen from the source, the rim rises above it in most directions (a breach may open one side).
    int risen = 0;
    // Starts above the highest possible ground, 255 / 256 × 1000 = 996.1, so the first direction
    // always replaces it.
    double lowestAround = 1000.0;
    constexpr int kDirections = 72;
    for (int i = 0; i < kDirections; ++i) {
        const double a = i * 2.0 * 3.141592653589793 / kDirections;
        float rim = 0.0f;
        for (double r = 100.0; r <= 280.0; r += 5.0)
            rim = std::max(rim, heightAt(kVolcanoX + r * std::cos(a), kVolcanoZ + r * std::sin(a)));
        // A direction counts once if its highest sample between 100 and 280 units out tops the
        // source by more than 30, so the rim need not be a perfect circle.
        risen += rim > source + 30.0f;
        lowestAround = std::min(lowestAround, double(heightAt(kVolcanoX + 600.0 * std::cos(a), kVolcanoZ + 600.0 * std::sin(a))));
    }
    // The 72 directions are 5 degrees apart, and 54 of them must show a rim.
    EXPECT_GE(risen, kDirections * 3 / 4);
    // Within 600 units the ground falls from the crater to the bay floor.
    EXPECT_LT(lowestAround, 60.0);
}

TEST_F(Island, RingOfFiguresStandsOnLevelGround)
{
    const float centre = heightAt(kRingX, kRingZ);
    EXPECT_GE(centre, 320.0f);
    EXPECT_LE(centre, 360.0f);
    // Samples the circle every 0.1 degrees. Each point is compared with the centre rather than
    // with its neighbour, so a slow tilt across the ring fails too.
    for (int i = 0; i < 3600; ++i) {
        const double a = i * 2.0 * 3.141592653589793 / 3600.0;
        ASSERT_NEAR(heightAt(kRingX + kRingRadius * std::cos(a), kRingZ + kRingRadius * std::sin(a)), centre, 15.0)
            << "at " << i / 10.0 << " degrees";
    }
}

TEST_F(Island, BayHasRoomForSeaFloorPlantsAndBubbles)
{
    // The lower bound leaves out ground at level 0, so a bay cut down to the very bottom would not
    // count as sea floor.
    EXPECT_GE(fraction(-200.0, 800.0, -200.0, 800.0, [](float h) { return h > 0.0f && h < 150.0f; }), 0.40);
    EXPECT_GE(fraction(-300.0, 1700.0, -700.0, 1300.0, [](float h) { return h < kWaterHeight; }), 0.30);
}

TEST_F(Island, PalmsAndRocksFindRoom)
{
    const int trees = CountTrees(map.grid);
    EXPECT_GE(trees, 400);
    EXPECT_LE(trees, 1200);
    const int rocks = CountRocks(map.grid);
    EXPECT_GE(rocks, 300);
    EXPECT_LE(rocks, 900);
}

TEST_F(Island, OpenSeaAlongEveryEdge)
{
    // Every sample whose cell reaches into the 300-unit border band.
    const double first = -3840.0, last = 3825.0, band = 300.0 + kSpacing;
    for (int r = 0; r < kSize; ++r)
        for (int c = 0; c < kSize; ++c) {
            const double x = first + c * kSpacing, z = first + r * kSpacing;
            if (std::min({x - first, last - x, z - first, last - z}) <= band) {
                // Reads the levels directly, with row 0 at the lowest z. The limit of 150 allows
                // levels up to 38 (148.4 units); level 39 is 152.3 and fails.
                ASSERT_LT(map.red[size_t(r) * kSize + size_t(c)] / 256.0 * 1000.0, 150.0) << "at (" << x << ", " << z << ")";
            }
        }
}

// Compares each pixel with its eight neighbours and skips the outermost rows and columns, which
// lack some of them. With neighbours from 100 to 104, a pixel may lie from 98 to 106; two levels
// are about 7.8 units of height.
TEST_F(Island, HasNoSinglePixelSpikesOrPits)
{
    for (int r = 1; r < kSize - 1; ++r)
        for (int c = 1; c < kSize - 1; ++c) {
            int highest = 0, lowest = 255;
            for (int dr = -1; dr <= 1; ++dr)
                for (int dc = -1; dc <= 1; ++dc)
                    if (dr || dc) {
                        const int v = map.red[size_t(r + dr) * kSize + size_t(c + dc)];
                        highest = std::max(highest, v);
                        lowest = std::min(lowest, v);
                    }
            const int v = map.red[size_t(r) * kSize + size_t(c)];
            ASSERT_LE(v, highest + 2) << "row " << r << ", column " << c;
            ASSERT_GE(v, lowest - 2) << "row " << r << ", column " << c;
        }
}

// Compares a fresh in-memory result with the stored picture, so a change to the generator's output
// fails here until the PNG is written again. Decoded pixels are compared, not the file's
// compressed bytes.
TEST_F(Island, GeneratorWritesTheSameBytesEveryRun)
{
    const assetgen::Image again = assetgen::MakeIslandHeightmap();
    ASSERT_EQ(again.width, kSize);
    ASSERT_EQ(again.channels, 1);
    // EXPECT_TRUE on the comparison keeps gtest from printing the contents of both arrays when
    // they differ.
    EXPECT_TRUE(again.pixels == map.red);
}

} // namespace
