#include "Sky.h"

#include <stdexcept>

namespace assetgen {

using tex::Clamp01;
using tex::Fractal;
using tex::Mix;
using tex::SmoothStep;
using tex::Srgb;
using tex::Vec3;

namespace {

// The sun stands low in the -x, -z quarter: at first 7.6 degrees up, for most of the show about
// 28 degrees up (the negated light directions of the morning). The engine draws the sun itself.
const Vec3 sunLow = tex::Normalize({-0.5773505568504333, 0.1329548954963684, -0.805598795413971});
const Vec3 sunHigh = tex::Normalize({-0.5773506, 0.4772282, -0.6625100});

constexpr uint32_t cloudSeed = 0x5C10D5u;

// Colours in linear light, converted once.
struct Palette {
    Vec3 cloudShade = Srgb(148, 158, 178), cloudLit = Srgb(255, 251, 244), cloudGlow = Srgb(255, 226, 180);
    Vec3 horizonCool = Srgb(196, 212, 228), horizonWarm = Srgb(250, 228, 200);
    Vec3 zenith = Srgb(64, 118, 192), midSky = Srgb(120, 165, 218);
    Vec3 sunGlow = Srgb(255, 232, 196), dawnGlow = Srgb(255, 214, 170);
    Vec3 seaHaze = Srgb(116, 148, 168), seaDeep = Srgb(22, 64, 94), glitter = Srgb(255, 236, 200);
};
const Palette colours;

double Pow(double v, double e) { return std::pow(std::max(v, 0.0), e); }

// Unit vector of the azimuth of `d` in the x-z plane (zero straight up or down).
std::pair<double, double> Azimuth(Vec3 d)
{
    const double len = std::hypot(d.x, d.z);
    return len > 1e-9 ? std::pair{d.x / len, d.z / len} : std::pair{0.0, 0.0};
}

// Cumulus on a flat layer one unit above the eye, seen in perspective; their colour already
// hazed with distance. Returns the colour and the coverage.
std::pair<Vec3, double> Clouds(Vec3 d, double pixel, Vec3 horizon)
{
    if (d.y < 0.012)
        return {horizon, 0.0};
    const double px = d.x / d.y, pz = d.z / d.y;
    constexpr double frequency = 1.3;
    const double footprint = pixel / (d.y * d.y) * frequency; // noise units per texel
    const double lod = 0.45 / footprint;

    const double wx = 0.3 * Fractal(px * 0.6, pz * 0.6, cloudSeed + 1, 2, 0.5, 0, 0, lod * frequency / 0.6);
    const double wz = 0.3 * Fractal(px * 0.6 + 17.3, pz * 0.6 - 5.1, cloudSeed + 2, 2, 0.5, 0, 0, lod * frequency / 0.6);
    const double cx = px * frequency + wx, cz = pz * frequency + wz;
    // Large patches of fair weather decide where clouds gather; the detail gives them lumps.
    const double patches = Fractal(px * 0.2 + 3.7, pz * 0.2 - 8.2, cloudSeed + 3, 2, 0.5, 0, 0, lod * frequency / 0.2);
    const double field = Fractal(cx, cz, cloudSeed + 4, 6, 0.56, 0, 0, lod) + 0.35 * patches;
    const double density = SmoothStep(0.05, 0.25, field);
    if (density <= 0.0)
        return {horizon, 0.0};

    // Where the field grows toward the sun, the cloud shades itself.
    const auto [sx, sz] = Azimuth(sunHigh);
    constexpr double step = 0.09;
    const double toward = Fractal(cx + sx * step, cz + sz * step, cloudSeed + 4, 4, 0.56, 0, 0, lod) + 0.35 * patches;
    const double lit = Clamp01(0.6 + (field - toward) * 5.0);
    const double thick = SmoothStep(0.2, 0.7, field);

    Vec3 colour = Mix(colours.cloudShade, colours.cloudLit, lit);
    colour = colour * (1.0 - 0.3 * thick);
    const double forward = Pow(tex::Dot(d, sunHigh), 5.0);
    colour = colour + colours.cloudGlow * (0.45 * forward * (1.0 - density));

    const double haze = 1.0 - std::exp(-(1.0 / d.y) * 0.16);
    colour = Mix(colour, horizon * 1.04, 0.85 * haze);
    return {colour, density * SmoothStep(0.012, 0.11, d.y)};
}

} // namespace

Vec3 SkyFaceDirection(int face, double s, double t)
{
    const double sc = 2.0 * s - 1.0, tc = 2.0 * t - 1.0;
    switch (face) {
    case 0: return {1.0, -tc, -sc};
    case 1: return {-1.0, -tc, sc};
    case 2: return {sc, 1.0, tc};
    case 3: return {sc, -1.0, -tc};
    case 4: return {sc, -tc, 1.0};
    case 5: return {-sc, -tc, -1.0};
    default: throw std::invalid_argument("a cube has six faces");
    }
}

Vec3 SkyColour(Vec3 d, double pixel)
{
    const auto [ax, az] = Azimuth(d);
    const auto [lx, lz] = Azimuth(sunLow);
    const double toward = ax * lx + az * lz; // -1 away from the morning sun, 1 toward it
    const double warmth = Pow(0.5 + 0.5 * toward, 2.5);
    const Vec3 horizon = Mix(colours.horizonCool, colours.horizonWarm, warmth);

    if (d.y >= 0.0) {
        const double h = d.y;
        Vec3 sky = Mix(colours.zenith, colours.midSky, SmoothStep(0.0, 1.0, Pow(1.0 - h, 2.0)));
        sky = Mix(sky, horizon, Pow(1.0 - h, 7.0));
        const double cosHigh = tex::Dot(d, sunHigh), cosLow = tex::Dot(d, sunLow);
        sky = sky + colours.sunGlow * (0.16 * Pow(cosHigh, 6.0) + 0.22 * Pow(cosHigh, 40.0));
        sky = sky + colours.dawnGlow * (0.14 * Pow(cosLow, 12.0) * Pow(1.0 - h, 4.0));
        const auto [cloud, cover] = Clouds(d, pixel, horizon);
        return Mix(sky, cloud, cover);
    }

    // The open sea: a hazy reflection at the horizon deepening to blue-green below, with a
    // glitter path toward the sun.
    const double e = -d.y;
    Vec3 sea = Mix(colours.seaHaze, colours.seaDeep, 1.0 - std::exp(-e * 9.0));
    sea = sea + colours.glitter * (0.3 * Pow(toward, 14.0) * std::exp(-e * 22.0));
    // A soft horizon line a fraction of a degree wide.
    return Mix(horizon, sea, SmoothStep(0.0, 0.006, e));
}

Image MakeSkyFace(int face, int size)
{
    Image image(size, size, 3);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double s = (x + 0.5) / size, t = (y + 0.5) / size;
            const Vec3 v = SkyFaceDirection(face, s, t);
            const double r2 = tex::Dot(v, v);
            const double pixel = 2.0 / size / r2; // angle one texel spans, roughly
            const Vec3 c = SkyColour(tex::Normalize(v), pixel);
            uint8_t* p = image.at(x, y);
            p[0] = tex::LinearToSrgb(c.x);
            p[1] = tex::LinearToSrgb(c.y);
            p[2] = tex::LinearToSrgb(c.z);
        }
    return image;
}

Image MakeSkyPanorama(int width, int height)
{
    Image image(width, height, 3);
    const double pixel = 3.141592653589793 / height;
    for (int y = 0; y < height; ++y) {
        const double elevation = ((y + 0.5) / height - 0.5) * 3.141592653589793;
        for (int x = 0; x < width; ++x) {
            const double azimuth = ((x + 0.5) / width - 0.5) * 6.283185307179586;
            const Vec3 d{std::cos(elevation) * std::sin(azimuth), std::sin(elevation),
                         -std::cos(elevation) * std::cos(azimuth)};
            const Vec3 c = SkyColour(d, pixel);
            uint8_t* p = image.at(x, y);
            p[0] = tex::LinearToSrgb(c.x);
            p[1] = tex::LinearToSrgb(c.y);
            p[2] = tex::LinearToSrgb(c.z);
        }
    }
    return image;
}

} // namespace assetgen
