// The generated textures, read back the way the program reads them (DevIL, lower-left origin,
// unsigned bytes).
#include "AssetGen.h"
#include "Picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::filesystem::path textureFolder = std::filesystem::path(QUENLO_CONTENT_DIR) / "textures";

double MeanAbsDifference(const Picture& a, int ax, int ay, const Picture& b, int bx, int by)
{
    double sum = 0;
    for (int c = 0; c < 3; ++c)
        sum += std::abs(a.channel(ax, ay, c) - b.channel(bx, by, c));
    return sum / 3.0;
}

TEST(TextureFiles, LoadWithTheProgramsImageSettings)
{
    struct Case {
        const char* name;
        int width, height, bpp;
    };
    const Case cases[] = {
        {"skyb1.jpg", 1024, 1024, 3}, {"skyb2.jpg", 1024, 1024, 3},     {"skyb3.jpg", 1024, 1024, 3},
        {"skyb4.jpg", 1024, 1024, 3}, {"skyb5.jpg", 1024, 1024, 3},     {"skyb6.jpg", 1024, 1024, 3},
        {"logo.png", 1024, 512, 4},   {"brickwall.jpg", 512, 512, 3},   {"hole.png", 256, 256, 4},
        {"bubble.png", 128, 128, 4},  {"sand.jpg", 1024, 1024, 3},      {"sand_specular.jpg", 1024, 1024, 3},
        {"stone.jpg", 1024, 1024, 3}, {"stone_spec.jpg", 1024, 1024, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Picture picture = LoadPicture(textureFolder / c.name);
        EXPECT_EQ(picture.width, c.width);
        EXPECT_EQ(picture.height, c.height);
        EXPECT_EQ(picture.bpp, c.bpp);
    }
}

// Whether the picture wraps around without a visible seam along one axis: the step from its last
// column to its first (rows if `vertical`) must look like a step between neighbouring columns
// inside it, that is lie within the 99th percentile of those. A texture that does not tile jumps
// between unrelated content there.
bool WrapsSmoothly(const Picture& picture, bool vertical)
{
    const int along = vertical ? picture.height : picture.width;
    const int across = vertical ? picture.width : picture.height;
    auto step = [&](int i, int k) {
        double sum = 0;
        for (int j = 0; j < across; ++j)
            sum += vertical ? MeanAbsDifference(picture, j, i, picture, j, k) : MeanAbsDifference(picture, i, j, picture, k, j);
        return sum / across;
    };
    std::vector<double> steps;
    for (int i = 0; i + 1 < along; ++i)
        steps.push_back(step(i, i + 1));
    std::sort(steps.begin(), steps.end());
    return step(along - 1, 0) <= steps[steps.size() * 99 / 100];
}

Picture Cropped(const Picture& picture, int width, int height)
{
    Picture out{width, height, picture.bpp, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            out.pixels.insert(out.pixels.end(), picture.at(x, y), picture.at(x, y) + picture.bpp);
    return out;
}

const char* const tiles[] = {"sand.jpg", "sand_specular.jpg", "stone.jpg", "stone_spec.jpg", "brickwall.jpg"};

TEST(SurfaceTextures, WrapAroundWithoutASeam)
{
    for (const char* name : tiles) {
        SCOPED_TRACE(name);
        const Picture picture = LoadPicture(textureFolder / name);
        ASSERT_GT(picture.width, 0);
        EXPECT_TRUE(WrapsSmoothly(picture, false)) << "left and right edges";
        EXPECT_TRUE(WrapsSmoothly(picture, true)) << "top and bottom edges";
    }
}

TEST(SurfaceTextures, SeamCheckNoticesATileThatDoesNotWrap)
{
    // Cutting a strip off a good tile leaves edges that no longer match.
    for (const char* name : tiles) {
        SCOPED_TRACE(name);
        const Picture picture = LoadPicture(textureFolder / name);
        ASSERT_GT(picture.width, 0);
        const Picture cut = Cropped(picture, picture.width * 5 / 8, picture.height * 5 / 8);
        EXPECT_FALSE(WrapsSmoothly(cut, false) && WrapsSmoothly(cut, true));
    }
}

// --- The sky cube, sampled as OpenGL samples a cube map -------------------------------------------

struct Direction {
    double x, y, z;
};

// Face and texel coordinates the cube map reads for a direction (OpenGL's face selection table).
struct CubeTexel {
    int face;
    double s, t;
};
CubeTexel CubeLookup(Direction d)
{
    const double ax = std::abs(d.x), ay = std::abs(d.y), az = std::abs(d.z);
    int face;
    double sc, tc, ma;
    if (ax >= ay && ax >= az) {
        face = d.x > 0 ? 0 : 1;
        ma = ax;
        sc = d.x > 0 ? -d.z : d.z;
        tc = -d.y;
    } else if (ay >= az) {
        face = d.y > 0 ? 2 : 3;
        ma = ay;
        sc = d.x;
        tc = d.y > 0 ? d.z : -d.z;
    } else {
        face = d.z > 0 ? 4 : 5;
        ma = az;
        sc = d.z > 0 ? d.x : -d.x;
        tc = -d.y;
    }
    return {face, 0.5 * (sc / ma + 1.0), 0.5 * (tc / ma + 1.0)};
}

// The inverse: the direction through (s, t) of a face, for s and t also slightly outside 0..1.
Direction CubeDirection(int face, double s, double t)
{
    const double sc = 2 * s - 1, tc = 2 * t - 1;
    switch (face) {
    case 0: return {1, -tc, -sc};
    case 1: return {-1, -tc, sc};
    case 2: return {sc, 1, tc};
    case 3: return {sc, -1, -tc};
    case 4: return {sc, -tc, 1};
    default: return {-sc, -tc, -1};
    }
}

using Cube = std::array<Picture, 6>;

Cube LoadSky()
{
    Cube cube;
    for (int i = 0; i < 6; ++i)
        cube[size_t(i)] = LoadPicture(textureFolder / ("skyb" + std::to_string(i + 1) + ".jpg"));
    return cube;
}

std::array<double, 3> Sample(const Cube& cube, Direction d)
{
    const CubeTexel texel = CubeLookup(d);
    const Picture& face = cube[size_t(texel.face)];
    const int x = std::clamp(int(texel.s * face.width), 0, face.width - 1);
    const int y = std::clamp(int(texel.t * face.height), 0, face.height - 1); // row 0 is t = 0
    return {face.channel(x, y, 0), face.channel(x, y, 1), face.channel(x, y, 2)};
}

// Worst edge of the cube: the mean colour step from each edge texel to the texel the cube map
// finds just across the edge, relative to the step to its neighbour inside the face.
struct SeamReport {
    double across = 0, inside = 0;
};
SeamReport WorstSeam(const Cube& cube)
{
    SeamReport worst;
    const int n = cube[0].width;
    for (int face = 0; face < 6; ++face)
        for (int edge = 0; edge < 4; ++edge) {
            double across = 0, inside = 0;
            for (int k = 0; k < n; ++k) {
                // Edge texel (x, y), its inner neighbour, and a point half a texel beyond the edge.
                int x, y, ix, iy;
                double s, t;
                const double along = (k + 0.5) / n;
                switch (edge) {
                case 0: x = 0, y = k, ix = 1, iy = k, s = -0.5 / n, t = along; break;
                case 1: x = n - 1, y = k, ix = n - 2, iy = k, s = 1 + 0.5 / n, t = along; break;
                case 2: x = k, y = 0, ix = k, iy = 1, s = along, t = -0.5 / n; break;
                default: x = k, y = n - 1, ix = k, iy = n - 2, s = along, t = 1 + 0.5 / n; break;
                }
                const CubeTexel other = CubeLookup(CubeDirection(face, s, t));
                const Picture& next = cube[size_t(other.face)];
                const int ox = std::clamp(int(other.s * n), 0, n - 1), oy = std::clamp(int(other.t * n), 0, n - 1);
                across += MeanAbsDifference(cube[size_t(face)], x, y, next, ox, oy);
                inside += MeanAbsDifference(cube[size_t(face)], x, y, cube[size_t(face)], ix, iy);
            }
            across /= n;
            inside /= n;
            if (across - inside > worst.across - worst.inside)
                worst = {across, inside};
        }
    return worst;
}

TEST(SkyCube, FacesMeetWithoutSeams)
{
    const Cube cube = LoadSky();
    for (const Picture& face : cube)
        ASSERT_EQ(face.width, 1024);
    const SeamReport seam = WorstSeam(cube);
    // Across an edge the colour changes no more than between neighbours inside a face (JPEG
    // blocks on both sides add a level or two).
    EXPECT_LT(seam.across, seam.inside + 2.5) << "inside step " << seam.inside;
}

TEST(SkyCube, SeamMeasureNoticesMisplacedFaces)
{
    const Cube cube = LoadSky();
    for (const Picture& face : cube)
        ASSERT_EQ(face.width, 1024);

    Cube swapped = cube; // +X and -X exchanged
    std::swap(swapped[0], swapped[1]);
    EXPECT_GT(WorstSeam(swapped).across, WorstSeam(swapped).inside + 5.0);

    Cube flipped = cube; // the top turned half round
    std::reverse(flipped[2].pixels.begin(), flipped[2].pixels.end());
    for (size_t i = 0; i < flipped[2].pixels.size(); i += 3)
        std::reverse(flipped[2].pixels.begin() + long(i), flipped[2].pixels.begin() + long(i) + 3);
    EXPECT_GT(WorstSeam(flipped).across, WorstSeam(flipped).inside + 5.0);
}

double Luminance(const std::array<double, 3>& c) { return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]; }

TEST(SkyCube, SkyAboveSeaBelowAndTheMorningSunsSideWarmer)
{
    const Cube cube = LoadSky();
    for (const Picture& face : cube)
        ASSERT_EQ(face.width, 1024);

    // Blue overhead between the clouds: on average over the upper sky.
    double blueness = 0;
    int samples = 0;
    for (double x = -0.5; x <= 0.5; x += 0.1)
        for (double z = -0.5; z <= 0.5; z += 0.1, ++samples) {
            const auto c = Sample(cube, {x, 1, z});
            blueness += c[2] - c[0];
        }
    EXPECT_GT(blueness / samples, 30);
    const auto nadir = Sample(cube, {0, -1, 0});
    EXPECT_LT(Luminance(nadir), 110) << "deep sea straight down";
    EXPECT_GT(nadir[2], nadir[0] + 20);
    EXPECT_GT(nadir[1], nadir[0] + 10);

    // All round the horizon: bright hazy sky just above it, darker sea below it.
    for (int i = 0; i < 16; ++i) {
        const double a = i * 0.39269908;
        const double x = std::cos(a), z = std::sin(a);
        const auto above = Sample(cube, {x, 0.03, z}), below = Sample(cube, {x, -0.15, z});
        SCOPED_TRACE(i);
        EXPECT_GT(Luminance(above), 150);
        EXPECT_GT(Luminance(above), Luminance(below) + 40);
        EXPECT_GT(below[2], below[0]);
    }

    // The sun rises in the -x, -z quarter (the light travels toward +x, +z): the horizon there
    // is warmer than on the opposite side.
    auto warmth = [&](double azimuthX, double azimuthZ) {
        double sum = 0;
        for (int k = -5; k <= 5; ++k) {
            const double a = std::atan2(azimuthZ, azimuthX) + k * 0.05;
            const auto c = Sample(cube, {std::cos(a), 0.02, std::sin(a)});
            sum += c[0] - c[2];
        }
        return sum / 11;
    };
    EXPECT_GT(warmth(-0.58, -0.81), warmth(0.58, 0.81) + 15);
}

// --- Logo and sprites ----------------------------------------------------------------------------

TEST(Logo, OpaqueLetteringOnTransparent)
{
    const Picture logo = LoadPicture(textureFolder / "logo.png");
    ASSERT_EQ(logo.bpp, 4);
    auto alpha = [&](int x, int y) { return logo.at(x, y)[3]; };

    int borderOpaque = 0, clear = 0;
    for (int y = 0; y < logo.height; ++y)
        for (int x = 0; x < logo.width; ++x) {
            if ((x == 0 || y == 0 || x == logo.width - 1 || y == logo.height - 1) && alpha(x, y) != 0)
                ++borderOpaque;
            clear += alpha(x, y) == 0;
        }
    EXPECT_EQ(borderOpaque, 0);
    EXPECT_GT(clear, logo.width * logo.height / 2) << "mostly transparent";

    // Rows holding fully opaque, light lettering, from the top of the picture down: the title's
    // band must come first, then a separate, lower band for the subtitle.
    std::vector<int> rowInk(size_t(logo.height));
    int left = logo.width, right = 0;
    for (int y = 0; y < logo.height; ++y)
        for (int x = 0; x < logo.width; ++x) {
            const uint8_t* p = logo.at(x, y);
            if (p[3] == 255 && p[0] > 200 && p[1] > 120) {
                ++rowInk[size_t(logo.height - 1 - y)];
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    std::vector<std::pair<int, int>> bands; // first row, height
    for (int row = 0; row < logo.height; ++row)
        if (rowInk[size_t(row)] > 0) {
            if (bands.empty() || bands.back().first + bands.back().second != row)
                bands.push_back({row, 0});
            ++bands.back().second;
        }
    std::erase_if(bands, [](const auto& band) { return band.second < 5; }); // thin rules are decoration
    ASSERT_EQ(bands.size(), 2u) << "title and subtitle";
    EXPECT_GT(bands[0].second, 2 * bands[1].second) << "the title is the large line, above the subtitle";
    EXPECT_GT(bands[1].second, 15);
    EXPECT_GT(right - left, logo.width / 2) << "the title spans most of the width";
    EXPECT_NEAR(left, logo.width - 1 - right, 24) << "centred";
}

TEST(ParticleSprites, FadeOutBeforeTheirSquareEdges)
{
    for (const char* name : {"hole.png", "bubble.png"}) {
        SCOPED_TRACE(name);
        const Picture sprite = LoadPicture(textureFolder / name);
        ASSERT_EQ(sprite.bpp, 4);
        int visibleOnBorder = 0;
        for (int i = 0; i < sprite.width; ++i)
            visibleOnBorder += (sprite.at(i, 0)[3] > 0) + (sprite.at(i, sprite.height - 1)[3] > 0) +
                               (sprite.at(0, i)[3] > 0) + (sprite.at(sprite.width - 1, i)[3] > 0);
        EXPECT_EQ(visibleOnBorder, 0);
    }
}

TEST(ParticleSprites, EmberGlowsAndBubbleHasABrightRimAroundAClearMiddle)
{
    const Picture ember = LoadPicture(textureFolder / "hole.png");
    ASSERT_EQ(ember.bpp, 4);
    const uint8_t* core = ember.at(ember.width / 2, ember.height / 2);
    EXPECT_GT(core[3], 220);
    EXPECT_GT(core[0], 220);
    EXPECT_GT(core[0], core[2] + 40) << "hot colours, not grey";

    const Picture bubble = LoadPicture(textureFolder / "bubble.png");
    ASSERT_EQ(bubble.bpp, 4);
    const int c = bubble.width / 2;
    EXPECT_LT(bubble.at(c, c)[3], 60) << "see-through body";
    // Along the horizontal diameter, away from the highlight, the rim is the most opaque part.
    int rim = 0, rimAt = 0;
    for (int x = c; x < bubble.width; ++x)
        if (bubble.at(x, c)[3] > rim) {
            rim = bubble.at(x, c)[3];
            rimAt = x;
        }
    EXPECT_GT(rim, 150);
    EXPECT_GT(rimAt, c + bubble.width * 2 / 5);
    int highlight = 0;
    for (size_t i = 3; i < bubble.pixels.size(); i += 4)
        highlight = std::max<int>(highlight, bubble.pixels[i]);
    EXPECT_GT(highlight, 230);
}

// --- Determinism ----------------------------------------------------------------------------------

std::vector<char> Bytes(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(TextureGenerator, WritesTheSameBytesAgain)
{
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    const auto folder = std::filesystem::temp_directory_path() / ("texture-rerun-" + std::to_string(stamp));
    assetgen::Context context{folder, folder};
    std::vector<assetgen::Job> jobs = assetgen::TextureJobs();
    // Two workers, as the generator runs them.
    std::atomic<size_t> next = 0;
    auto worker = [&] {
        for (size_t i; (i = next++) < jobs.size();)
            jobs[i].run(context);
    };
    std::thread a(worker), b(worker);
    a.join();
    b.join();

    int compared = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "textures")) {
        SCOPED_TRACE(entry.path().filename().string());
        const auto original = textureFolder / entry.path().filename();
        ASSERT_TRUE(std::filesystem::exists(original));
        EXPECT_TRUE(Bytes(entry.path()) == Bytes(original));
        ++compared;
    }
    EXPECT_EQ(compared, 14);
    std::filesystem::remove_all(folder);
}

} // namespace
