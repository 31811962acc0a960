#pragma once
// What the island has to fit: the show's camera flight and duck path, the tree and rock placement,
// and the terrain's own height lookup. The generator carves the island around these; the content
// tests measure the written heightmap against the very same reproductions.
#include <cstdint>
#include <vector>

namespace assetgen::island {

// World placement of the heightmap.
constexpr int kSize = 512;
constexpr float kSpacing = 15.0f;
constexpr float kHeightScale = 1000.0f;
constexpr float kWaterHeight = 200.0f;

// Normalised heights (grey / 256), row-major, row 0 at the smallest z.
struct HeightGrid {
    int size = 0;
    std::vector<float> heights;

    // Ground height at a world point exactly as the terrain answers it (interpolated along the mesh
    // diagonal), or -1 off the map.
    float heightAt(float x, float z) const;
};

HeightGrid GridFromGrey(const uint8_t* grey, int size);

// The 48-bit linear congruential generator the scene placement draws from.
class Rand48 {
public:
    explicit Rand48(uint32_t seed) : state((uint64_t(seed) << 16) | 0x330Eu) {}
    uint32_t next()
    {
        state = (0x5DEECE66Dull * state + 0xBull) & ((1ull << 48) - 1);
        return uint32_t(state >> 17);
    }
    // Uniform float in [0, 1); a draw that rounds up to 1 is drawn again.
    float unit();

private:
    uint64_t state;
};

float Halton(uint32_t n, uint32_t base);

struct PathPoint {
    double time; // seconds after the path's start
    float x, y, z;
};

// The cinematic eye position and the duck's swimming position, sampled every `step` seconds over
// the paths' running time (ends included).
std::vector<PathPoint> SampleFlight(double step);
std::vector<PathPoint> SampleDuck(double step);
// Keyframe times of the flight rows (0 ... 25) and the duck rows (0 ... 9).
double FlightKeyTime(int row);
double DuckKeyTime(int row);

// The palm pattern: 2000 candidate points, minus those in the tree-free rectangle.
struct TreePoint {
    float x, z;
};
std::vector<TreePoint> TreeCandidates();
int CountTrees(const HeightGrid& grid);

// Copies the three rock scatter calls would place.
int CountRocks(const HeightGrid& grid);

// Features of the show.
constexpr float kVolcanoX = 64.39386749267578f, kVolcanoZ = -54.931983947753906f;
constexpr float kRingX = -2500.0f, kRingZ = 1200.0f, kRingRadius = 300.0f;

} // namespace assetgen::island
