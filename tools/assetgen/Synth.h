#pragma once
// Small synthesiser toolkit for the generated sounds: buffers, oscillators, filters, envelopes,
// a plucked string, an FM voice, a feedback-delay reverb and the master stage. Everything is
// deterministic (random values come from seeded Rng) and free of shared mutable state, so several
// jobs can render at once.
#include "AssetGen.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace assetgen::synth {

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;

inline size_t Frames(double seconds) { return size_t(std::lround(seconds * kRate)); }
inline double MidiHz(double note) { return 440.0 * std::exp2((note - 69.0) / 12.0); }
inline double DbGain(double db) { return std::pow(10.0, db / 20.0); }
// Equal-power pan, pan in [-1, 1] (left to right).
inline float PanLeft(double pan) { return float(std::cos((pan + 1.0) * kPi / 4.0)); }
inline float PanRight(double pan) { return float(std::sin((pan + 1.0) * kPi / 4.0)); }
// White noise in [-1, 1).
inline float Noise(Rng& rng) { return float(rng.uniform() * 2.0 - 1.0); }

struct Stereo {
    std::vector<float> left, right;

    Stereo() = default;
    explicit Stereo(size_t frames) : left(frames, 0.0f), right(frames, 0.0f) {}
    size_t frames() const { return left.size(); }
    // Adds a sample, ignoring positions past the end (tails of late notes are cut off).
    void add(size_t i, float l, float r)
    {
        if (i < left.size()) {
            left[i] += l;
            right[i] += r;
        }
    }
    // Adds into a loop: positions wrap around, so a tail that runs past the end sounds at the start.
    void addWrapped(size_t i, float l, float r)
    {
        i %= left.size();
        left[i] += l;
        right[i] += r;
    }
    void mix(const Stereo& other, float gain = 1.0f);
};

// Sine by table lookup: std::sin per sample dominates the cost of additive and FM voices.
float FastSin(double phase); // phase in cycles (any real number)

// Band-limited sawtooth (polyBLEP), phase in cycles.
class Saw {
public:
    explicit Saw(double start = 0.0) : phase(start - std::floor(start)) {}
    float next(double frequency);

private:
    double phase;
};

// Trapezoidal state-variable filter: stays stable and quiet while its cut-off moves every sample.
class Svf {
public:
    struct Out {
        float low, band, high;
    };
    void set(double cutoff, double q);
    Out process(float x);
    float lowpass(float x) { return process(x).low; }
    float bandpass(float x) { return process(x).band; }
    float highpass(float x) { return process(x).high; }

private:
    float a1 = 0, a2 = 0, a3 = 0, k = 1;
    float ic1 = 0, ic2 = 0;
};

class OnePole {
public:
    void set(double cutoff) { a = float(1.0 - std::exp(-kTwoPi * cutoff / kRate)); }
    float lowpass(float x) { return state += a * (x - state); }
    float highpass(float x) { return x - lowpass(x); }

private:
    float a = 1, state = 0;
};

// Karplus-Strong string: a burst of shaped noise circulating in a tuned, damped delay loop.
struct PluckParams {
    double note = 60;     // MIDI pitch
    double decay = 2.0;   // seconds to fall by 60 dB
    double length = 3.0;  // rendered seconds (the string is cut after that with a short fade)
    double bright = 0.5;  // 0 soft, 1 bright excitation
    double gain = 0.3;
    double pan = 0.0;
};
void RenderPluck(Stereo& out, size_t start, const PluckParams& p, uint64_t seed, bool wrap = false);

// Two-operator FM voice with a decaying index: electric-piano tines and bells.
struct FmParams {
    double note = 60;
    double ratio = 1.0;       // modulator to carrier frequency
    double index = 2.0;       // modulation index at the attack
    double indexDecay = 0.5;  // seconds for the index to fall by 1/e
    double attack = 0.004;
    double decay = 1.5;       // seconds for the amplitude to fall by 1/e
    double hold = 1.0;        // seconds before the release starts
    double release = 0.3;
    double gain = 0.2;
    double pan = 0.0;
};
void RenderFm(Stereo& out, size_t start, const FmParams& p);

// Stereo reverb: input diffusion, then an eight-line feedback delay network with Hadamard mixing
// and damping in the loop.
class Reverb {
public:
    Reverb(double seconds60, double dampingHz, double size = 1.0, double predelay = 0.02);
    void process(Stereo& buffer, float wet); // replaces buffer by its reverberated (wet only) signal
    // Reverberates a loop so the tail of the end rings on at the start: processes two turns.
    void processLoop(Stereo& buffer, float wet);

private:
    struct Line {
        std::vector<float> data;
        size_t pos = 0;
        float gain = 0;
        OnePole damp;
    };
    struct Allpass {
        std::vector<float> data;
        size_t pos = 0;
    };
    std::vector<Line> lines;
    std::vector<Allpass> diffusersL, diffusersR;
    std::vector<float> preL, preR;
    size_t prePos = 0;
    float step(Allpass& a, float x);
};

// Ping-pong echo with a darkening feedback path; replaces the buffer by its echoes.
void PingPong(Stereo& buffer, double delaySeconds, float feedback, double toneHz);

// Look-ahead peak limiter: the gain falls smoothly over `attack` before a peak that would pass
// `ceiling` and recovers over `release`; no sample exceeds the ceiling afterwards.
void Limit(Stereo& buffer, float ceiling, double attack = 0.005, double release = 0.15);
// Root mean square level of the loudest window (both channels).
float LoudestRms(const Stereo& buffer, double window);
float Peak(const Stereo& buffer);
void Scale(Stereo& buffer, float gain);
// Fades in over the first and out over the last seconds (raised cosine).
void Fade(Stereo& buffer, double inSeconds, double outSeconds);

} // namespace assetgen::synth
