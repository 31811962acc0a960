#include "gpu/CutoutMips.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

namespace {

float SrgbToLinear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }

const std::array<float, 256>& SrgbToLinearTable()
{
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int v = 0; v < 256; ++v)
            t[size_t(v)] = SrgbToLinear(float(v) / 255.0f);
        return t;
    }();
    return table;
}

uint8_t LinearToSrgb(float linear)
{
    const float c = std::clamp(linear, 0.0f, 1.0f);
    const float srgb = c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
    return uint8_t(std::lround(srgb * 255.0f));
}

uint8_t ToByte(float value) { return uint8_t(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f)); }

// The smallest 8-bit alpha that passes a test at `threshold`, compared as the GPU compares it.
int PassingByte(float threshold)
{
    int v = 0;
    while (v < 256 && float(v) / 255.0f < threshold)
        ++v;
    return v;
}

// What each texel of a side `to` long takes from a side `from` long: every source texel it overlaps,
// weighted by the overlap, the weights adding up to 1.
struct Tap {
    int source;
    float weight;
};
std::vector<std::vector<Tap>> Footprints(int from, int to)
{
    std::vector<std::vector<Tap>> taps(static_cast<size_t>(to));
    const double ratio = double(from) / double(to);
    for (int i = 0; i < to; ++i) {
        const double begin = i * ratio, end = (i + 1) * ratio;
        for (int j = int(std::floor(begin)); j < int(std::ceil(end)) && j < from; ++j) {
            const double overlap = std::min(end, double(j + 1)) - std::max(begin, double(j));
            if (overlap > 0.0)
                taps[size_t(i)].push_back({j, float(overlap / ratio)});
        }
    }
    return taps;
}

// A level in floats: colour weighted by alpha, colour alone (for where nothing is opaque) and alpha.
constexpr int Channels = 7;
struct Level {
    int width = 0, height = 0;
    std::vector<float> values; // Channels per texel
    float* at(int x, int y) { return &values[(size_t(y) * size_t(width) + size_t(x)) * Channels]; }
};

// Halves a level whose texel (x, y) `read` writes into Channels floats: across the rows, then down
// the columns, one row of the first pass at a time, so that neither the first level (read from its
// bytes) nor a level stretched across is ever held whole; a large cut-out would take gigabytes.
template <class Read>
Level Halved(int width, int height, const Read& read)
{
    Level level{std::max(1, width / 2), std::max(1, height / 2), {}};
    level.values.assign(size_t(level.width) * size_t(level.height) * Channels, 0.0f);
    const auto columns = Footprints(width, level.width);
    const auto rows = Footprints(height, level.height);
    std::vector<float> across(size_t(level.width) * Channels);
    float in[Channels];
    for (int y = 0; y < level.height; ++y)
        for (const Tap& row : rows[size_t(y)]) {
            std::fill(across.begin(), across.end(), 0.0f);
            for (int x = 0; x < level.width; ++x) {
                float* sum = &across[size_t(x) * Channels];
                for (const Tap& column : columns[size_t(x)]) {
                    read(column.source, row.source, in);
                    for (int c = 0; c < Channels; ++c)
                        sum[c] += column.weight * in[c];
                }
            }
            for (int x = 0; x < level.width; ++x) {
                float* out = level.at(x, y);
                for (int c = 0; c < Channels; ++c)
                    out[c] += row.weight * across[size_t(x) * Channels + size_t(c)];
            }
        }
    return level;
}

// The factor for a level's alphas that lets `wanted` of them pass, or as close as ties allow.
float CoverageScale(std::vector<float> alphas, size_t wanted, int passingByte)
{
    if (alphas.empty() || passingByte <= 0 || passingByte > 255)
        return 1.0f;
    // A scaled alpha passes from `lowest` up, where it rounds to the passing byte.
    const float lowest = (float(passingByte) - 0.5f) / 255.0f;
    const auto larger = std::greater<float>();
    if (wanted == 0) {
        const float top = *std::max_element(alphas.begin(), alphas.end());
        return top > 0.0f ? 0.5f * lowest / top : 1.0f;
    }
    wanted = std::min(wanted, alphas.size());
    // The wanted-th largest alpha: texels of the same alpha pass or fail together, so the cut goes
    // below all of them or above all of them, whichever passes a count nearer the wanted one, half-way
    // to the next alpha that differs.
    std::nth_element(alphas.begin(), alphas.begin() + std::ptrdiff_t(wanted - 1), alphas.end(), larger);
    const float value = alphas[wanted - 1];
    size_t above = 0, atLeast = 0;
    float nextAbove = 2.0f, nextBelow = 0.0f;
    for (const float a : alphas) {
        if (a > value)
            ++above, nextAbove = std::min(nextAbove, a);
        else if (a < value)
            nextBelow = std::max(nextBelow, a);
        atLeast += a >= value ? 1 : 0;
    }
    const bool below = atLeast - wanted <= wanted - above;
    const float cut = below ? 0.5f * (value + nextBelow) : 0.5f * (value + nextAbove);
    return cut > 0.0f ? lowest / cut : 1.0f;
}

} // namespace

double PassingShare(const uint8_t* rgba, size_t texels, float threshold)
{
    if (texels == 0)
        return 0.0;
    const int passing = PassingByte(threshold);
    size_t count = 0;
    for (size_t i = 0; i < texels; ++i)
        count += rgba[i * 4 + 3] >= passing ? 1 : 0;
    return double(count) / double(texels);
}

std::vector<MipLevel> CutoutMipLevels(const uint8_t* rgba, int width, int height, float threshold)
{
    std::vector<MipLevel> levels;
    if (width <= 0 || height <= 0 || (width == 1 && height == 1))
        return levels;
    const auto& toLinear = SrgbToLinearTable();
    const auto fromBytes = [&](int x, int y, float* out) {
        const uint8_t* in = rgba + (size_t(y) * size_t(width) + size_t(x)) * 4;
        const float alpha = float(in[3]) / 255.0f;
        for (int c = 0; c < 3; ++c) {
            out[c] = toLinear[in[c]] * alpha;
            out[3 + c] = toLinear[in[c]];
        }
        out[6] = alpha;
    };
    const double coverage = PassingShare(rgba, size_t(width) * size_t(height), threshold);
    const int passingByte = PassingByte(threshold);

    const auto fromLevel = [](const Level& source) {
        return [&source](int x, int y, float* out) {
            const float* in = &source.values[(size_t(y) * size_t(source.width) + size_t(x)) * Channels];
            std::copy(in, in + Channels, out);
        };
    };
    for (Level level = Halved(width, height, fromBytes);; level = Halved(level.width, level.height, fromLevel(level))) {
        const size_t texels = size_t(level.width) * size_t(level.height);
        std::vector<float> alphas(texels);
        for (size_t i = 0; i < texels; ++i)
            alphas[i] = level.values[i * Channels + 6];
        const float scale = CoverageScale(alphas, size_t(std::lround(coverage * double(texels))), passingByte);

        MipLevel& out = levels.emplace_back();
        out.width = level.width;
        out.height = level.height;
        out.rgba.resize(texels * 4);
        for (size_t i = 0; i < texels; ++i) {
            const float* in = &level.values[i * Channels];
            const float alpha = in[6];
            // Where some texel is opaque, its colour alone; the weighted sum is 0 only where none is.
            const bool covered = alpha > 1e-6f;
            for (int c = 0; c < 3; ++c)
                out.rgba[i * 4 + size_t(c)] = LinearToSrgb(covered ? in[c] / alpha : in[3 + c]);
            out.rgba[i * 4 + 3] = ToByte(alpha * scale);
        }
        if (level.width == 1 && level.height == 1)
            return levels;
    }
}
