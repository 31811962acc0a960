#pragma once
// Building blocks of the procedural textures: a fast tileable gradient noise, its octave sum,
// tileable cellular noise, small vector and colour helpers and the sRGB encoding. Pure functions,
// safe to use from several jobs at once.
#include "AssetGen.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace assetgen::tex {

struct Vec3 {
    double x = 0, y = 0, z = 0;
};
inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(Vec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vec3 operator*(Vec3 a, Vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
inline double Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 Normalize(Vec3 a) { return a * (1.0 / std::sqrt(Dot(a, a))); }
inline Vec3 Mix(Vec3 a, Vec3 b, double t) { return a + (b - a) * t; }

inline double Clamp01(double v) { return std::clamp(v, 0.0, 1.0); }
inline double Mix(double a, double b, double t) { return a + (b - a) * t; }
inline double SmoothStep(double e0, double e1, double v)
{
    const double t = Clamp01((v - e0) / (e1 - e0));
    return t * t * (3.0 - 2.0 * t);
}

// Colours are designed in sRGB bytes and blended in linear light.
double SrgbToLinear(double byte);
uint8_t LinearToSrgb(double linear, double dither = 0.0);
inline Vec3 Srgb(double r, double g, double b) { return {SrgbToLinear(r), SrgbToLinear(g), SrgbToLinear(b)}; }

// Integer hash in [0, 2^32) and in [0, 1).
uint32_t Hash(int x, int y, uint32_t seed);
inline double Hash01(int x, int y, uint32_t seed) { return double(Hash(x, y, seed)) * (1.0 / 4294967296.0); }

// Gradient noise in about [-1, 1]. With periods > 0 the lattice wraps, so sampling x in
// [0, periodX) and y in [0, periodY) gives a seamless tile.
double Gradient(double x, double y, uint32_t seed, int periodX = 0, int periodY = 0);

// Octave sum of Gradient normalised to about [-1, 1]; periods double with the frequency. `lod`
// fades out octaves whose frequency exceeds it (cycles per unit; <= 0: keep all), against aliasing.
double Fractal(double x, double y, uint32_t seed, int octaves, double gain = 0.5, int periodX = 0, int periodY = 0,
               double lod = 0.0);

// Cellular noise over a jittered lattice that wraps with the given periods: distances to the
// nearest and second nearest feature point, and a random value of the nearest point's cell.
struct Cells {
    double f1 = 0, f2 = 0, id = 0;
};
Cells Cellular(double x, double y, uint32_t seed, int periodX, int periodY, double jitter = 0.9);

// Wrapping pixel access and separable box blur with wrap-around, for tileable height fields.
std::vector<float> BlurWrapped(const std::vector<float>& field, int width, int height, int radius);

} // namespace assetgen::tex
