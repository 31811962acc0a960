#include "core/ResourceFolder.h"
#include "terrain/Terrain.h"
#include "core/FSUtils.h"

#include "gl/ImageFixture.h"
#include "gl/TempFolder.h"

#include <IL/il.h>
#include <sys/stat.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>
#include <set>
#include <tuple>

namespace {

// Copies the values into the shared array form that Terrain takes; they are row by row,
// normalised, and scaled later by heightScale.
std::shared_ptr<float[]> Heights(const std::vector<float>& values)
{
    std::shared_ptr<float[]> heights(new float[values.size()]);
    std::copy(values.begin(), values.end(), heights.get());
    return heights;
}

std::shared_ptr<float[]> Level(int size, float height)
{
    return Heights(std::vector<float>(size_t(size) * size_t(size), height));
}

// Builds the terrain with its log lines kept out of the test output, and returns them.
std::shared_ptr<Terrain> Build(int size, float spacing, float heightScale, float waterHeight,
                               std::shared_ptr<float[]> heights, std::string* log = nullptr)
{
    // GoogleTest allows one capture of stdout at a time, so Build() must not be called while
    // another is open. A constructor that throws would leave this one open, which is why the test
    // that expects a throw does its own capturing.
    testing::internal::CaptureStdout();
    auto terrain = std::make_shared<Terrain>(size, spacing, heightScale, waterHeight, std::move(heights));
    const std::string out = testing::internal::GetCapturedStdout();
    if (log)
        *log = out;
    return terrain;
}

// Stops at indexCount and so leaves out the coarser grids, which are stored behind the finest one
// in the same array.
std::vector<uint32_t> Indices(const TexturedMesh& mesh, size_t from = 0)
{
    return {mesh.indices.get() + from, mesh.indices.get() + mesh.indexCount};
}

void ExpectNear(const glm::vec3& actual, const glm::vec3& expected, float tolerance = 1e-5f)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

} // namespace

TEST(TerrainMesh, TwoByTwoMapIsOneCellOfTwoTrianglesAroundTheOrigin)
{
    // Scaled by 1000 the four samples become 0, 250, 500 and 750, one distinct height per vertex,
    // so a swap of rows and columns shows.
    const auto terrain = Build(2, 15.0f, 1000.0f, 200.0f, Heights({0.0f, 0.25f, 0.5f, 0.75f}));
    const TexturedMesh& mesh = *terrain->getTerrainMesh();
    EXPECT_EQ(mesh.vertexCount, 4u);
    EXPECT_EQ(mesh.faceCount, 2u);
    EXPECT_EQ(mesh.primitiveMode, GLenum(GL_TRIANGLES));
    // Both triangles share the diagonal from vertex 1 to vertex 2 and run counter-clockwise seen
    // from above: the edge 0 to 2 points along +z, 0 to 1 along +x, and their cross product points
    // up.
    EXPECT_EQ(Indices(mesh), (std::vector<uint32_t>{0, 2, 1, 2, 3, 1}));
    // Columns run along +x, rows along +z; the grid's origin is sample (1, 1).
    ExpectNear(mesh.vertices[0].position, {-15.0f, 0.0f, -15.0f});
    ExpectNear(mesh.vertices[1].position, {0.0f, 250.0f, -15.0f});
    ExpectNear(mesh.vertices[2].position, {-15.0f, 500.0f, 0.0f});
    ExpectNear(mesh.vertices[3].position, {0.0f, 750.0f, 0.0f});
    // At the map's edge no coarser grid lies around a sample: none of them ever moves.
    EXPECT_EQ(mesh.vertices[3].texCoord, glm::vec2(750.0f, float(Terrain::NeverMorphs)));
}

TEST(TerrainMesh, TheShowsMapSpansMinus3840To3825)
{
    const auto terrain = Build(512, 15.0f, 1000.0f, 200.0f, Level(512, 0.5f));
    const TexturedMesh& mesh = *terrain->getTerrainMesh();
    EXPECT_EQ(mesh.vertexCount, 512u * 512u);
    // A side of 512 samples has 511 cells, each of two triangles or six indices.
    EXPECT_EQ(mesh.indexCount, 6u * 511u * 511u);
    EXPECT_EQ(mesh.faceCount, 2u * 511u * 511u);
    // The origin is sample 256, so the first column lies at -256 * 15 = -3840 and the last at 255
    // * 15 = 3825: the map is not symmetric about zero.
    ExpectNear(mesh.vertices[0].position, {-3840.0f, 500.0f, -3840.0f});
    ExpectNear(mesh.vertices[1].position, {-3825.0f, 500.0f, -3840.0f});
    ExpectNear(mesh.vertices[512].position, {-3840.0f, 500.0f, -3825.0f});
    ExpectNear(mesh.vertices[512 * 512 - 1].position, {3825.0f, 500.0f, 3825.0f});
    ExpectNear(mesh.bounds->min, {-3840.0f, 500.0f, -3840.0f});
    ExpectNear(mesh.bounds->max, {3825.0f, 500.0f, 3825.0f});
}

TEST(TerrainMesh, NormalsAreUnitLengthAndPointToTheOpenSide)
{
    // 5 × 5 samples, spacing 10: level ground, a ramp rising along +x, and a ridge along x.
    const auto level = [](int, int) { return 0.3f; };
    // One column raises the normalised height by 0.1, which is 10 units at scale 100 and equals
    // the spacing: a slope of 45 degrees.
    const auto ramp = [](int, int c) { return 0.1f * float(c); };
    // Highest at row 2 with 0.4 and falling by 0.1 per row to both sides. The crest's own z
    // component is left unchecked, since flanks of both directions meet there.
    const auto ridge = [](int r, int) { return 0.4f - 0.1f * float(std::abs(r - 2)); };
    const struct {
        const char* name;
        std::function<float(int, int)> height;
        std::function<void(const glm::vec3& normal, int r, int c)> check;
    } cases[] = {
        {"level", level, [](const glm::vec3& n, int, int) { ExpectNear(n, {0.0f, 1.0f, 0.0f}); }},
        {"ramp", ramp,
         [](const glm::vec3& n, int, int) {
             // Rising 10 over 10 along +x: the face normal is (−1, 1, 0) / √2 everywhere.
             ExpectNear(n, glm::vec3(-1.0f, 1.0f, 0.0f) / std::sqrt(2.0f));
         }},
        {"ridge", ridge,
         [](const glm::vec3& n, int r, int) {
             EXPECT_GT(n.y, 0.5f);
             EXPECT_NEAR(n.x, 0.0f, 1e-5f);
             if (r < 2) {
                 EXPECT_LT(n.z, -0.1f); // the south flank faces −z
             } else if (r > 2) {
                 EXPECT_GT(n.z, 0.1f);
             }
         }},
    };
    // The samples at the edge and in the corners are checked as well; fewer triangles meet there,
    // yet their normals must have the same direction and length.
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<float> values;
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 5; ++c)
                values.push_back(test.height(r, c));
        const auto terrain = Build(5, 10.0f, 100.0f, 0.0f, Heights(values));
        const TexturedMesh& mesh = *terrain->getTerrainMesh();
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 5; ++c) {
                SCOPED_TRACE(testing::Message() << "sample " << r << ", " << c);
                const glm::vec3 n = mesh.vertices[r * 5 + c].normal;
                EXPECT_NEAR(glm::length(n), 1.0f, 1e-5f);
                test.check(n, r, c);
            }
    }
}

TEST(TerrainMesh, AMapWithoutACellIsRefused)
{
    // Captures by hand instead of using Build(), so the capture is closed after the constructor
    // has thrown. A single sample spans no cell.
    testing::internal::CaptureStdout();
    EXPECT_THROW(Terrain(1, 15.0f, 1000.0f, 200.0f, Level(1, 0.0f)), std::exception);
    testing::internal::GetCapturedStdout();
}

TEST(TerrainHeight, FollowsTheDrawnTrianglesAndIsMinusOneOffTheMap)
{
    // 3 × 3 samples, spacing 10, height scale 100: sample (r, c) lies at x = 10(c − 1), z = 10(r − 1).
    const auto terrain = Build(3, 10.0f, 100.0f, 0.0f,
                               Heights({0.0f, 0.5f, 0.25f,     // row 0, z = −10
                                        0.75f, 0.125f, 1.0f,   // row 1, z = 0
                                        0.5f, 0.25f, 0.0f}));  // row 2, z = 10
    // The first cell has corners 0, 50, 75 and 12.5. Its centre lies on the diagonal, (50 + 75) /
    // 2 = 62.5, where bilinear interpolation of all four would give 34.375; the height must match
    // the triangles that are drawn.
    const struct {
        const char* where;
        float x, z, height;
    } cases[] = {
        {"first sample", -10.0f, -10.0f, 0.0f},
        {"middle sample", 0.0f, 0.0f, 12.5f},
        {"sample of the last column", 10.0f, 0.0f, 100.0f},
        {"sample of the last row", 0.0f, 10.0f, 25.0f},
        {"last sample", 10.0f, 10.0f, 0.0f},
        {"centre of the first cell's diagonal: mean of v and w", -5.0f, -5.0f, 62.5f},
        {"beyond the diagonal: the cell's second triangle", -2.5f, -2.5f, 37.5f},
        {"before the diagonal: the cell's first triangle", -7.5f, -7.5f, 31.25f},
        {"just beyond +x", 10.01f, 0.0f, -1.0f},
        {"just beyond +z", 0.0f, 10.5f, -1.0f},
        {"half a spacing beyond -x: extrapolated from the first cell", -15.0f, -5.0f, 12.5f},
        {"a whole spacing beyond -x", -20.0f, 0.0f, -1.0f},
        {"a whole spacing beyond -z", 0.0f, -20.0f, -1.0f},
        {"far away", 1e30f, -1e30f, -1.0f},
        {"not a number", std::nanf(""), 0.0f, -1.0f},
    };
    // At -2.5, -2.5 the point is three quarters into the cell: 12.5 + 0.25 * (75 - 12.5) + 0.25 *
    // (50 - 12.5) = 37.5. At x = -15 the column is -0.5, still counted to the first cell, so its
    // plane is continued: -0.5 * 50 + 0.5 * 75 = 12.5.
    for (const auto& test : cases)
        EXPECT_NEAR(terrain->heightAt(test.x, test.z), test.height, 1e-4f) << test.where;
}

TEST(Waves, FourTrainsFromTheirRule)
{
    testing::internal::CaptureStdout();
    const Terrain terrain(2, 15.0f, 1000.0f, 200.0f, Level(2, 0.0f));
    testing::internal::GetCapturedStdout();
    // With k = i + 1 the length is 100 pi / k, the frequency 2 pi / length = 0.02 k, the amplitude
    // 4 / k² and the speed 40 + 10 k².
    const float length[] = {314.15927f, 157.07964f, 104.71976f, 78.53982f};
    const float frequency[] = {0.02f, 0.04f, 0.06f, 0.08f};
    const float amplitude[] = {4.0f, 1.0f, 0.44444445f, 0.25f};
    const float speed[] = {50.0f, 80.0f, 130.0f, 200.0f};
    // Speed times frequency, the factor that time is multiplied by: 80 * 0.04 = 3.2 for the second
    // train.
    const float phase[] = {1.0f, 3.2f, 7.8f, 16.0f};
    const float angle[] = {2.16f, 0.34f, 3.12f, 1.5f};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(testing::Message() << "train " << i);
        EXPECT_FLOAT_EQ(terrain.waveLength[i], length[i]);
        EXPECT_FLOAT_EQ(terrain.waveFrequency[i], frequency[i]);
        EXPECT_FLOAT_EQ(terrain.waveAmplitude[i], amplitude[i]);
        EXPECT_FLOAT_EQ(terrain.waveSpeed[i], speed[i]);
        EXPECT_FLOAT_EQ(terrain.wavePhase[i], phase[i]);
        EXPECT_FLOAT_EQ(terrain.waveAngle[i], angle[i]);
        // The direction follows from the angle as (cos, sin) and is therefore of unit length; its
        // y stands for the world's z.
        EXPECT_FLOAT_EQ(terrain.waveDirection[i].x, std::cos(angle[i]));
        EXPECT_FLOAT_EQ(terrain.waveDirection[i].y, std::sin(angle[i]));
    }
}

TEST(Waves, TheSurfaceSettlesTowardsTheShore)
{
    // Points on the 2 × 2 maps (−15…0): a floor 100 below the water, then still water 6 deep, halfway
    // into the settling depth of 12, where smoothstep leaves exactly half of the waves, then dry land.
    const auto deep = Build(2, 15.0f, 1000.0f, 200.0f, Level(2, 0.1f));
    const auto shallow = Build(2, 15.0f, 1000.0f, 200.0f, Level(2, 0.194f));
    const auto dry = Build(2, 15.0f, 1000.0f, 200.0f, Level(2, 0.25f));
    // Each entry packs the world x, the world z and the time into one vector; the positions lie on
    // the map, so the level floor applies.
    for (const glm::vec3& at : {glm::vec3(0.0f), glm::vec3(-3.0f, -4.0f, -4.0f), glm::vec3(-10.0f, -7.0f, 2.5f)}) {
        SCOPED_TRACE(testing::Message() << "at " << at.x << ", " << at.y << ", time " << at.z);
        const float h = waveHeightAt(*deep, at.x, at.y, at.z);
        const glm::vec3 n = waveNormalAt(*deep, at.x, at.y, at.z);
        EXPECT_NEAR(waveHeightAt(*shallow, at.x, at.y, at.z), 0.5f * h, 1e-3f);
        // Height and slope shrink by the same factor while y stays 1, so the result of
        // waveNormalAt() is not of unit length.
        ExpectNear(waveNormalAt(*shallow, at.x, at.y, at.z), {0.5f * n.x, 1.0f, 0.5f * n.z}, 1e-4f);
        // Over dry land the waves are exactly zero, not merely small, so this compares without a
        // tolerance.
        EXPECT_EQ(waveHeightAt(*dry, at.x, at.y, at.z), 0.0f);
        ExpectNear(waveNormalAt(*dry, at.x, at.y, at.z), {0.0f, 1.0f, 0.0f});
    }
    // All four trains count, not the first alone (4 · sin(1.3) at the origin).
    EXPECT_GT(std::fabs(waveHeightAt(*deep, 0.0f, 0.0f, 1.3f) - 4.0f * std::sin(1.3f)), 0.5f);
}

TEST(Water, CameraIsUnderwaterOnlyStrictlyBelowTheWaveSurfaceOverIt)
{
    testing::internal::CaptureStdout();
    const Terrain terrain(2, 15.0f, 1000.0f, 200.0f, Level(2, 0.0f));
    testing::internal::GetCapturedStdout();
    const float x = 100.0f, z = -40.0f;
    // A time with a crest over the eye and one with a trough: the eye half-way between the still
    // level and the surface is under the crest and above the trough.
    float crest = 0.0f, trough = 0.0f;
    for (float t = 0.0f; t < 20.0f; t += 0.05f) {
        if (waveHeightAt(terrain, x, z, t) > waveHeightAt(terrain, x, z, crest))
            crest = t;
        if (waveHeightAt(terrain, x, z, t) < waveHeightAt(terrain, x, z, trough))
            trough = t;
    }
    ASSERT_GT(waveHeightAt(terrain, x, z, crest), 2.0f);
    ASSERT_LT(waveHeightAt(terrain, x, z, trough), -2.0f);
    const struct {
        float t;
        float aboveSurface; // height of the eye over the surface, in units of the surface's height
        bool under;
    } cases[] = {{crest, -0.5f, true}, {trough, -0.5f, false}, {trough, 0.0f, false},
                 {crest, -1.0f, true}, {trough, 2.0f, true}};
    for (const auto& test : cases) {
        const float surface = waveHeightAt(terrain, x, z, test.t);
        const float y = 200.0f + surface + test.aboveSurface * surface;
        EXPECT_EQ(IsUnderwater(terrain, {x, y, z}, test.t), test.under) << "t = " << test.t << ", y = " << y;
    }
    // Just below the surface counts, on the surface does not.
    const float surface = 200.0f + waveHeightAt(terrain, x, z, crest);
    EXPECT_TRUE(IsUnderwater(terrain, {x, std::nextafter(surface, 0.0f), z}, crest));
    EXPECT_FALSE(IsUnderwater(terrain, {x, surface, z}, crest));
}

TEST(Water, CellsWithACornerStrictlyBelowTheSurfaceCarryWater)
{
    // One cell at height scale 100 under water at 50; a normalised 0.5 is exactly at the level.
    const struct {
        const char* name;
        std::vector<float> corners;
        // Six indices are the cell's two triangles; a cell is wet or dry as a whole, so one low
        // corner brings in both.
        size_t oldIndices;
    } cases[] = {
        {"all corners above", {0.6f, 0.7f, 0.8f, 0.9f}, 0},
        {"one corner just below", {0.6f, 0.7f, 0.4999f, 0.9f}, 6},
        {"one corner exactly at the level", {0.6f, 0.5f, 0.8f, 0.9f}, 0},
        {"all corners below", {0.1f, 0.2f, 0.3f, 0.4f}, 6},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const auto terrain = Build(2, 15.0f, 100.0f, 50.0f, Heights(test.corners));
        const TexturedMesh& water = *terrain->getWaterMesh();
        const TexturedMesh& ground = *terrain->getTerrainMesh();
        // Two apron vertices (2 × ⌊6 / 4⌋) and no apron cell.
        ASSERT_EQ(water.vertexCount, 6u);
        ASSERT_EQ(water.indexCount, test.oldIndices);
        EXPECT_EQ(water.faceCount, test.oldIndices / 3);
        // For the wet cell the indices equal the ground's, so both surfaces share one diagonal and
        // one winding.
        if (test.oldIndices) {
            EXPECT_EQ(Indices(water), Indices(ground));
        }
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(water.vertices[i].position, ground.vertices[i].position);
    }
}

TEST(Water, FourByFourMapGetsAnApronOfTwelveVerticesAndSixCells)
{
    std::string log;
    const auto terrain = Build(4, 15.0f, 100.0f, 200.0f, Level(4, 0.5f), &log);
    // The ground has 3 * 3 cells, or 54 indices. The apron has 4 columns and ⌊3 * 4 / 4⌋ = 3 rows
    // of vertices, hence 3 * 2 cells, or 36 indices.
    EXPECT_NE(log.find("Terrain has 16 vertices and 54 indices\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Water vertices: 12 new, 16 old, 28 total\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Water indices: 36 new, 54 old, 90 total\n"), std::string::npos) << log;

    const TexturedMesh& water = *terrain->getWaterMesh();
    ASSERT_EQ(water.vertexCount, 28u);
    ASSERT_EQ(water.indexCount, 90u);
    EXPECT_EQ(water.faceCount, 30u);
    // Apron vertex 16 + 3i + j lies at x = −30 + 15i, z = −30 − 15j; its cells wind like the ground's.
    const std::vector<uint32_t> indices = Indices(water);
    // Tiles may store the cells in another order than the grid, so they are looked up in a set.
    // Its size of 15 = 9 + 6 also shows that no cell appears twice.
    std::set<std::vector<uint32_t>> cells;
    for (size_t i = 0; i < indices.size(); i += 6)
        cells.insert({indices.begin() + long(i), indices.begin() + long(i) + 6});
    // These are the first and the last apron cell. With x growing by i and z falling by j, this
    // corner order makes the triangles face up like the ground's.
    EXPECT_TRUE(cells.contains({16, 19, 17, 19, 20, 17}));
    EXPECT_TRUE(cells.contains({23, 26, 24, 26, 27, 24}));
    EXPECT_EQ(cells.size(), 15u);
    // The apron's first row lies on the map's own edge, at the place of ground vertex 0 but with a
    // vertex of its own, and still has the height of the map there.
    ExpectNear(water.vertices[16].position, {-30.0f, 50.0f, -30.0f});
    // Off the map the floor sinks from the edge point clamped 10 inside: 0.15 per unit of distance.
    ExpectNear(water.vertices[16 + 3 * 1 + 2].position, {-15.0f, 50.0f - (40.0f + 0.0f) * 0.15f, -60.0f});
    // The distances along both axes are added: z goes 25 beyond the clamped -20 and x goes 10,
    // which makes 35 * 0.15 = 5.25, a floor at 44.75.
    ExpectNear(water.vertices[16 + 3 * 0 + 1].position, {-30.0f, 50.0f - (25.0f + 10.0f) * 0.15f, -45.0f});
    // At the open sea's far edge no coarser grid lies around a sample: it never moves.
    EXPECT_EQ(water.vertices[27].normal, glm::vec3(0.0f, float(Terrain::NeverMorphs), 0.0f));
}

TEST(Water, OpenSeaFloorSinksAwayFromTheMapButNotBelowMinusOne)
{
    const auto terrain = Build(4, 15.0f, 100.0f, 200.0f, Level(4, 0.5f));
    // The map reaches from -30 to 15, so positions are clamped to the range -20 to 5. At x = 105
    // the distance is 100; for the far point the sum would give about -844, and the lower limit of
    // -1 takes over.
    const struct {
        const char* where;
        float x, z, depth;
    } cases[] = {
        {"on the map", 0.0f, 0.0f, 50.0f},
        {"beyond +x", 105.0f, 0.0f, 50.0f - 100.0f * 0.15f},
        {"beyond a corner", 20.0f, -50.0f, 50.0f - (30.0f + 15.0f) * 0.15f},
        {"far away", -3000.0f, -3000.0f, -1.0f},
    };
    for (const auto& test : cases) {
        std::vector<uint32_t> indices;
        std::vector<StructNormalTex3DVertex> vertices;
        // A grid of one by one samples yields one vertex and no cell, which lets the test read the
        // floor at a point of its choice.
        appendOpenSea(indices, *terrain, vertices, 0, 1, 1, test.x, test.z, 15.0f, -15.0f);
        ASSERT_EQ(vertices.size(), 1u);
        EXPECT_TRUE(indices.empty());
        EXPECT_NEAR(vertices[0].position.y, test.depth, 1e-4f) << test.where;
    }
}

TEST(Water, GroundAboveTheWaterLeavesOnlyTheApron)
{
    const auto terrain = Build(8, 15.0f, 100.0f, 20.0f, Level(8, 0.5f));
    const TexturedMesh& water = *terrain->getWaterMesh();
    // The ground's 64 vertices stay in the buffer although no index uses them; the apron adds 8
    // columns of ⌊3 * 8 / 4⌋ = 6.
    EXPECT_EQ(water.vertexCount, 64u + 8u * 6u);
    EXPECT_EQ(water.indexCount, 6u * 7u * 5u);
    // Apron vertices start at 64, so a smaller index would mean that a dry ground cell was drawn
    // as water.
    EXPECT_GE(*std::min_element(water.indices.get(), water.indices.get() + water.indexCount), 64u);
}

namespace {

// A resource folder of the test's own with the image library ready.
class HeightmapFile : public testing::Test {
protected:
    void SetUp() override { SetResourceFolder(folder.path); }

    // Loads with the standard streams captured.
    std::shared_ptr<Terrain> load(const std::string& name)
    {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        auto terrain = Terrain::LoadFromFile(name, 15.0f, 1000.0f, 200.0f, &problem);
        err = testing::internal::GetCapturedStderr();
        out = testing::internal::GetCapturedStdout();
        return terrain;
    }

    TempFolder folder{"quenlo-heightmap"};
    std::string out, err, problem;
};

} // namespace

TEST_F(HeightmapFile, RedChannelOverTwoFiftySixIsTheHeightAndRowZeroIsTheBottomOfThePicture)
{
    const struct {
        const char* file;
        ILenum format;
        int bytesPerPixel;
        std::vector<uint8_t> bottom, top; // one pixel of each row, repeated along it
        float bottomHeight, topHeight;
    } cases[] = {
        {"white.png", IL_RGB, 3, {255, 255, 255}, {255, 255, 255}, 255.0f / 256.0f, 255.0f / 256.0f},
        {"colours.png", IL_RGB, 3, {64, 200, 10}, {0, 255, 255}, 0.25f, 0.0f},
        {"grey.png", IL_LUMINANCE, 1, {128}, {32}, 0.5f, 0.125f},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.file);
        std::vector<uint8_t> pixels;
        for (const auto* row : {&test.bottom, &test.bottom, &test.top, &test.top})
            pixels.insert(pixels.end(), row->begin(), row->end());
        WriteTestImage(folder.path / "textures" / test.file, 2, 2, test.format, test.bytesPerPixel, pixels);
        const auto terrain = load(test.file);
        ASSERT_NE(terrain, nullptr) << err;
        EXPECT_EQ(err, "");
        EXPECT_NE(out.find("Loading heightmap '" + std::string(test.file) + "' from '" +
                           (folder.path / "textures" / test.file).string() + "'"),
                  std::string::npos)
            << out;
        EXPECT_EQ(terrain->rows, 2);
        EXPECT_EQ(terrain->columns, 2);
        EXPECT_EQ(terrain->heights[0], test.bottomHeight);
        EXPECT_EQ(terrain->heights[3], test.topHeight);
        EXPECT_FLOAT_EQ(terrain->heightAt(-15.0f, -15.0f), 1000.0f * test.bottomHeight);
        EXPECT_FLOAT_EQ(terrain->heightAt(0.0f, 0.0f), 1000.0f * test.topHeight);
        EXPECT_EQ(terrain->spacing, 15.0f);
        EXPECT_EQ(terrain->heightScale, 1000.0f);
        EXPECT_EQ(terrain->waterHeight, 200.0f);
    }
}

TEST_F(HeightmapFile, BadFilesGiveTheirMessageAndAnEmptyHandleAndSayWhatIsWrong)
{
    const std::filesystem::path textures = folder.path / "textures";
    WriteSolidImage(textures / "wide.png", 300, 200, {90, 90, 90});
    WriteSolidImage(textures / "huge.png", Terrain::MaxSamples + 1, Terrain::MaxSamples + 1, {90});
    folder.write("textures/garbage.png", "this is not a picture");
    ASSERT_EQ(mkfifo((textures / "pipe.png").c_str(), 0600), 0);
    // Their headers and the first bytes of their pixels: the size is refused from the header, before
    // the pixels, which are not there, are decoded.
    for (const auto& [name, width, height] : {std::tuple{"cut.png", 4096, 4096}, std::tuple{"cut-wide.png", 3000, 2000}}) {
        WriteSolidImage(textures / name, width, height, {90});
        std::ifstream in(textures / name, std::ios::binary);
        const std::string png((std::istreambuf_iterator<char>(in)), {});
        ASSERT_NE(png.find("IDAT"), std::string::npos);
        std::filesystem::resize_file(textures / name, png.find("IDAT") + 4 + 64);
    }
    const struct {
        const char* file;
        const char* message;
        std::string problem;
    } cases[] = {
        {"missing.png", "Loading image failed. Invalid filename.\n", "does not exist"},
        {"garbage.png", "Loading image failed. Invalid filename.\n", "is not a PNG or JPEG image"},
        {"pipe.png", "Loading image failed. Invalid filename.\n", "is a named pipe, not a regular file"},
        {"wide.png", "Error in heightmap data! Map must be a square!\n", "is 300 × 200 pixels, but a heightmap must be square"},
        {"huge.png", "Error in heightmap data! Map is too large!\n",
         "is 2049 × 2049 pixels, more than the 2048 × 2048 samples a terrain is built from"},
        {"cut.png", "Error in heightmap data! Map is too large!\n",
         "is 4096 × 4096 pixels, more than the 2048 × 2048 samples a terrain is built from"},
        {"cut-wide.png", "Error in heightmap data! Map must be a square!\n",
         "is 3000 × 2000 pixels, but a heightmap must be square"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.file);
        EXPECT_EQ(load(test.file), nullptr);
        EXPECT_EQ(err, test.message);
        EXPECT_EQ(problem, test.problem);
    }
}

TEST(Water, APondInALargeMapWetsTheCellsAroundItsCorners)
{
    // 32 × 32 above a water level of 50, with a 5 × 5 patch of samples below it: every cell that
    // touches the patch, 6 × 6 of them, carries water, besides the apron's 31 × 23 cells.
    std::vector<float> heights(32 * 32, 0.8f);
    // The patch covers rows 10 to 14 and columns 5 to 9. Cells that touch it start one row and one
    // column earlier, so they run from 9 to 14 and from 4 to 9.
    for (int r = 10; r < 15; ++r)
        for (int c = 5; c < 10; ++c)
            heights[size_t(r * 32 + c)] = 0.2f;
    const auto terrain = Build(32, 15.0f, 100.0f, 50.0f, Heights(heights));
    const TexturedMesh& water = *terrain->getWaterMesh();
    // That is 36 + 713 = 749 cells, or 4494 indices.
    EXPECT_EQ(water.indexCount, 6u * (36u + 31u * 23u));
    // The wet cells are the ground's own triangles (the apron's vertices come after the ground's).
    std::set<uint32_t> corners;
    for (uint32_t index : Indices(water))
        if (index < 32u * 32u)
            corners.insert(index);
    // Six cells in a row have seven corners. The lowest index must be sample (9, 4) and the
    // highest sample (15, 10), which fixes the place of the wet area and not just its size.
    EXPECT_EQ(corners.size(), 7u * 7u);
    EXPECT_EQ(*corners.begin(), 9u * 32u + 4u);
    EXPECT_EQ(*corners.rbegin(), 15u * 32u + 10u);
}

TEST(Chunks, TilesCoverTheMeshInOrderAndHoldWhatIsDrawnOfThem)
{
    // A sloping map of 70 × 70 samples half under water: several tiles of terrain and of water.
    std::vector<float> slope(70 * 70);
    // The height grows with the column alone: columns below 35 are under the water at 50, and
    // column 35 lies at its level.
    for (size_t i = 0; i < slope.size(); ++i)
        slope[i] = float(i % 70) / 70.0f;
    const auto terrain = Build(70, 15.0f, 100.0f, 50.0f, Heights(slope));
    for (const TexturedMesh* mesh : {terrain->getTerrainMesh().get(), terrain->getWaterMesh().get()}) {
        const bool water = mesh == terrain->getWaterMesh().get();
        SCOPED_TRACE(water ? "water" : "terrain");
        // Each side has 69 cells, which 32 does not divide, so tiles that are cut short are
        // covered too.
        ASSERT_GT(mesh->chunks.size(), 3u);
        uint32_t next = 0;
        for (const MeshChunk& chunk : mesh->chunks) {
            // Each chunk has to begin where the one before ended. Together with the check after
            // the loop, this shows that every index of the finest grid belongs to exactly one
            // chunk.
            ASSERT_EQ(chunk.firstIndex, next) << "chunks leave a gap or overlap";
            next += chunk.indexCount;
            for (uint32_t i = chunk.firstIndex; i < chunk.firstIndex + chunk.indexCount; ++i) {
                const glm::vec3 p = mesh->vertices[mesh->indices[i]].position;
                EXPECT_TRUE(p.x >= chunk.bounds.min.x && p.x <= chunk.bounds.max.x && p.z >= chunk.bounds.min.z &&
                            p.z <= chunk.bounds.max.z);
                // For water, position.y is the floor below and not the surface, so the heights are
                // tested with the waves instead.
                if (!water) {
                    EXPECT_TRUE(p.y >= chunk.bounds.min.y && p.y <= chunk.bounds.max.y);
                    continue;
                }
                // The water's program lifts the vertex to the waves: every height they reach stays inside.
                for (float t = 0.0f; t < 20.0f; t += 0.37f) {
                    const float surface = terrain->waterHeight + waveHeightAt(*terrain, p.x, p.z, t);
                    ASSERT_TRUE(surface >= chunk.bounds.min.y && surface <= chunk.bounds.max.y)
                        << "a wave at " << surface << " leaves its chunk at t = " << t;
                }
            }
        }
        EXPECT_EQ(next, mesh->indexCount);
    }
}

TEST(DetailLevels, WholeTilesCarryCoarserGridsAndSamplesTheirPlaceOnThem)
{
    // 65 × 65 samples: four whole tiles of 32 × 32 cells; height = row · 1 + column · 0.1 (scaled 100).
    std::vector<float> ramp(65 * 65);
    // After scaling by 100 the height is (r + 0.1 * c) / 10, different for neighbouring samples in
    // both directions.
    for (int r = 0; r < 65; ++r)
        for (int c = 0; c < 65; ++c)
            ramp[size_t(r * 65 + c)] = (float(r) + 0.1f * float(c)) / 1000.0f;
    const auto terrain = Build(65, 15.0f, 100.0f, -100.0f, Heights(ramp));
    const TexturedMesh& mesh = *terrain->getTerrainMesh();
    ASSERT_EQ(mesh.chunks.size(), 4u);
    for (const MeshChunk& chunk : mesh.chunks) {
        ASSERT_EQ(chunk.coarser.size(), 3u);
        for (size_t level = 0; level < 3; ++level) {
            // The levels take every 2nd, 4th and 8th sample, so a tile of 32 cells per side keeps
            // 16, 8 and 4.
            const uint32_t step = 2u << level, cells = 32u / step;
            const MeshChunk::Run run = chunk.coarser[level];
            EXPECT_EQ(run.indexCount, 6u * cells * cells);
            // indexCount ends with the finest grid, so drawing the mesh as a whole leaves the
            // coarser ones out.
            EXPECT_GE(run.firstIndex, mesh.indexCount) << "coarser grids follow the finest";
            for (uint32_t i = run.firstIndex; i < run.firstIndex + run.indexCount; ++i) {
                const uint32_t v = mesh.indices[i];
                // Row and column are recovered from the index. Tiles start at multiples of 32, so
                // a step that divides 32 can be tested on the map's own numbers.
                ASSERT_TRUE(v / 65 % step == 0 && v % 65 % step == 0) << "a vertex off the level's grid";
            }
        }
    }
    EXPECT_EQ(mesh.coarserIndexCount, 4u * 6u * (16u * 16u + 8u * 8u + 4u * 4u));

    const auto height = [](int r, int c) { return (float(r) + 0.1f * float(c)) / 10.0f; };
    // A sample's last level is the coarsest grid that still contains it: (1, 2) has an odd row and
    // is on the finest alone, (6, 2) survives a step of 2 but not of 4, and (8, 4) a step of 4 but
    // not of 8.
    const struct {
        int row, column;
        int level; // the last level that has the sample
        float target;
    } samples[] = {
        {1, 2, 0, 0.5f * (height(0, 2) + height(2, 2))},   // between two samples of a column
        {2, 1, 0, 0.5f * (height(2, 0) + height(2, 2))},   // of a row
        {1, 1, 0, 0.5f * (height(2, 0) + height(0, 2))},   // on the coarser cell's diagonal
        {6, 2, 1, 0.5f * (height(8, 0) + height(4, 4))},   // level 1's diagonal
        {8, 4, 2, 0.5f * (height(8, 0) + height(8, 8))},   // level 2's row
        {8, 8, Terrain::NeverMorphs, height(8, 8)},        // every level has it
        {0, 1, Terrain::NeverMorphs, height(0, 1)},        // at the map's edge
    };
    for (const auto& sample : samples) {
        SCOPED_TRACE(testing::Message() << "row " << sample.row << ", column " << sample.column);
        // The ground keeps its morph data in the texture coordinates: x is the height the vertex
        // moves to as the next grid takes over, y the last level that has the sample.
        const glm::vec2 morph = mesh.vertices[size_t(sample.row * 65 + sample.column)].texCoord;
        EXPECT_EQ(morph.y, float(sample.level));
        EXPECT_NEAR(morph.x, sample.target, 1e-4f);
    }
}

TEST(DetailLevels, WholeWaterTilesCarryCoarserGridsAndSamplesTheTwoAroundThem)
{
    // 65 × 65 samples all under water, height = row · 1 + column · 0.1 (scaled 100): four whole tiles
    // over the map and an open sea of 47 rows of cells, two whole tiles and two cut short.
    std::vector<float> ramp(65 * 65);
    for (int r = 0; r < 65; ++r)
        for (int c = 0; c < 65; ++c)
            ramp[size_t(r * 65 + c)] = (float(r) + 0.1f * float(c)) / 1000.0f;
    const auto terrain = Build(65, 15.0f, 100.0f, 50.0f, Heights(ramp));
    const TexturedMesh& mesh = *terrain->getWaterMesh();
    // Sample 0 lies 32 spacings before the origin, at -480.
    const float origin = -32.0f * 15.0f;
    // Works from the position because the sea's vertices follow another order than the map's. Sea
    // rows come out negative, which the remainder test below accepts, since a multiple of the step
    // leaves 0 on either side of zero.
    const auto gridOf = [&](uint32_t v) {
        const glm::vec3 p = mesh.vertices[v].position;
        return glm::ivec2(int(std::lround((p.z - origin) / 15.0f)), int(std::lround((p.x - origin) / 15.0f)));
    };
    size_t whole = 0;
    for (const MeshChunk& chunk : mesh.chunks) {
        // With the whole map under water no cell is missing, so fewer than 6144 indices can only
        // mean a tile that is cut short.
        if (chunk.indexCount < 6u * 32u * 32u) {
            EXPECT_TRUE(chunk.coarser.empty()) << "a tile cut short has no coarser grids";
            continue;
        }
        ++whole;
        ASSERT_EQ(chunk.coarser.size(), 3u);
        for (size_t level = 0; level < 3; ++level) {
            const int step = 2 << level, cells = 32 / step;
            const MeshChunk::Run run = chunk.coarser[level];
            EXPECT_EQ(run.indexCount, 6u * uint32_t(cells * cells));
            EXPECT_GE(run.firstIndex, mesh.indexCount) << "coarser grids follow the finest";
            for (uint32_t i = run.firstIndex; i < run.firstIndex + run.indexCount; ++i) {
                const glm::ivec2 g = gridOf(mesh.indices[i]);
                ASSERT_TRUE(g.x % step == 0 && g.y % step == 0) << "a vertex off the level's grid";
            }
        }
    }
    // Four over the map and two in the sea, whose 47 rows of cells split into one full tile of 32
    // and a rest of 15 in each of two columns.
    EXPECT_EQ(whole, 6u);
    EXPECT_EQ(mesh.coarserIndexCount, 6u * 6u * (16u * 16u + 8u * 8u + 4u * 4u));

    // The normal holds the offset (x, z) to the second of the two coarser samples around (the first
    // lies as far the other way) and the last level; the texture coordinates their ground heights.
    const auto height = [](int r, int c) { return (float(r) + 0.1f * float(c)) / 10.0f; };
    // Sample (1, 1) has the offset x = 15, z = -15, which leads to row 0, column 2; the opposite
    // offset leads to row 2, column 0. The two floors are listed in reverse: first the opposite
    // sample, then the one the offset points to.
    const struct {
        int row, column;
        glm::vec3 normal;
        glm::vec2 floors;
    } samples[] = {
        {1, 2, {0.0f, 0.0f, 15.0f}, {height(0, 2), height(2, 2)}},    // between two samples of a column
        {2, 1, {15.0f, 0.0f, 0.0f}, {height(2, 0), height(2, 2)}},    // of a row
        {1, 1, {15.0f, 0.0f, -15.0f}, {height(2, 0), height(0, 2)}},  // on the coarser cell's diagonal
        {6, 2, {30.0f, 1.0f, -30.0f}, {height(8, 0), height(4, 4)}},  // level 1's diagonal
        {8, 8, {0.0f, float(Terrain::NeverMorphs), 0.0f}, {0.0f, 0.0f}}, // every level has it
    };
    for (const auto& sample : samples) {
        SCOPED_TRACE(testing::Message() << "row " << sample.row << ", column " << sample.column);
        uint32_t v = 0;
        // Searches by place, as the index is not known. The samples lie in rows 1 and above, where
        // the sea has no vertices, so the first match is the one meant.
        while (v < mesh.vertexCount && gridOf(v) != glm::ivec2(sample.row, sample.column))
            ++v;
        ASSERT_LT(v, mesh.vertexCount);
        ExpectNear(mesh.vertices[v].normal, sample.normal);
        EXPECT_NEAR(mesh.vertices[v].texCoord.x, sample.floors.x, 1e-4f);
        EXPECT_NEAR(mesh.vertices[v].texCoord.y, sample.floors.y, 1e-4f);
    }
}

TEST(DetailLevels, RangesDoubleAndReachFartherInATallerView)
{
    const auto terrain = Build(2, 15.0f, 100.0f, 50.0f, Level(2, 0.1f));
    // The arguments after the terrain are the height of the view in pixels and the field of view
    // in degrees. A taller view or a narrower angle shows a cell larger, so the finer grid has to
    // reach farther.
    const glm::vec4 small = DetailRanges(*terrain, 300, 45.0f), usual = DetailRanges(*terrain, 600, 45.0f),
                    tall = DetailRanges(*terrain, 1200, 45.0f), narrow = DetailRanges(*terrain, 600, 30.0f);
    // Each range is twice the one before, in step with the cells, whose size doubles from level to
    // level. A view of twice the height, 1200, doubles the ranges as well.
    EXPECT_FLOAT_EQ(usual.x, 1300.0f);
    EXPECT_FLOAT_EQ(usual.y, 2600.0f);
    EXPECT_FLOAT_EQ(usual.z, 5200.0f);
    EXPECT_FLOAT_EQ(tall.x, 2600.0f);
    EXPECT_GT(narrow.x, usual.x);
    // Never nearer than 5/3 of a tile's diagonal.
    EXPECT_FLOAT_EQ(small.x, 32.0f * 15.0f * std::sqrt(2.0f) / 0.6f);
    // The water's begin twice as far; beyond the last there is no end.
    EXPECT_EQ(WaterDetailRanges(usual), glm::vec4(2600.0f, 5200.0f, 10400.0f, usual.w));
}

TEST(FlatSand, CornersWithinTheSurfaceRulesAndTheirMargin)
{
    // One horizontal component may reach a ratio between 0.40 and 0.42 to y. With two of them the
    // upright part decides: at 0.40 each, n.y is 0.870 and fails, while 0.38 each gives 0.881 and
    // passes.
    const struct {
        glm::vec3 normal;
        float above;
        bool flatSand;
    } corners[] = {
        {{0.0f, 1.0f, 0.0f}, 0.0f, true},
        {{0.0f, 1.0f, 0.0f}, -300.0f, true},                     // the sea floor
        {{0.0f, 1.0f, 0.0f}, 224.0f, true},
        {{0.0f, 1.0f, 0.0f}, 226.0f, false},                     // stone may begin from 230
        {glm::normalize(glm::vec3(0.0f, 1.0f, 0.40f)), 0.0f, true},
        {glm::normalize(glm::vec3(0.42f, 1.0f, 0.0f)), 0.0f, false}, // the side projection weighs
        {glm::normalize(glm::vec3(0.0f, 1.0f, -0.42f)), 0.0f, false},
        {glm::normalize(glm::vec3(0.38f, 1.0f, 0.38f)), 0.0f, true},
        {glm::normalize(glm::vec3(0.40f, 1.0f, 0.40f)), 0.0f, false}, // n.y 0.870: stone may begin
    };
    for (const auto& corner : corners) {
        SCOPED_TRACE(testing::Message() << corner.normal.x << " " << corner.normal.y << " " << corner.normal.z << " at "
                                        << corner.above);
        EXPECT_EQ(IsFlatSandCorner(corner.normal, corner.above), corner.flatSand);
    }
}

TEST(FlatSand, LeadsEveryRunOfTheGroundAndNothingElseDoes)
{
    // Four whole tiles over water at 200: flat ground at the water line, a plateau too high for
    // sand beside it, and a steep ramp along the other half.
    std::vector<float> heights(65 * 65);
    for (int r = 0; r < 65; ++r)
        for (int c = 0; c < 65; ++c)
            heights[size_t(r * 65 + c)] = c < 32 ? (r < 32 ? 0.2f : 0.45f) : 0.2f + float(c - 32) * 0.02f;
    const auto terrain = Build(65, 15.0f, 1000.0f, 200.0f, Heights(heights));
    const TexturedMesh& mesh = *terrain->getTerrainMesh();
    // While the vertex morphs its height lies between its own and the target in texCoord.x, so the
    // higher of the two is judged.
    const auto flatSand = [&](uint32_t v) {
        const StructNormalTex3DVertex& corner = mesh.vertices[v];
        return IsFlatSandCorner(corner.normal, std::max(corner.position.y, corner.texCoord.x) - 200.0f);
    };
    ASSERT_EQ(mesh.chunks.size(), 4u);
    for (size_t t = 0; t < mesh.chunks.size(); ++t) {
        const MeshChunk& chunk = mesh.chunks[t];
        // The tile of low flat ground spans -480 to 0 on both axes; the origin is the corner where
        // all four tiles meet.
        const bool lowFlat = chunk.bounds.max.x <= 0.0f && chunk.bounds.max.z <= 0.0f;
        // The finest grid is described by the chunk's own fields and the coarser ones by runs. Put
        // into one list, they go through the same checks.
        std::vector<MeshChunk::Run> runs{{chunk.firstIndex, chunk.indexCount, chunk.leadCount}};
        runs.insert(runs.end(), chunk.coarser.begin(), chunk.coarser.end());
        for (size_t level = 0; level < runs.size(); ++level) {
            SCOPED_TRACE(testing::Message() << "tile " << t << ", level " << level);
            const MeshChunk::Run& run = runs[level];
            // A lead that is no multiple of three would split a triangle between the two parts.
            ASSERT_EQ(run.leadCount % 3, 0u);
            ASSERT_LE(run.leadCount, run.indexCount);
            // Only the tile of flat ground has any, and all but its edge next to the rise.
            EXPECT_EQ(run.leadCount > run.indexCount / 2, lowFlat);
            // Even the flat tile has triangles at the rise and the plateau whose corners fail, so
            // no run may consist of its lead alone.
            EXPECT_LT(run.leadCount, run.indexCount);
            for (uint32_t i = run.firstIndex; i < run.firstIndex + run.indexCount; i += 3) {
                const bool all = flatSand(mesh.indices[i]) && flatSand(mesh.indices[i + 1]) && flatSand(mesh.indices[i + 2]);
                // Tested in both directions: a leading triangle must have three sand corners, and
                // a triangle after the lead must not. The leading part may therefore be drawn with
                // a simpler rule without changing the picture.
                ASSERT_EQ(all, i < run.firstIndex + run.leadCount) << "triangle at index " << i;
            }
        }
    }
}

TEST(OpenWater, LeadsEveryRunOfTheWaterAndNothingElseDoes)
{
    // A map of 65 × 65 samples sloping from 60 under the water at 200 to 40 above it: open water,
    // the shore's foam and dry land.
    std::vector<float> slope(65 * 65);
    for (int r = 0; r < 65; ++r)
        for (int c = 0; c < 65; ++c)
            slope[size_t(r * 65 + c)] = (140.0f + 100.0f * float(c) / 64.0f) / 1000.0f;
    const auto terrain = Build(65, 15.0f, 1000.0f, 200.0f, Heights(slope));
    const TexturedMesh& mesh = *terrain->getWaterMesh();
    // Foam needs water less than 8 deep, or within 2 above the lowest trough.
    float amplitudes = 0.0f;
    for (const float amplitude : terrain->waveAmplitude)
        amplitudes += amplitude;
    // The four amplitudes add up to about 5.69, so the second term is 2 + 1.99 = 3.99 and the
    // depth of 8 decides. The maximum keeps the limit right if the waves are made higher.
    const float foamless = std::max(8.0f, 2.0f + 0.35f * amplitudes);
    // A vertex that morphs also takes on the floors of its two coarser neighbours, so the
    // shallowest of the three counts. Levels above 2 mark samples that stay put; their texture
    // coordinates hold no floors.
    const auto shallowest = [&](const StructNormalTex3DVertex& v) {
        const float own = 200.0f - v.position.y;
        return v.normal.y <= 2.0f ? std::min({own, 200.0f - v.texCoord.x, 200.0f - v.texCoord.y}) : own;
    };
    // Summed over every level of every chunk, not over the finest grid alone.
    uint32_t leading = 0, total = 0;
    for (const MeshChunk& chunk : mesh.chunks) {
        std::vector<MeshChunk::Run> runs{{chunk.firstIndex, chunk.indexCount, chunk.leadCount}};
        runs.insert(runs.end(), chunk.coarser.begin(), chunk.coarser.end());
        for (const MeshChunk::Run& run : runs) {
            ASSERT_EQ(run.leadCount % 3, 0u);
            ASSERT_LE(run.leadCount, run.indexCount);
            leading += run.leadCount;
            total += run.indexCount;
            for (uint32_t i = run.firstIndex; i < run.firstIndex + run.indexCount; i += 3) {
                bool open = true;
                for (uint32_t k = 0; k < 3; ++k) {
                    const StructNormalTex3DVertex& corner = mesh.vertices[mesh.indices[i + k]];
                    // A triangle is open when all three corners are. The predicate is the
                    // terrain's own, while the depth limit below is worked out here, so the two
                    // are checked against each other.
                    open = open && terrain->isOpenWaterCorner(corner);
                    if (i < run.firstIndex + run.leadCount) {
                        ASSERT_GE(shallowest(corner), foamless) << "foam may show on a leading triangle at " << i;
                    }
                }
                // As with the sand, this holds both ways: an open triangle behind the lead fails
                // the test just as a shore triangle inside it does.
                ASSERT_EQ(open, i < run.firstIndex + run.leadCount) << "triangle at index " << i;
            }
        }
    }
    // The open sea around the map and the deep half lead; the shore does not.
    EXPECT_GT(leading, total / 2);
    // The shore and, in the finest grids, triangles around it must remain behind the lead, so the
    // totals cannot be equal.
    EXPECT_LT(leading, total);
}

