/*
 * Turns lattice coordinates and a seed into repeatable, tiling noise, and converts colours between
 * sRGB bytes and linear light. Hash supplies the randomness: Gradient uses it to pick a slope for
 * each lattice corner, Cellular to place a point in each cell. Fractal sums octaves of Gradient.
 * Tiling comes from wrapping lattice indices before they are hashed, so a caller's coordinates
 * must span a whole number of periods across the tile.
 */
#include "TextureNoise.h"

#include <array>

namespace assetgen::tex {

namespace {

// Sixteen evenly spaced unit gradients: a table lookup is several times cheaper than trigonometry.
const std::array<std::array<double, 2>, 16>& Gradients()
{
    static const auto table = [] {
        std::array<std::array<double, 2>, 16> g{};
        for (int i = 0; i < 16; ++i) {
            const double a = (i + 0.5) * (6.283185307179586 / 16.0);
            g[size_t(i)] = {std::cos(a), std::sin(a)};
        }
        return g;
    }();
    return table;
}

int Wrap(int i, int period)
{
    // A negative index becomes a huge unsigned value and fails this test, so one comparison checks
    // both ends. A period of zero or less means no wrapping.
    if (period <= 0 || unsigned(i) < unsigned(period))
        return i; // the common case needs no division
    // The remainder keeps the sign of i, hence the second step: -1 with period 8 gives -1, then 7.
    return ((i % period) + period) % period;
}
// First and second derivatives are zero at 0 and 1, so neighbouring lattice cells join without
// visible creases.
double Fade(double t) { return t * t * t * (t * (t * 6.0 - 15.0) + 10.0); }

} // namespace

double SrgbToLinear(double byte)
{
    const double c = byte / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

uint8_t LinearToSrgb(double linear, double dither)
{
    const double c = Clamp01(linear);
    const double s = c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
    // Dither is in output steps and can leave the byte range: white with 0.5 gives 256, which must
    // be clamped before the cast.
    return uint8_t(std::clamp(std::floor(s * 255.0 + 0.5 + dither), 0.0, 255.0));
}

uint32_t Hash(int x, int y, uint32_t seed)
{
    uint32_t h = seed * 0x9E3779B1u ^ uint32_t(x) * 0x85EBCA6Bu ^ uint32_t(y) * 0xC2B2AE35u;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}

double Gradient(double x, double y, uint32_t seed, int periodX, int periodY)
{
    const auto& g = Gradients();
    const double fx0 = std::floor(x), fy0 = std::floor(y);
    const int x0 = int(fx0), y0 = int(fy0);
    const double fx = x - fx0, fy = y - fy0;
    const int xa = Wrap(x0, periodX), xb = Wrap(x0 + 1, periodX);
    const int ya = Wrap(y0, periodY), yb = Wrap(y0 + 1, periodY);
    auto dot = [&](int ix, int iy, double dx, double dy) {
        const auto& v = g[Hash(ix, iy, seed) & 15u];
        return v[0] * dx + v[1] * dy;
    };
    const double n00 = dot(xa, ya, fx, fy), n10 = dot(xb, ya, fx - 1, fy);
    const double n01 = dot(xa, yb, fx, fy - 1), n11 = dot(xb, yb, fx - 1, fy - 1);
    const double u = Fade(fx), v = Fade(fy);
    // Unit gradients peak at about 0.707 in a cell's centre; the factor stretches the result to
    // roughly -1 to 1.
    return 1.41421356 * Mix(Mix(n00, n10, u), Mix(n01, n11, u), v);
}

double Fractal(double x, double y, uint32_t seed, int octaves, double gain, int periodX, int periodY, double lod)
{
    double sum = 0.0, amplitude = 1.0, norm = 0.0, frequency = 1.0;
    for (int i = 0; i < octaves; ++i) {
        // Fades out octaves too fine for lod: with lod 8, frequency 4 is kept whole and 8 is
        // dropped.
        const double keep = lod > 0.0 ? 1.0 - SmoothStep(0.5 * lod, lod, frequency) : 1.0;
        if (keep > 0.0)
            sum += keep * amplitude * Gradient(x, y, seed + uint32_t(i) * 7919u, periodX, periodY);
        // Dropped octaves still count, so fading detail doesn't amplify the rest. At least one
        // octave is needed, or the final division is 0/0.
        norm += amplitude;
        amplitude *= gain;
        x *= 2.0;
        y *= 2.0;
        frequency *= 2.0;
        // Periods double with the coordinates, so every octave repeats over the same tile.
        periodX *= 2;
        periodY *= 2;
    }
    return sum / norm;
}

Cells Cellular(double x, double y, uint32_t seed, int periodX, int periodY, double jitter)
{
    const int cx = int(std::floor(x)), cy = int(std::floor(y));
    double d1 = 1e18, d2 = 1e18; // squared distances
    int bestX = 0, bestY = 0;
    for (int j = -1; j <= 1; ++j) {
        const int iy = cy + j, wy = Wrap(iy, periodY);
        for (int i = -1; i <= 1; ++i) {
            const int ix = cx + i, wx = Wrap(ix, periodX);
            const uint32_t h = Hash(wx, wy, seed);
            // The position uses the unwrapped cell and the hash the wrapped one, so distances stay
            // continuous across the border.
            const double px = ix + 0.5 + jitter * (double(h & 0xFFFF) * (1.0 / 65535.0) - 0.5) - x;
            const double py = iy + 0.5 + jitter * (double(h >> 16) * (1.0 / 65535.0) - 0.5) - y;
            const double d = px * px + py * py;
            if (d < d1) {
                d2 = d1;
                d1 = d;
                bestX = wx;
                bestY = wy;
            } else if (d < d2) {
                d2 = d;
            }
        }
    }
    // The altered seed keeps a cell's id independent of its point's position.
    return {std::sqrt(d1), std::sqrt(d2), Hash01(bestX, bestY, seed ^ 0xA511E9B3u)};
}

std::vector<float> BlurWrapped(const std::vector<float>& field, int width, int height, int radius)
{
    std::vector<float> tmp(field.size()), out(field.size());
    const float scale = 1.0f / float(2 * radius + 1);
    for (int y = 0; y < height; ++y) {
        const float* row = &field[size_t(y) * size_t(width)];
        float sum = 0;
        for (int k = -radius; k <= radius; ++k)
            sum += row[Wrap(k, width)];
        for (int x = 0; x < width; ++x) {
            tmp[size_t(y) * size_t(width) + size_t(x)] = sum * scale;
            // Slides the window one texel, so cost doesn't grow with radius. With radius 1 at x =
            // 0, column 2 enters and the last column leaves.
            sum += row[Wrap(x + radius + 1, width)] - row[Wrap(x - radius, width)];
        }
    }
    for (int x = 0; x < width; ++x) {
        float sum = 0;
        for (int k = -radius; k <= radius; ++k)
            sum += tmp[size_t(Wrap(k, height)) * size_t(width) + size_t(x)];
        for (int y = 0; y < height; ++y) {
            out[size_t(y) * size_t(width) + size_t(x)] = sum * scale;
            sum += tmp[size_t(Wrap(y + radius + 1, height)) * size_t(width) + size_t(x)] -
                   tmp[size_t(Wrap(y - radius, height)) * size_t(width) + size_t(x)];
        }
    }
    return out;
}

} // namespace assetgen::tex
