/*
 * Turns two keyframe tables into timed path points, answers ground heights from a grey heightmap,
 * and counts the palms and rocks that would land on it. The sampling functions share one spline
 * routine and need no heightmap. For the counts, GridFromGrey builds the grid first, then
 * deterministic point patterns are tested against heightAt. Nothing here keeps state between
 * calls, so the same input gives the same result. Rounding to float and the order of random draws
 * are part of that result.
 */
#include "IslandShape.h"

#include <algorithm>
#include <cmath>

namespace assetgen::island {

namespace {

// Rows are in time order, and row 1 must be at time 0 because Sample measures elapsed time from
// there.
struct Key {
    double time;
    float x, y, z;
};

// Eye points of the flight; rows 0 and 1 are the same start, row 25 repeats the eye of row 23.
const Key kFlight[] = {
    {0, 1930.0f, 380.0f, -1370.0f},
    {0, 1930.0f, 380.0f, -1370.0f},
    {5, 1871.3799f, 414.8862f, -1872.1564f},
    {8, 1323.0396f, 391.1063f, -1946.3462f},
    {14, 1004.1479f, 390.9235f, -109.6924f},
    {18, 129.9791f, 285.0670f, -717.9597f},
    {22, -165.0490f, 298.3522f, -1017.0621f},
    {25, -559.0011f, 343.7990f, -1204.5686f},
    {29, -646.5571f, 313.0996f, -974.8370f},
    {33, -745.0104f, 288.4383f, -640.3085f},
    {37, -2841.3672f, 260.9241f, 144.2904f},
    {41, -2243.3408f, 231.5044f, 626.5001f},
    {44, -1664.8439f, 232.0297f, 1117.7119f},
    {48, -1478.6663f, 384.0486f, 1613.2253f},
    {51, -680.9803f, 780.5169f, 939.8431f},
    {53, -435.4595f, 150.2193f, 624.9935f},
    {55, -300.8446f, 40.0463f, 582.2129f},
    {58, -102.0517f, 67.7617f, 577.9176f},
    {62, 256.1243f, 88.8442f, 586.6080f},
    {65, 481.3328f, 92.5922f, 423.2240f},
    {70, 538.3690f, 96.0460f, -78.1215f},
    {74, 796.9943f, 170.7017f, 349.3483f},
    {78, 1214.9103f, 388.6755f, 852.2216f},
    {85, 1610.7245f, 621.9204f, 1640.0693f},
    {95, 1782.3495f, 647.6854f, 1771.1027f},
    {99, 1610.7245f, 621.9204f, 1640.0693f},
};

// The duck swims 20 below the water level; the first and last rows only shape the ends.
constexpr float kDuckY = kWaterHeight - 20.0f;
// Sample reads the positions of the first and last rows but not their times, so -99 and 99 leave
// the curve unchanged.
const Key kDuck[] = {
    {-99, 2669.8926f, kDuckY, -3695.1575f},
    {0, 2117.8545f, kDuckY, -3063.2068f},
    {7, 1130.4935f, kDuckY, -2287.0674f},
    {14, 725.32043f, kDuckY, -1525.5925f},
    {21, 819.81793f, kDuckY, -506.58078f},
    {28, 620.6007f, kDuckY, 1268.023f},
    {35, -3000.0f, kDuckY, -1500.0f},
    {42, -2100.0f, kDuckY, -40.0f},
    {49, -1300.0f, kDuckY, 240.0f},
    {99, 500.0f, kDuckY, -350.0f},
};

// Uniform Catmull-Rom in single precision, summed in the engine's order.
float CatmullRom(float p0, float p1, float p2, float p3, float t)
{
    // The weights sum to 2, which the final 0.5 undoes. At t = 0 only p1 remains, at t = 1 only
    // p2, so the curve passes through its keys.
    const float t2 = t * t, t3 = t2 * t;
    const float b0 = 2.0f * t2 - t3 - t;
    const float b1 = 3.0f * t3 - 5.0f * t2 + 2.0f;
    const float b2 = 4.0f * t2 - 3.0f * t3 + t;
    const float b3 = t3 - t2;
    // Keep the brackets: float addition depends on order, and regrouping could change the last
    // bits.
    return 0.5f * (((b0 * p0 + b1 * p1) + b2 * p2) + b3 * p3);
}

template <size_t N>
std::vector<PathPoint> Sample(const Key (&keys)[N], double step)
{
    const int last = int(N) - 2; // the curve runs from key 1 to key N - 2
    const double duration = keys[last].time;
    // Rounding guards against a quotient just below a whole number, which truncation would cut by
    // one sample.
    const int count = int(std::lround(duration / step));
    std::vector<PathPoint> points;
    points.reserve(size_t(count) + 1);
    int segment = 1;
    for (int k = 0; k <= count; ++k) {
        const double elapsed = std::min(duration, k * step);
        // Time only grows, so the segment never steps back. Stopping at last - 1 keeps segment + 2
        // inside the table; the final sample then has t = 1 and lands on key N - 2.
        while (segment < last - 1 && keys[segment + 1].time <= elapsed)
            ++segment;
        const Key &a = keys[segment - 1], &b = keys[segment], &c = keys[segment + 1], &d = keys[segment + 2];
        const float t = float((elapsed - b.time) / (c.time - b.time));
        points.push_back({elapsed, CatmullRom(a.x, b.x, c.x, d.x, t), CatmullRom(a.y, b.y, c.y, d.y, t),
                          CatmullRom(a.z, b.z, c.z, d.z, t)});
    }
    return points;
}

// One scatter call: five draws per attempt whether or not the point is used.
int Scatter(const HeightGrid& grid, int count, float size, float minHeight, float maxHeight, uint32_t seed)
{
    Rand48 random(seed);
    int placed = 0;
    for (int i = 0; i < count; ++i) {
        // Only the first two draws are used; the other three keep the generator in step for the
        // next attempt.
        float u[5];
        for (float& value : u)
            value = random.unit();
        const float x = float(double(u[0]) * size - size / 2.0);
        const float z = float(double(u[1]) * size - size / 2.0);
        const float h = grid.heightAt(x, z);
        // Both bounds are strict, and an off-map height of -1 fails these minimums.
        placed += minHeight < h && h < maxHeight;
    }
    return placed;
}

} // namespace

float HeightGrid::heightAt(float x, float z) const
{
    const float half = float(size / 2) * kSpacing;
    const float gz = (half + z) / kSpacing, gx = (half + x) / kSpacing;
    int r = int(gz), c = int(gx);
    if (r < 0 || c < 0 || gz > float(size - 1) || gx > float(size - 1))
        return -1.0f;
    // On the far edge, gz = 511 gives r = 511; moving back to 510 makes fz = 1 and keeps r + 1 in
    // range.
    r = std::min(r, size - 2);
    c = std::min(c, size - 2);
    const float fz = gz - float(r), fx = gx - float(c);
    const float u = heights[size_t(r) * size_t(size) + size_t(c)];
    const float v = heights[size_t(r) * size_t(size) + size_t(c) + 1];
    const float w = heights[size_t(r + 1) * size_t(size) + size_t(c)];
    const float t = heights[size_t(r + 1) * size_t(size) + size_t(c) + 1];
    // Each cell is two flat triangles split along the v-w diagonal. With t = 1, the other corners
    // 0 and fx = fz = 0.5 the answer is 0, where bilinear blending would give 0.25.
    const float h = fx + fz <= 1.0f ? u + (v - u) * fx + (w - u) * fz : t + (w - t) * (1.0f - fx) + (v - t) * (1.0f - fz);
    return kHeightScale * h;
}

HeightGrid GridFromGrey(const uint8_t* grey, int size)
{
    HeightGrid grid{size, std::vector<float>(size_t(size) * size_t(size))};
    // Reads size * size bytes. One grey step is 1000 / 256, about 3.9 world units: grey 51 is just
    // under water at 199.2, 52 above it at 203.1.
    for (size_t i = 0; i < grid.heights.size(); ++i)
        grid.heights[i] = float(grey[i]) / 256.0f;
    return grid;
}

float Rand48::unit()
{
    for (;;) {
        // The largest 31-bit draws round up to 1.0f. Redrawing uses up another number and shifts
        // all later ones.
        const float value = float(double(next()) * (1.0 / 2147483648.0));
        if (value < 1.0f)
            return value;
    }
}

// Mirrors the digits of n behind the point: 5 in base 3 is 12, giving 2/3 + 1/9 = 0.778. The base
// must be at least 2, or n never shrinks to 0.
float Halton(uint32_t n, uint32_t base)
{
    float r = 0.0f, f = 1.0f / float(base);
    while (n > 0) {
        r += float(n % base) * f;
        n /= base;
        f /= float(base);
    }
    return r;
}

std::vector<PathPoint> SampleFlight(double step) { return Sample(kFlight, step); }
std::vector<PathPoint> SampleDuck(double step) { return Sample(kDuck, step); }
double FlightKeyTime(int row) { return kFlight[row].time; }
double DuckKeyTime(int row) { return kDuck[row].time; }

std::vector<TreePoint> TreeCandidates()
{
    std::vector<TreePoint> points;
    for (uint32_t i = 0; i < 2000; ++i) {
        const float x = Halton(i, 5) * 7000.0f - 3500.0f;
        const float z = Halton(i, 3) * 7000.0f - 3500.0f;
        // Point 5 falls at about x = -3220, z = 1944 and is dropped; point 1 at x = -2100, z =
        // -1167 stays.
        if (!(x < -1900.0f && z > 200.0f))
            points.push_back({x, z});
    }
    return points;
}

int CountTrees(const HeightGrid& grid)
{
    int planted = 0;
    for (const TreePoint& p : TreeCandidates())
        planted += grid.heightAt(p.x, p.z) > kWaterHeight + 20.0f;
    return planted;
}

int CountRocks(const HeightGrid& grid)
{
    // Each call seeds its own generator, so the three counts are independent.
    return Scatter(grid, 600, 7000.0f, 180.0f, 220.0f, 1) + Scatter(grid, 200, 7000.0f, 230.0f, 400.0f, 6) +
           Scatter(grid, 600, 7000.0f, 190.0f, 240.0f, 5);
}

} // namespace assetgen::island
