// The show's island: time to load and build the 512 × 512 terrain with its water mesh, and the
// cost of one height query.
#include "core/ResourceFolder.h"
#include "terrain/Terrain.h"
#include "core/FSUtils.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>
#include <random>
#include <vector>

namespace {

std::atomic<long> allocations{0};

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Processor time: what the work itself costs when other programs share the cores.
double CpuSecondsSince(std::clock_t start) { return double(std::clock() - start) / CLOCKS_PER_SEC; }

} // namespace

// Counted, so the benchmark can show that height queries allocate nothing.
void* operator new(std::size_t bytes)
{
    ++allocations;
    if (void* p = std::malloc(bytes ? bytes : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

int main()
{
    SetResourceFolder(QUENLO_CONTENT_DIR);
    Clock::time_point start = Clock::now();
    const auto terrain = Terrain::LoadFromFile("heightmap4.png", 15.0f, 1000.0f, 200.0f);
    const double load = SecondsSince(start);
    if (!terrain)
        return 1;

    // The build alone, from the decoded heights; the best of a few runs and their median.
    std::vector<double> builds, buildsCpu;
    for (int run = 0; run < 7; ++run) {
        start = Clock::now();
        const std::clock_t cpuStart = std::clock();
        const Terrain copy(terrain->rows, terrain->spacing, terrain->heightScale, terrain->waterHeight, terrain->heights);
        buildsCpu.push_back(CpuSecondsSince(cpuStart));
        builds.push_back(SecondsSince(start));
    }
    std::sort(builds.begin(), builds.end());
    std::sort(buildsCpu.begin(), buildsCpu.end());

    // Height queries over the map and a margin beyond it (off-map points answer too).
    constexpr int queries = 1'000'000;
    std::vector<float> xs(queries), zs(queries);
    std::mt19937 random(12345);
    std::uniform_real_distribution<float> coordinate(-4000.0f, 4000.0f);
    for (int i = 0; i < queries; ++i) {
        xs[size_t(i)] = coordinate(random);
        zs[size_t(i)] = coordinate(random);
    }
    double best = 1e9;
    float sum = 0.0f;
    long queryAllocations = 0;
    for (int run = 0; run < 5; ++run) {
        const long before = allocations;
        start = Clock::now();
        for (int i = 0; i < queries; ++i)
            sum += terrain->heightAt(xs[size_t(i)], zs[size_t(i)]);
        best = std::min(best, SecondsSince(start));
        queryAllocations += allocations - before;
    }

    const auto& water = *terrain->getWaterMesh();
    std::printf("\nterrain 512 x 512: %u vertices, %u indices; water: %u vertices, %u indices\n",
                terrain->getTerrainMesh()->vertexCount, terrain->getTerrainMesh()->indexCount, water.vertexCount,
                water.indexCount);
    std::printf("load (decode + build):        %8.1f ms\n", load * 1e3);
    std::printf("build terrain + water: best   %8.1f ms, median %.1f ms (goal < 250 ms); processor time best %.1f ms\n",
                builds.front() * 1e3, builds[builds.size() / 2] * 1e3, buildsCpu.front() * 1e3);
    std::printf("heightAt:                     %8.2f ns per call over %d random points, %ld allocations (sum %g)\n",
                best * 1e9 / queries, queries, queryAllocations, double(sum));
    return 0;
}
