// Top-down picture of the island for people: +x to the right, +z up, two pixels per sample.
// Heights are coloured (sea floor, shallows, sand, grass, forest, rock) and lit from the north-west;
// planted palms are dark dots, the flight is yellow (orange under water) with a mark at every
// keyframe, the duck's path white, the ring of figures magenta and the volcano's vent red.
#include "Island.h"
#include "IslandShape.h"

#include <algorithm>
#include <cmath>

namespace assetgen {

namespace {

using namespace island;

constexpr double kPi = 3.141592653589793;

struct Rgb {
    double r, g, b;
};

// Goes from 0 at a to 1 at b and is flat at both ends, so blended colours show no crease there.
// The division needs a and b to differ.
double Smoothstep(double a, double b, double x)
{
    const double t = std::clamp((x - a) / (b - a), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

double Mix(double a, double b, double t) { return a + (b - a) * t; }
Rgb MixRgb(Rgb a, Rgb b, double t) { return {Mix(a.r, b.r, t), Mix(a.g, b.g, t), Mix(a.b, b.b, t)}; }

// On land each branch starts with the colour the branch below ends on, so no seam shows at 214,
// 260 or 480. Water returns early and ignores the slope.
Rgb GroundColour(double h, double slope)
{
    if (h < kWaterHeight) {
        // The clamp turns the -1 of an off-map lookup into the deepest colour. Squaring keeps mid
        // depths dark: at height 100 the ratio is 0.5 and t only 0.25.
        const double t = std::pow(std::clamp(h / kWaterHeight, 0.0, 1.0), 2.0);
        return MixRgb({12, 38, 84}, {70, 185, 190}, t);
    }
    Rgb colour;
    if (h < 214.0)
        colour = {228, 210, 160};
    else if (h < 260.0)
        colour = MixRgb({228, 210, 160}, {118, 158, 70}, Smoothstep(214.0, 240.0, h));
    else if (h < 480.0)
        colour = MixRgb({118, 158, 70}, {70, 112, 52}, Smoothstep(260.0, 480.0, h));
    else
        colour = MixRgb({70, 112, 52}, {150, 140, 128}, Smoothstep(480.0, 620.0, h));
    // Slope is rise per world unit, so ground turns to bare rock between 0.55 and 0.9 (about 42
    // degrees) at any height.
    return MixRgb(colour, {128, 112, 96}, Smoothstep(0.55, 0.9, slope));
}

void Plot(Image& image, int x, int y, Rgb colour, double alpha)
{
    // Discs near the border reach past the image; their outside pixels are dropped here.
    if (x < 0 || y < 0 || x >= image.width || y >= image.height)
        return;
    uint8_t* p = image.at(x, y);
    p[0] = uint8_t(std::lround(Mix(p[0], colour.r, alpha)));
    p[1] = uint8_t(std::lround(Mix(p[1], colour.g, alpha)));
    p[2] = uint8_t(std::lround(Mix(p[2], colour.b, alpha)));
}

// An antialiased disc, or a ring when `inner` > 0.
void Disc(Image& image, double px, double py, double radius, Rgb colour, double inner = 0.0)
{
    for (int y = int(py - radius - 1); y <= int(py + radius + 1); ++y)
        for (int x = int(px - radius - 1); x <= int(px + radius + 1); ++x) {
            const double d = std::hypot(x + 0.5 - px, y + 0.5 - py);
            // Each edge fades over one pixel. For the ring of radius 4.5 and inner 2.5, d = 3.5
            // gives full alpha and d = 4.5 gives half.
            const double alpha = std::clamp(radius + 0.5 - d, 0.0, 1.0) * std::clamp(d - inner + 0.5, 0.0, 1.0);
            if (alpha > 0.0)
                Plot(image, x, y, colour, alpha);
        }
}

} // namespace

Image MakeIslandPreview(const Image& heightmap)
{
    constexpr int kScale = 2;
    const int size = heightmap.width * kScale;
    const HeightGrid grid = GridFromGrey(heightmap.pixels.data(), heightmap.width);
    const double half = double(heightmap.width / 2) * kSpacing;
    const double pixel = kSpacing / kScale; // world units per preview pixel
    // Samples the pixel centre: pixel 0 lies at 3.75 - 3840 = -3836.25. toPixel returns continuous
    // coordinates, matching the + 0.5 in Disc.
    auto toWorld = [&](int i) { return (i + 0.5) * pixel - half; };
    auto toPixel = [&](double w) { return (w + half) / pixel; };
    auto height = [&](double x, double z) { return double(grid.heightAt(float(x), float(z))); };

    Image image(size, size, 3);
    // The terrain overwrites every pixel with alpha 1, so it has to come before all the marks.
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double wx = toWorld(x), wz = toWorld(y), h = height(wx, wz);
            // Negated central differences over one sample to each side; (nx, 1, nz) is then the
            // unnormalised surface normal.
            const double nx = -(height(wx + kSpacing, wz) - height(wx - kSpacing, wz)) / (2.0 * kSpacing);
            const double nz = -(height(wx, wz + kSpacing) - height(wx, wz - kSpacing)) / (2.0 * kSpacing);
            const double slope = std::hypot(nx, nz);
            // Dot product with a light direction of about unit length, (-0.55, 0.63, 0.55). Flat
            // ground gets 0.63.
            const double light = std::clamp((-0.55 * nx + 0.55 * nz + 0.63) / std::sqrt(slope * slope + 1.0), 0.0, 1.0);
            const Rgb colour = GroundColour(h, slope);
            // Land shade can reach 1.2, hence the cap at 255 below, which keeps the byte
            // conversion in Plot from wrapping.
            const double shade = h < kWaterHeight ? 0.85 + 0.25 * light : 0.45 + 0.75 * light;
            Plot(image, x, y,
                 {std::min(colour.r * shade, 255.0), std::min(colour.g * shade, 255.0), std::min(colour.b * shade, 255.0)},
                 1.0);
        }

    // Same height test as CountTrees, so the dots are the palms it counts.
    for (const TreePoint& t : TreeCandidates())
        if (height(t.x, t.z) > kWaterHeight + 20.0)
            Disc(image, toPixel(t.x), toPixel(t.z), 1.6, {20, 60, 20});
    for (int i = 0; i < 720; ++i) {
        const double a = i * kPi / 360.0;
        Disc(image, toPixel(kRingX + kRingRadius * std::cos(a)), toPixel(kRingZ + kRingRadius * std::sin(a)), 1.0,
             {230, 60, 200});
    }

    const std::vector<PathPoint> duck = SampleDuck(0.01), flight = SampleFlight(0.01);
    for (const PathPoint& p : duck)
        Disc(image, toPixel(p.x), toPixel(p.z), 1.2, {255, 255, 255});
    for (int row = 1; row <= 8; ++row) {
        // The samples are 0.01 s apart, so key time times 100 is the index: row 3 at 14 s is
        // sample 1400. Rows 0 and 9 lie outside the sampled curve.
        const PathPoint& p = duck[size_t(std::lround(DuckKeyTime(row) * 100.0))];
        Disc(image, toPixel(p.x), toPixel(p.z), 4.5, {255, 255, 255}, 2.5);
    }
    for (const PathPoint& p : flight)
        Disc(image, toPixel(p.x), toPixel(p.z), 1.4, p.y < kWaterHeight ? Rgb{255, 80, 40} : Rgb{255, 220, 40});
    // Row 24 at 95 s is the last flight sample; row 25 would index past the end.
    for (int row = 1; row <= 24; ++row) {
        const PathPoint& p = flight[size_t(std::lround(FlightKeyTime(row) * 100.0))];
        Disc(image, toPixel(p.x), toPixel(p.z), 4.5, {255, 220, 40}, 2.5);
    }
    Disc(image, toPixel(kVolcanoX), toPixel(kVolcanoZ), 5.0, {255, 30, 10});
    Disc(image, toPixel(kVolcanoX), toPixel(kVolcanoZ), 2.5, {255, 240, 200});
    return image;
}

} // namespace assetgen
