/*
 * Writes images and text to disk, records what was written, and computes the gradient noise.
 * BeginJob sets the group for the calling thread, and the write functions add their path to the
 * shared list under that group once the write has passed its check. One mutex guards DevIL,
 * another the list. The noise functions share no state: lattice gradients come from Hash alone, so
 * equal arguments give equal values in any order of calls.
 */
#include "AssetGen.h"

#include <IL/il.h>

#include <cmath>
#include <fstream>
#include <mutex>
#include <stdexcept>

namespace assetgen {

namespace {

std::mutex devilMutex; // DevIL keeps one global current image

// The flag is a plain static, so the caller must hold devilMutex. DevIL ignores the chosen origin
// unless IL_ORIGIN_SET is enabled, and refuses to save over an existing file without
// IL_FILE_OVERWRITE.
void InitDevil()
{
    static bool initialised = false;
    if (initialised)
        return;
    ilInit();
    ilEnable(IL_ORIGIN_SET);
    ilOriginFunc(IL_ORIGIN_LOWER_LEFT);
    ilEnable(IL_FILE_OVERWRITE);
    ilSetInteger(IL_JPG_QUALITY, 92);
    initialised = true;
}

ILenum FormatOf(int channels)
{
    switch (channels) {
    case 1: return IL_LUMINANCE;
    case 3: return IL_RGB;
    case 4: return IL_RGBA;
    default: throw std::runtime_error("images have 1, 3 or 4 channels");
    }
}

// Unsigned arithmetic wraps, so negative coordinates are well defined: -1 becomes 0xFFFFFFFF. The
// shifts carry high bits down into the low ones, which Grad2 and Grad3 depend on.
uint32_t Hash(int x, int y, int z, uint32_t seed)
{
    uint32_t h = seed * 0x27D4EB2Du ^ uint32_t(x) * 0x85EBCA6Bu ^ uint32_t(y) * 0xC2B2AE35u ^ uint32_t(z) * 0x165667B1u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

// Maps 0 to 0, 0.5 to 0.5 and 1 to 1, with zero first and second derivatives at both ends, so
// neighbouring cells join without a crease.
double Fade(double t) { return t * t * t * (t * (t * 6.0 - 15.0) + 10.0); }
double Lerp(double a, double b, double t) { return a + (b - a) * t; }
// The second modulo handles negatives: -1 with period 4 gives -1, then 3. A period of zero or less
// leaves the index alone.
int Wrap(int i, int period) { return period > 0 ? ((i % period) + period) % period : i; }

double Grad2(int x, int y, uint32_t seed, double dx, double dy)
{
    // The low 16 bits choose a direction on the unit circle: 0x4000 is a quarter turn, so the
    // result is dy.
    const double angle = double(Hash(x, y, 0, seed) & 0xFFFF) * (6.283185307179586 / 65536.0);
    return std::cos(angle) * dx + std::sin(angle) * dy;
}

double Grad3(int x, int y, int z, uint32_t seed, double dx, double dy, double dz)
{
    static const double g[12][3] = {{1, 1, 0}, {-1, 1, 0}, {1, -1, 0}, {-1, -1, 0}, {1, 0, 1}, {-1, 0, 1},
                                    {1, 0, -1}, {-1, 0, -1}, {0, 1, 1}, {0, -1, 1}, {0, 1, -1}, {0, -1, -1}};
    const double* v = g[Hash(x, y, z, seed) % 12];
    return v[0] * dx + v[1] * dy + v[2] * dz;
}

std::mutex outputsMutex;
std::vector<Output> outputs;
// Being per thread, it keeps parallel jobs apart; a file written from a helper thread is noted
// under that thread's own group.
thread_local std::string currentGroup;

} // namespace

void BeginJob(const std::string& group) { currentGroup = group; }

void NoteOutput(const std::filesystem::path& path)
{
    std::lock_guard lock(outputsMutex);
    outputs.push_back({currentGroup, path});
}

std::vector<Output> NotedOutputs()
{
    std::lock_guard lock(outputsMutex);
    return outputs;
}

void WriteImage(const std::filesystem::path& path, const Image& image)
{
    std::filesystem::create_directories(path.parent_path());
    // Held from binding to deletion, since another thread binding its image in between would
    // redirect these calls.
    std::lock_guard lock(devilMutex);
    InitDevil();
    ILuint id = 0;
    ilGenImages(1, &id);
    ilBindImage(id);
    const ILenum format = FormatOf(image.channels);
    // The comma expression runs only after ilTexImage succeeds: it marks the rows as bottom first,
    // then saves, and the save decides the result.
    const bool ok = ilTexImage(ILuint(image.width), ILuint(image.height), 1, ILubyte(image.channels), format,
                               IL_UNSIGNED_BYTE, const_cast<uint8_t*>(image.pixels.data())) &&
                    (ilRegisterOrigin(IL_ORIGIN_LOWER_LEFT), ilSaveImage(path.c_str()));
    const ILenum error = ilGetError();
    ilDeleteImages(1, &id);
    if (!ok)
        throw std::runtime_error("could not write image " + path.string() + " (DevIL error " +
                                 std::to_string(error) + ")");
    NoteOutput(path);
}

void WriteText(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    // Binary mode keeps line ends as they are, so the bytes match across platforms.
    std::ofstream file(path, std::ios::binary);
    file << text;
    if (!file)
        throw std::runtime_error("could not write " + path.string());
    NoteOutput(path);
}

double Noise2(double x, double y, uint32_t seed, int period)
{
    // Floor, not truncation: -0.25 lies in cell -1 at offset 0.75.
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    const double fx = x - x0, fy = y - y0;
    // Both corners wrap separately: with period 4, cell 3 has corners 3 and 0 and so meets the
    // first cell.
    const int xa = Wrap(x0, period), xb = Wrap(x0 + 1, period);
    const int ya = Wrap(y0, period), yb = Wrap(y0 + 1, period);
    const double n00 = Grad2(xa, ya, seed, fx, fy), n10 = Grad2(xb, ya, seed, fx - 1, fy);
    const double n01 = Grad2(xa, yb, seed, fx, fy - 1), n11 = Grad2(xb, yb, seed, fx - 1, fy - 1);
    const double u = Fade(fx), v = Fade(fy);
    // With unit gradients the blend peaks at about 0.7071, in the middle of a cell; the factor
    // stretches that to 1.
    return 1.41421356 * Lerp(Lerp(n00, n10, u), Lerp(n01, n11, u), v);
}

double Noise3(double x, double y, double z, uint32_t seed)
{
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y)), z0 = int(std::floor(z));
    const double fx = x - x0, fy = y - y0, fz = z - z0;
    const double u = Fade(fx), v = Fade(fy), w = Fade(fz);
    auto g = [&](int i, int j, int k) { return Grad3(x0 + i, y0 + j, z0 + k, seed, fx - i, fy - j, fz - k); };
    const double a = Lerp(Lerp(g(0, 0, 0), g(1, 0, 0), u), Lerp(g(0, 1, 0), g(1, 1, 0), u), v);
    const double b = Lerp(Lerp(g(0, 0, 1), g(1, 0, 1), u), Lerp(g(0, 1, 1), g(1, 1, 1), u), v);
    return Lerp(a, b, w);
}

double Fbm2(double x, double y, uint32_t seed, int octaves, double gain, int period)
{
    // Octaves must be at least 1, as norm is the divisor. Three octaves at gain 0.5 divide by
    // 1.75.
    double sum = 0.0, amplitude = 1.0, norm = 0.0;
    for (int i = 0; i < octaves; ++i) {
        sum += amplitude * Noise2(x, y, seed + uint32_t(i) * 101u, period);
        norm += amplitude;
        amplitude *= gain;
        x *= 2.0;
        y *= 2.0;
        // The period doubles with the coordinates, so each octave still repeats over the same
        // span.
        period *= 2;
    }
    return sum / norm;
}

double Fbm3(double x, double y, double z, uint32_t seed, int octaves, double gain)
{
    double sum = 0.0, amplitude = 1.0, norm = 0.0;
    for (int i = 0; i < octaves; ++i) {
        sum += amplitude * Noise3(x, y, z, seed + uint32_t(i) * 101u);
        norm += amplitude;
        amplitude *= gain;
        x *= 2.0;
        y *= 2.0;
        z *= 2.0;
    }
    return sum / norm;
}

} // namespace assetgen
