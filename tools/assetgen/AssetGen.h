#pragma once
// Shared pieces of the content generator: where files go, the job list, images and their writer,
// a deterministic random source and smooth noise. Everything here is deterministic: the same
// program writes the same bytes on every run and every machine.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace assetgen {

struct Context {
    std::filesystem::path resources; // the resource folder: textures/, models/, sounds/ go below it
    std::filesystem::path preview;   // where previews for people go (build folder)
};

struct Job {
    std::string name;
    std::function<void(const Context&)> run;
    // Jobs of one group make their files together (a track rendered in parts); empty: the job alone.
    std::string group;

    const std::string& groupName() const { return group.empty() ? name : group; }
};

// Every file a job writes is noted under the job's group, so a later run can remake exactly the
// groups whose files went missing. The write functions below note their files themselves.
void BeginJob(const std::string& group);
void NoteOutput(const std::filesystem::path& path);
struct Output {
    std::string group;
    std::filesystem::path path;
};
std::vector<Output> NotedOutputs();

// Each family of content lists its jobs; jobs are independent and run in parallel.
std::vector<Job> IslandJobs();
std::vector<Job> TextureJobs();
std::vector<Job> ModelJobs();
std::vector<Job> SoundJobs();
// The turntable example's own content, a set apart from the show's.
std::vector<Job> TurntableJobs();

// 8-bit image, rows stored bottom row first (the engine loads images with a lower-left origin).
struct Image {
    int width = 0;
    int height = 0;
    int channels = 0; // 1 grey, 3 RGB, 4 RGBA
    std::vector<uint8_t> pixels;

    Image() = default;
    Image(int w, int h, int c) : width(w), height(h), channels(c), pixels(size_t(w) * size_t(h) * size_t(c)) {}
    uint8_t* at(int x, int y) { return &pixels[(size_t(y) * size_t(width) + size_t(x)) * size_t(channels)]; }
    const uint8_t* at(int x, int y) const
    {
        return &pixels[(size_t(y) * size_t(width) + size_t(x)) * size_t(channels)];
    }
};

// Writes PNG or JPEG (by extension) through DevIL, replacing an existing file. Creates the folder.
// Throws std::runtime_error on failure. Safe to call from several jobs at once.
void WriteImage(const std::filesystem::path& path, const Image& image);

// Writes text, creating the folder; throws on failure.
void WriteText(const std::filesystem::path& path, const std::string& text);

// splitmix64: tiny, fast and the same everywhere (std distributions are not).
class Rng {
public:
    explicit Rng(uint64_t seed) : state(seed) {}
    uint64_t next()
    {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double uniform() { return double(next() >> 11) * (1.0 / 9007199254740992.0); } // [0, 1)
    double uniform(double lo, double hi) { return lo + (hi - lo) * uniform(); }

private:
    uint64_t state;
};

// Gradient noise in about [-1, 1], smooth, with integer lattice period `period` when period > 0
// (so tiles wrap seamlessly).
double Noise2(double x, double y, uint32_t seed, int period = 0);
double Noise3(double x, double y, double z, uint32_t seed);
// Sum of octaves, each of double frequency and `gain` times the amplitude; normalised to [-1, 1].
double Fbm2(double x, double y, uint32_t seed, int octaves, double gain = 0.5, int period = 0);
double Fbm3(double x, double y, double z, uint32_t seed, int octaves, double gain = 0.5);

} // namespace assetgen
