// The island: a ring of land around a deep caldera bay with a breached volcano at its heart,
// mountains in the south-west, a mesa for the stone figures in the north-west, sandy sounds where
// the duck swims and the camera flies low, and open sea all round.
#include "Island.h"
#include "IslandShape.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace assetgen {

namespace {

using namespace island;

constexpr int N = kSize;
constexpr double kPi = 3.141592653589793;

struct Grid {
    std::vector<float> v = std::vector<float>(size_t(N) * size_t(N), 0.0f);
    float& operator()(int c, int r) { return v[size_t(r) * N + size_t(c)]; }
    float operator()(int c, int r) const { return v[size_t(r) * N + size_t(c)]; }
};

double WorldOf(int index) { return double(index - N / 2) * kSpacing; }

double Smoothstep(double a, double b, double x)
{
    const double t = std::clamp((x - a) / (b - a), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

double Mix(double a, double b, double t) { return a + (b - a) * t; }

// Polynomial smooth minimum: never above min(a, b), so an upper limit stays a limit.
double SmoothMin(double a, double b, double k)
{
    const double h = std::max(k - std::abs(a - b), 0.0) / k;
    return std::min(a, b) - h * h * k * 0.25;
}
double SmoothMax(double a, double b, double k) { return -SmoothMin(-a, -b, k); }

// ---- distances ------------------------------------------------------------------------------

// Squared distance transform of one line: the lower envelope of parabolas rooted at the samples.
// "Far" is a large finite value, so that lines without any feature stay far without special cases.
constexpr double kFar = 1.0e10;

void DistanceLine(const double* f, int n, double* out, std::vector<int>& v, std::vector<double>& z)
{
    int k = 0;
    v[0] = 0;
    z[0] = -std::numeric_limits<double>::infinity();
    z[1] = std::numeric_limits<double>::infinity();
    auto meet = [&](int q, int p) { return ((f[q] + double(q) * q) - (f[p] + double(p) * p)) / double(2 * q - 2 * p); };
    for (int q = 1; q < n; ++q) {
        double s = meet(q, v[k]);
        while (s <= z[k]) {
            --k;
            s = meet(q, v[k]);
        }
        ++k;
        v[k] = q;
        z[k] = s;
        z[k + 1] = std::numeric_limits<double>::infinity();
    }
    k = 0;
    for (int q = 0; q < n; ++q) {
        while (z[k + 1] < double(q))
            ++k;
        out[q] = double(q - v[k]) * double(q - v[k]) + f[v[k]];
    }
}

// Euclidean distance (in samples) from every sample to the nearest sample where `inside` is set.
Grid DistanceTo(const std::vector<uint8_t>& inside)
{
    std::vector<double> all(size_t(N) * N), line(N), out(N), zs(N + 1);
    std::vector<int> vs(N);
    for (int r = 0; r < N; ++r) {
        for (int c = 0; c < N; ++c)
            line[c] = inside[size_t(r) * N + size_t(c)] ? 0.0 : kFar;
        DistanceLine(line.data(), N, out.data(), vs, zs);
        std::copy(out.begin(), out.end(), all.begin() + ptrdiff_t(r) * N);
    }
    Grid d;
    for (int c = 0; c < N; ++c) {
        for (int r = 0; r < N; ++r)
            line[r] = all[size_t(r) * N + size_t(c)];
        DistanceLine(line.data(), N, out.data(), vs, zs);
        for (int r = 0; r < N; ++r)
            d(c, r) = float(std::sqrt(std::min(out[r], kFar)));
    }
    return d;
}

void Blur(Grid& g, int radius)
{
    // Separable box blur run twice: close enough to a Gaussian and cheap.
    for (int pass = 0; pass < 2; ++pass) {
        Grid tmp;
        for (int r = 0; r < N; ++r)
            for (int c = 0; c < N; ++c) {
                double sum = 0.0;
                for (int k = -radius; k <= radius; ++k)
                    sum += g(std::clamp(c + k, 0, N - 1), r);
                tmp(c, r) = float(sum / (2 * radius + 1));
            }
        for (int r = 0; r < N; ++r)
            for (int c = 0; c < N; ++c) {
                double sum = 0.0;
                for (int k = -radius; k <= radius; ++k)
                    sum += tmp(c, std::clamp(r + k, 0, N - 1));
                g(c, r) = float(sum / (2 * radius + 1));
            }
    }
}

// ---- upper limits along the paths -----------------------------------------------------------

constexpr float kNoLimit = 1.0e9f;

// Sets the limit on every sample within reach of the cell corners around (x, z), so that the
// terrain's interpolated height at that point cannot exceed it.
void LimitAround(Grid& limit, double x, double z, float value)
{
    const double gx = x / kSpacing + N / 2, gz = z / kSpacing + N / 2;
    const int c0 = int(std::floor(gx)), r0 = int(std::floor(gz));
    for (int r = r0 - 1; r <= r0 + 2; ++r)
        for (int c = c0 - 1; c <= c0 + 2; ++c) {
            if (r < 0 || c < 0 || r >= N || c >= N)
                continue;
            if (std::hypot(c - gx, r - gz) <= 1.5)
                limit(c, r) = std::min(limit(c, r), value);
        }
}

// Spreads limits outwards as cones whose slope (height per world unit) varies over the map, by a
// two-pass chamfer sweep; run twice so varying slopes settle.
void SpreadLimit(Grid& limit, const Grid& slope)
{
    struct Step {
        int dc, dr;
        double length;
    };
    const Step forward[] = {{-1, 0, 1.0},          {-1, -1, std::sqrt(2.0)}, {0, -1, 1.0},
                            {1, -1, std::sqrt(2.0)}, {-2, -1, std::sqrt(5.0)}, {-1, -2, std::sqrt(5.0)},
                            {1, -2, std::sqrt(5.0)}, {2, -1, std::sqrt(5.0)}};
    auto relax = [&](int c, int r, int sign) {
        float best = limit(c, r);
        for (const Step& s : forward) {
            const int qc = c + sign * s.dc, qr = r + sign * s.dr;
            if (qc < 0 || qr < 0 || qc >= N || qr >= N)
                continue;
            best = std::min(best, limit(qc, qr) + float(slope(c, r) * s.length * kSpacing));
        }
        limit(c, r) = best;
    };
    for (int round = 0; round < 2; ++round) {
        for (int r = 0; r < N; ++r)
            for (int c = 0; c < N; ++c)
                relax(c, r, 1);
        for (int r = N - 1; r >= 0; --r)
            for (int c = N - 1; c >= 0; --c)
                relax(c, r, -1);
    }
}

// ---- the shapes -----------------------------------------------------------------------------

// Distances (world units) from the duck's path and from the stretches the camera flies low over.
struct PathDistances {
    Grid duck, flight, lowFlight, underwater;
};

PathDistances DistancesToPaths()
{
    std::vector<uint8_t> duck(size_t(N) * N), all(size_t(N) * N), low(size_t(N) * N), dive(size_t(N) * N);
    auto mark = [](std::vector<uint8_t>& cells, double x, double z) {
        const int c = int(std::lround(x / kSpacing)) + N / 2, r = int(std::lround(z / kSpacing)) + N / 2;
        if (c >= 0 && r >= 0 && c < N && r < N)
            cells[size_t(r) * N + size_t(c)] = 1;
    };
    for (const PathPoint& p : SampleDuck(0.01))
        mark(duck, p.x, p.z);
    for (const PathPoint& p : SampleFlight(0.01)) {
        mark(all, p.x, p.z);
        if (p.y < 490.0f)
            mark(low, p.x, p.z);
        if (p.y < kWaterHeight)
            mark(dive, p.x, p.z);
    }
    PathDistances d{DistanceTo(duck), DistanceTo(all), DistanceTo(low), DistanceTo(dive)};
    for (auto* g : {&d.duck, &d.flight, &d.lowFlight, &d.underwater})
        for (float& v : g->v)
            v *= kSpacing;
    return d;
}

double SegmentDistance(double x, double z, double ax, double az, double bx, double bz)
{
    const double dx = bx - ax, dz = bz - az;
    const double t = std::clamp(((x - ax) * dx + (z - az) * dz) / (dx * dx + dz * dz), 0.0, 1.0);
    return std::hypot(x - ax - t * dx, z - az - t * dz);
}

// Land wherever nothing asks for water: the border, the duck's sounds, the volcano's bay, the
// strait where the camera leaves, and coasts along the low flight.
double LandPotential(double x, double z, double toDuck, double toLowFlight)
{
    const double wobble = 140.0 * Fbm2(x / 700.0, z / 700.0, 14, 3);
    double p = 0.65 + 0.3 * Fbm2(x / 1300.0, z / 1300.0, 13, 4);
    // A rounded outline with broad headlands and bights.
    const double rounded = std::cbrt(std::pow(std::abs(x), 3.0) + std::pow(std::abs(z), 3.0));
    const double outline = 450.0 * Fbm2(x / 2500.0 + 3.7, z / 2500.0 + 1.9, 15, 3);
    p -= 1.6 * (1.0 - Smoothstep(450.0, 1000.0, kSpacing * (N / 2) - rounded + outline + wobble));
    p -= 1.4 * (1.0 - Smoothstep(120.0, 380.0, toDuck + wobble));
    p -= 0.9 * (1.0 - Smoothstep(0.0, 220.0, toLowFlight + wobble));
    p -= 1.6 * (1.0 - Smoothstep(600.0, 950.0, std::hypot(x - kVolcanoX, z - kVolcanoZ) + wobble));
    // The strait to the north-east, through which the camera leaves the bay and looks back.
    p -= 1.4 * (1.0 - Smoothstep(500.0, 900.0, SegmentDistance(x, z, 700, 700, 3000, 3000) + 2.0 * wobble));
    return p;
}

// Height of the ground by its distance from the coast (positive inland, world units): deep floor,
// a steep drop-off, a wide shallow shelf just under the surface, a narrow beach, then lowland.
// Gentle ground is roughened into hummocks and ripples, which keeps the 8-bit steps from
// lining up as terraces along the coast.
double CoastProfile(double s, double x, double z)
{
    const double shelf = 420.0 + 130.0 * Fbm2(x / 1300.0, z / 1300.0, 22, 3);
    const double floorDepth = 30.0 + 28.0 * Fbm2(x / 1800.0, z / 1800.0, 21, 3);
    const double deep = Mix(floorDepth, 186.0, Smoothstep(-shelf - 550.0, -shelf, s));
    if (s < -shelf - 120.0)
        return deep;
    const double ripples = 4.0 * Fbm2(x / 150.0, z / 150.0, 23, 2) + 2.0 * Noise2(x / 55.0, z / 55.0, 24);
    if (s < 0.0) {
        const double flat = SmoothMin(Mix(186.0, 199.0, (s + shelf) / shelf) + ripples, 199.5, 4.0);
        return Mix(deep, flat, Smoothstep(-shelf - 120.0, -shelf, s));
    }
    if (s < 45.0)
        return Mix(200.5, 214.0, s / 45.0) + ripples * Smoothstep(0.0, 45.0, s) * 0.5;
    const double hummocks = 5.0 * Fbm2(x / 200.0, z / 200.0, 25, 2) + 2.5 * Noise2(x / 70.0, z / 70.0, 26);
    const double t = std::min(1.0, (s - 45.0) / 300.0);
    return Mix(214.0, 229.0, t * (2.0 - t)) + (0.5 * ripples + hummocks) * Smoothstep(45.0, 120.0, s);
}

// Ridged noise for mountains: sharp crests, rounded valleys.
double Ridged(double x, double z, uint32_t seed)
{
    double sum = 0.0, amplitude = 1.0, norm = 0.0, weight = 1.0;
    for (int i = 0; i < 5; ++i) {
        double r = 1.0 - std::abs(Noise2(x, z, seed + uint32_t(i) * 31u));
        r *= r * weight;
        weight = std::clamp(r * 1.6, 0.0, 1.0);
        sum += r * amplitude;
        norm += amplitude;
        amplitude *= 0.5;
        x *= 2.03;
        z *= 2.03;
    }
    return sum / norm;
}

struct Hill {
    double x, z, radius, height;
};
const Hill kHills[] = {
    {-1800, -2400, 1100, 950}, // the south-western range
    {-1000, -1900, 500, 450},  // its northern spur, seen from the cove
    {300, -2500, 800, 500},
    {2750, -1100, 900, 560},
    {2600, 700, 700, 420},
    {-300, 2550, 900, 540},
    {-1600, 2350, 600, 320},
};

double HillHeight(double x, double z)
{
    double amplitude = 120.0; // rolling downs wherever no range rises
    for (const Hill& h : kHills) {
        const double d = std::hypot(x - h.x, z - h.z) / h.radius;
        amplitude = std::max(amplitude, h.height * std::exp(-2.0 * d * d));
    }
    const double wx = x + 350.0 * Fbm2(x / 1600.0, z / 1600.0, 33, 3);
    const double wz = z + 350.0 * Fbm2(x / 1600.0 + 5.1, z / 1600.0 - 2.7, 34, 3);
    const double rolling = 0.5 + 0.5 * Fbm2(wx / 1000.0, wz / 1000.0, 31, 5);
    const double ridges = Ridged(wx / 1300.0, wz / 1300.0, 32);
    return amplitude * (0.45 * rolling + 0.7 * ridges);
}

// The volcano: crater floor at the particle source, a high rounded rim, a breach opening east into
// the bay and steep gullied flanks.
double Volcano(double x, double z)
{
    const double dx = x - kVolcanoX, dz = z - kVolcanoZ;
    const double r = std::hypot(dx, dz);
    const double theta = std::atan2(dz, dx);
    const double around = theta / (2.0 * kPi) + 0.5; // 0 ... 1
    const double rimRadius = 175.0 + 20.0 * Noise2(around * 6.0, 0.5, 41, 6);
    const double rimHeight = 595.0 - 30.0 * std::cos(theta) + 30.0 * Noise2(around * 5.0, 1.5, 42, 5);
    const double floorHeight = 487.0;
    // Crater wall rising outwards and outer flank rising inwards; their smooth minimum is the rim.
    const double wall = floorHeight + (rimHeight - floorHeight) * std::pow(std::max(0.0, r - 50.0) / (rimRadius - 50.0), 1.6);
    const double east = 0.5 + 0.5 * std::cos(theta);
    const double width = Mix(470.0, 370.0, east); // steeper towards the bay in the east
    const double t = std::max(-1.0, (r - rimRadius) / width);
    // Narrow gullies run down the flanks between broad ribs.
    const double rib = 1.0 - std::abs(Noise2(around * 26.0, r / 260.0, 43, 26));
    const double gullies = 1.0 - 0.16 * rib * rib * rib * Smoothstep(0.0, 80.0, r - rimRadius);
    // Below its foot the flank keeps falling, so it never lifts the bay floor around it.
    const double flank = t < 0.0 ? rimHeight * (1.0 - 1.5 * t)
                         : t < 1.0 ? rimHeight * std::pow(1.0 - t, 1.5) * gullies
                                   : -300.0 * (t - 1.0);
    double h = SmoothMin(wall, flank, 45.0);
    // The breach: the crater floor runs out through the eastern rim and falls into the bay.
    const double breach = Smoothstep(std::cos(50.0 * kPi / 180.0), std::cos(22.0 * kPi / 180.0), std::cos(theta));
    if (breach > 0.0) {
        const double gorge = floorHeight - std::max(0.0, r - 70.0) * 1.05;
        h = Mix(h, SmoothMin(h, gorge, 30.0), breach);
    }
    return h;
}

constexpr double kMesaHeight = 342.0;

// The mesa of the stone figures: flat top, cliffs around.
double Mesa(double x, double z)
{
    const double r = std::hypot(x - kRingX, z - kRingZ);
    const double edge = 380.0 + 30.0 * Noise2((x - kRingX) / 250.0, (z - kRingZ) / 250.0, 51);
    if (r < edge)
        return kMesaHeight + 2.0 * Fbm2(x / 200.0, z / 200.0, 52, 2);
    return kMesaHeight - (r - edge) * 0.75;
}

// ---- assembling ---------------------------------------------------------------------------

Grid IslandHeights(const PathDistances& paths)
{
    // Land and water, then distance from the coast.
    std::vector<uint8_t> land(size_t(N) * N), water(size_t(N) * N);
    for (int r = 0; r < N; ++r)
        for (int c = 0; c < N; ++c) {
            const bool isLand = LandPotential(WorldOf(c), WorldOf(r), paths.duck(c, r), paths.lowFlight(c, r)) > 0.0;
            land[size_t(r) * N + size_t(c)] = isLand;
            water[size_t(r) * N + size_t(c)] = !isLand;
        }
    const Grid toWater = DistanceTo(water), toLand = DistanceTo(land);
    Grid coast;
    for (int r = 0; r < N; ++r)
        for (int c = 0; c < N; ++c)
            coast(c, r) = float((toWater(c, r) > 0.0f ? toWater(c, r) - 0.5f : -(toLand(c, r) - 0.5f)) * kSpacing);
    Blur(coast, 2);

    // Hills rise away from the coast and away from where the camera skims by; softened a little so
    // that no crest ends in a single-sample spike.
    Grid hills;
    for (int r = 0; r < N; ++r)
        for (int c = 0; c < N; ++c) {
            const double inland = Smoothstep(30.0, 650.0, coast(c, r)) * Smoothstep(100.0, 700.0, paths.lowFlight(c, r));
            if (inland > 0.0)
                hills(c, r) = float(HillHeight(WorldOf(c), WorldOf(r)) * inland);
        }
    Blur(hills, 1);

    Grid h;
    for (int r = 0; r < N; ++r)
        for (int c = 0; c < N; ++c) {
            const double x = WorldOf(c), z = WorldOf(r), s = coast(c, r);
            double height = CoastProfile(s, x, z) + hills(c, r);
            // A wide channel of darker water along the duck's way through the lagoons.
            const double toDuck = paths.duck(c, r) + 60.0 * Fbm2(x / 400.0, z / 400.0, 29, 3);
            const double channel = 122.0 + 80.0 * Smoothstep(60.0, 420.0, toDuck) + 0.6 * std::max(0.0, toDuck - 420.0);
            height = SmoothMin(height, channel, 30.0);
            // Open ocean beyond the coasts.
            const double rounded = std::cbrt(std::pow(std::abs(x), 3.0) + std::pow(std::abs(z), 3.0));
            const double toBorder = kSpacing * (N / 2) - std::max({std::abs(x), std::abs(z), rounded - 250.0});
            const double ocean = 30.0 + 160.0 * Smoothstep(120.0, 480.0, toBorder) + std::max(0.0, toBorder - 480.0);
            height = SmoothMin(height, ocean, 40.0);
            // The bay deepens into a wide basin where the camera dives.
            const double toDive = paths.underwater(c, r) + 80.0 * Fbm2(x / 500.0, z / 500.0, 27, 3);
            const double basin = 7.0 + 5.0 * Fbm2(x / 120.0, z / 120.0, 28, 2) + 250.0 * Smoothstep(120.0, 900.0, toDive) +
                                 std::max(0.0, toDive - 900.0);
            height = SmoothMin(height, basin, 50.0);
            // Both shapes have fallen to the sea floor well within these distances.
            if (std::hypot(x - kVolcanoX, z - kVolcanoZ) < 900.0)
                height = SmoothMax(height, Volcano(x, z), 60.0);
            if (std::hypot(x - kRingX, z - kRingZ) < 1000.0)
                height = SmoothMax(height, Mesa(x, z), 30.0);
            h(c, r) = float(height);
        }
    return h;
}

struct Limits {
    Grid flight, duck, edge;
};

Limits PathLimits(const PathDistances& paths)
{
    Limits limits;
    std::fill(limits.flight.v.begin(), limits.flight.v.end(), kNoLimit);
    std::fill(limits.duck.v.begin(), limits.duck.v.end(), kNoLimit);
    std::fill(limits.edge.v.begin(), limits.edge.v.end(), kNoLimit);
    for (const PathPoint& p : SampleFlight(0.01)) {
        // Clear of the ground by 15, and where the camera skims low, no palm beneath it.
        const float clearance = p.y - 15.0f;
        const float palmFree = std::max(kWaterHeight + 20.0f, p.y - 270.0f);
        LimitAround(limits.flight, p.x, p.z, std::min(clearance, palmFree) - 2.0f);
    }
    for (const PathPoint& p : SampleDuck(0.01))
        LimitAround(limits.duck, p.x, p.z, 138.0f);
    const int border = int(std::ceil(320.0 / kSpacing));
    for (int r = 0; r < N; ++r)
        for (int c = 0; c < N; ++c)
            if (std::min({c, r, N - 1 - c, N - 1 - r}) <= border)
                limits.edge(c, r) = 135.0f;

    // Slopes of the limits: steep around the volcano and the mesa, whose shapes already fit.
    Grid slope;
    for (int r = 0; r < N; ++r)
        for (int c = 0; c < N; ++c) {
            const double x = WorldOf(c), z = WorldOf(r);
            const double nearFeature = std::max(1.0 - Smoothstep(500.0, 900.0, std::hypot(x - kVolcanoX, z - kVolcanoZ)),
                                                1.0 - Smoothstep(600.0, 900.0, std::hypot(x - kRingX, z - kRingZ)));
            const double rough = 0.6 + 0.25 * Fbm2(x / 700.0, z / 700.0, 61, 3);
            slope(c, r) = float(Mix(rough, 1.4, nearFeature));
        }
    SpreadLimit(limits.flight, slope);
    for (int r = 0; r < N; ++r)
        for (int c = 0; c < N; ++c) {
            const double x = WorldOf(c), z = WorldOf(r);
            const double nearVolcano = 1.0 - Smoothstep(600.0, 900.0, std::hypot(x - kVolcanoX, z - kVolcanoZ));
            slope(c, r) = float(Mix(0.35 + 0.15 * Fbm2(x / 600.0, z / 600.0, 62, 3), 1.4, nearVolcano));
        }
    SpreadLimit(limits.duck, slope);
    for (auto& s : slope.v)
        s = 0.8f;
    SpreadLimit(limits.edge, slope);
    // Away from the paths the limits steepen, so that a gentle cone never shaves a distant peak.
    for (size_t i = 0; i < limits.flight.v.size(); ++i) {
        limits.flight.v[i] += std::max(0.0f, paths.flight.v[i] - 350.0f);
        limits.duck.v[i] += std::max(0.0f, paths.duck.v[i] - 300.0f);
    }
    return limits;
}

} // namespace

Image MakeIslandHeightmap()
{
    const PathDistances paths = DistancesToPaths();
    Grid h = IslandHeights(paths);
    const Limits limits = PathLimits(paths);
    for (size_t i = 0; i < h.v.size(); ++i) {
        double height = h.v[i];
        height = SmoothMin(height, limits.flight.v[i], 40.0);
        height = SmoothMin(height, limits.duck.v[i], 40.0);
        height = SmoothMin(height, limits.edge.v[i], 40.0);
        h.v[i] = float(height);
    }
    Image image(N, N, 1);
    for (size_t i = 0; i < h.v.size(); ++i) {
        const double limit = std::min({limits.flight.v[i], limits.duck.v[i], limits.edge.v[i]});
        double grey = std::round(h.v[i] * 256.0 / kHeightScale);
        grey = std::min(grey, std::floor(limit * 256.0 / kHeightScale));
        image.pixels[i] = uint8_t(std::clamp(grey, 0.0, 255.0));
    }
    return image;
}

std::vector<Job> IslandJobs()
{
    return {{"island/heightmap", [](const Context& context) {
                 const Image heightmap = MakeIslandHeightmap();
                 WriteImage(context.resources / "textures" / "heightmap4.png", heightmap);
                 WriteImage(context.preview / "island-preview.png", MakeIslandPreview(heightmap));
             }}};
}

} // namespace assetgen
