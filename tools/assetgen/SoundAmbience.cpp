#include "SoundAmbience.h"

#include "SynthVoices.h"

#include <algorithm>

namespace assetgen {

namespace {

using namespace synth;

// Noise addressed by sample index: the same index always gives the same value, so a loop's noise
// repeats exactly with the loop.
float IndexNoise(uint64_t index, uint64_t stream)
{
    uint64_t z = index * 0x9E3779B97F4A7C15ull + stream * 0xD1B54A32D192ED03ull + 0x632BE59BD9B4E019ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return float(double(z >> 40) * (2.0 / 16777216.0) - 1.0);
}

// Runs a stateful per-sample process over a loop twice and keeps the second turn: the filters
// then enter the loop in the state they leave it in, so the end joins the start without a click.
template <class Process>
void ProcessLoop(Stereo& buffer, Process process)
{
    for (size_t i = 0; i < buffer.frames(); ++i) {
        float l = buffer.left[i], r = buffer.right[i];
        process(i, l, r);
    }
    for (size_t i = 0; i < buffer.frames(); ++i)
        process(i, buffer.left[i], buffer.right[i]);
}

void Normalise(Stereo& buffer, float peak)
{
    const float current = Peak(buffer);
    if (current > 0.0f)
        Scale(buffer, peak / current);
}

double Smoothstep(double x)
{
    x = std::clamp(x, 0.0, 1.0);
    return x * x * (3.0 - 2.0 * x);
}

} // namespace

Stereo MakeWaves()
{
    constexpr double kLength = 10.0;
    const size_t n = Frames(kLength);
    struct Breaker {
        double time, strength, pan;
    };
    // Three breakers of different size, each running along the beach as it washes out.
    static constexpr Breaker kBreakers[] = {{0.8, 1.0, -0.35}, {4.3, 0.7, 0.3}, {7.2, 0.85, -0.05}};
    constexpr size_t kBlock = 32;
    constexpr size_t kFizzStep = 50; // divides the loop length, so the fizz pattern repeats with it

    Stereo out(n);
    Svf bodyL, bodyR, foamL, foamR;
    OnePole rumbleL, rumbleR, fizzSmooth;
    rumbleL.set(70.0);
    rumbleR.set(70.0);
    fizzSmooth.set(300.0);
    float bodyAmp[2] = {0, 0}, foamAmp[2] = {0, 0}, rumbleAmp = 0;
    ProcessLoop(out, [&](size_t i, float& l, float& r) {
        if (i % kBlock == 0) {
            const double t = double(i) / kRate;
            double approach = 0, crash = 0, wash = 0, swell = 0;
            double body[2] = {0, 0}, foam[2] = {0, 0};
            for (const Breaker& b : kBreakers) {
                double tau = std::fmod(t - b.time + kLength, kLength);
                if (tau > kLength - 2.5)
                    tau -= kLength;
                const double pan = std::clamp(b.pan + 0.12 * std::max(tau, 0.0), -1.0, 1.0);
                const double weight[2] = {PanLeft(pan) * 1.41421356, PanRight(pan) * 1.41421356};
                double a = 0, c = 0, w = 0, f = 0;
                if (tau < 0) {
                    a = std::pow(Smoothstep((tau + 2.5) / 2.5), 2.0);
                } else {
                    c = (1.0 - std::exp(-tau / 0.08)) * std::exp(-tau / 0.7);
                    w = std::exp(-tau / 2.0) * (1.0 - std::exp(-tau / 0.15));
                    f = (1.0 - std::exp(-tau / 0.3)) * std::exp(-tau / 2.4);
                }
                approach += b.strength * a;
                crash += b.strength * c;
                wash += b.strength * w;
                swell += b.strength * (tau < 0 ? a : std::exp(-tau / 3.0));
                for (int ch = 0; ch < 2; ++ch) {
                    body[ch] += b.strength * weight[ch] * (0.4 * a + 1.3 * c + 0.6 * w);
                    foam[ch] += b.strength * weight[ch] * f;
                }
            }
            const double bodyCut = 300.0 + 900.0 * approach + 5000.0 * crash + 1500.0 * wash;
            const double foamCut = 2200.0 + 2600.0 * std::min(1.0, 1.5 * crash + 0.5 * wash);
            bodyL.set(bodyCut, 0.6);
            bodyR.set(bodyCut * 1.05, 0.6);
            foamL.set(foamCut, 0.8);
            foamR.set(foamCut * 0.95, 0.8);
            for (int ch = 0; ch < 2; ++ch) {
                bodyAmp[ch] = float(body[ch]);
                foamAmp[ch] = float(foam[ch]);
            }
            rumbleAmp = float(0.25 + 0.75 * std::min(1.0, swell));
        }
        // Foam crackles: its level jumps at random every millisecond or so.
        const float step = IndexNoise(i / kFizzStep, 7) * 0.5f + 0.5f;
        const float fizz = fizzSmooth.lowpass(0.3f + 2.2f * step * step * step);
        const float rl = rumbleL.lowpass(IndexNoise(i, 1)), rr = rumbleR.lowpass(IndexNoise(i, 2));
        const float bl = bodyL.lowpass(IndexNoise(i, 3)), br = bodyR.lowpass(IndexNoise(i, 4));
        const float fl = foamL.bandpass(IndexNoise(i, 5)), fr = foamR.bandpass(IndexNoise(i, 6));
        l = 1.5f * rumbleAmp * rl + bodyAmp[0] * bl + 0.9f * foamAmp[0] * fizz * fl;
        r = 1.5f * rumbleAmp * rr + bodyAmp[1] * br + 0.9f * foamAmp[1] * fizz * fr;
    });
    Normalise(out, 0.7f);
    return out;
}

Stereo MakeBubbles()
{
    constexpr double kLength = 4.0;
    Stereo out(Frames(kLength));
    Rng rng(0xB0B);
    // Bursts of small bubbles from the diver's breath, and big slow ones on their own.
    for (int burst = 0; burst < 6; ++burst) {
        const double t0 = burst * kLength / 6.0 + rng.uniform(0.0, 0.3);
        const int count = 4 + int(rng.uniform() * 6.0);
        for (int k = 0; k < count; ++k) {
            const double size = rng.uniform(); // 0 small, 1 large
            RenderBlip(out,
                       {.start = t0 + 0.035 * k + rng.uniform(0.0, 0.05), .frequency = 1700.0 - 1200.0 * size,
                        .rise = rng.uniform(0.15, 0.4), .decay = 0.01 + 0.025 * size,
                        .gain = rng.uniform(0.08, 0.16), .pan = rng.uniform(-0.7, 0.7)},
                       true);
        }
    }
    for (int k = 0; k < 12; ++k)
        RenderBlip(out,
                   {.start = rng.uniform(0.0, kLength), .frequency = rng.uniform(250.0, 600.0),
                    .rise = rng.uniform(0.1, 0.3), .decay = rng.uniform(0.035, 0.06), .gain = rng.uniform(0.1, 0.18),
                    .pan = rng.uniform(-0.5, 0.5)},
                   true);
    // The water around them: a resonant body under the blips and a low hush.
    Svf resL, resR;
    resL.set(900.0, 2.0);
    resR.set(1000.0, 2.0);
    Svf hushL, hushR;
    hushL.set(300.0, 0.7);
    hushR.set(300.0, 0.7);
    ProcessLoop(out, [&](size_t i, float& l, float& r) {
        l += 0.3f * resL.bandpass(l) + 0.05f * hushL.lowpass(IndexNoise(i, 11));
        r += 0.3f * resR.bandpass(r) + 0.05f * hushR.lowpass(IndexNoise(i, 12));
    });
    Stereo wet = out;
    Reverb(0.9, 3000.0, 0.6, 0.01).processLoop(wet, 0.35f);
    out.mix(wet);
    Normalise(out, 0.7f);
    return out;
}

namespace {

// One quack: a raspy buzz whose pitch jumps up and sags, shaped by nasal formants that open on
// the "qu" and settle on the "ack".
void RenderQuack(Stereo& out, double start, double length, double pitch, float gain, double pan, uint64_t seed)
{
    Rng rng(seed);
    const size_t first = Frames(start), n = Frames(length);
    struct Formant {
        double from, to, q, level;
    };
    static constexpr Formant kFormants[4] = {
        {700, 1100, 5, 1.0}, {1500, 2100, 7, 0.9}, {2800, 3000, 9, 0.5}, {3900, 4000, 10, 0.25}};
    Svf filters[4];
    OnePole lowCut;
    lowCut.set(450.0);
    Saw source(rng.uniform());
    double phaseWraps = 0, lastPhase = 0, jitter = 1.0;
    int cycle = 0;
    const size_t attack = Frames(0.012), release = Frames(0.045);
    for (size_t i = 0; i < n; ++i) {
        const double x = double(i) / double(n);
        if (i % 16 == 0) {
            const double open = Smoothstep(x / 0.3);
            for (int k = 0; k < 4; ++k)
                filters[k].set(kFormants[k].from + (kFormants[k].to - kFormants[k].from) * open, kFormants[k].q);
        }
        const double f0 = pitch * (255.0 + 85.0 * std::exp(-(x - 0.2) * (x - 0.2) / 0.02) - 45.0 * x);
        float s = source.next(f0 * jitter);
        // Every new glottal cycle: a little pitch jitter, and every other cycle weaker (the rasp).
        phaseWraps += f0 * jitter / kRate;
        if (phaseWraps - lastPhase >= 1.0) {
            lastPhase = std::floor(phaseWraps);
            jitter = 1.0 + 0.05 * (rng.uniform() * 2.0 - 1.0);
            ++cycle;
        }
        s = (cycle % 2 ? 0.45f : 1.0f) * s + 0.15f * Noise(rng);
        float v = 0.0f;
        for (int k = 0; k < 4; ++k)
            v += float(kFormants[k].level / kFormants[k].q) * filters[k].bandpass(s);
        v = lowCut.highpass(v);
        double env = i < attack ? 0.5 - 0.5 * std::cos(kPi * double(i) / double(attack)) : 1.0;
        if (i + release > n)
            env *= 0.5 - 0.5 * std::cos(kPi * double(n - i) / double(release));
        v *= float(env) * gain;
        out.addWrapped(first + i, v * PanLeft(pan), v * PanRight(pan));
    }
}

} // namespace

Stereo MakeQuacks()
{
    constexpr double kLength = 3.0;
    Stereo out(Frames(kLength));
    struct Quack {
        double time, pitch, gain;
    };
    // A falling run of four, a pause, then a pair.
    static constexpr Quack kQuacks[] = {{0.12, 1.0, 1.0},  {0.36, 0.97, 0.95}, {0.58, 0.94, 0.85},
                                        {0.79, 0.9, 0.7},  {1.75, 1.03, 0.9},  {1.98, 0.98, 0.8}};
    Rng rng(0xD0C);
    for (const Quack& q : kQuacks)
        RenderQuack(out, q.time, rng.uniform(0.17, 0.21), q.pitch, float(q.gain), rng.uniform(-0.1, 0.1),
                    rng.next());
    Stereo wet = out;
    Reverb(0.6, 4000.0, 0.5, 0.01).processLoop(wet, 0.2f);
    out.mix(wet);
    Normalise(out, 0.8f);
    return out;
}

Stereo MakeSplash()
{
    constexpr double kLength = 1.5;
    const size_t n = Frames(kLength);
    Stereo out(n);
    Rng rng(0x5A1);
    // The impact: a bright burst and a heavier whoosh of water, with a thump under it.
    Svf burstL, burstR, bodyL, bodyR;
    bodyL.set(900.0, 0.7);
    bodyR.set(950.0, 0.7);
    double phase = 0.0;
    for (size_t i = 0; i < Frames(1.2); ++i) {
        const double t = double(i) / kRate;
        if (i % 32 == 0) {
            const double cutoff = 1500.0 + 7500.0 * std::exp(-t / 0.1);
            burstL.set(cutoff, 0.7);
            burstR.set(cutoff * 1.1, 0.7);
        }
        const float burst = float(std::min(1.0, t / 0.004) * std::exp(-t / 0.09));
        const float body = float(std::min(1.0, t / 0.01) * std::exp(-t / 0.3));
        phase += (40.0 + 45.0 * std::exp(-t / 0.05)) / kRate;
        const float thump = 0.5f * FastSin(phase) * float(std::exp(-t / 0.12));
        out.add(i, 0.9f * burst * burstL.lowpass(Noise(rng)) + 0.6f * body * bodyL.lowpass(Noise(rng)) + thump,
                0.9f * burst * burstR.lowpass(Noise(rng)) + 0.6f * body * bodyR.lowpass(Noise(rng)) + thump);
    }
    // Droplets falling back, thinning out, and bubbles gurgling from the plunge.
    for (int k = 0; k < 45; ++k) {
        const double t = 0.04 + 1.1 * std::pow(rng.uniform(), 2.0);
        RenderBlip(out, {.start = t, .frequency = rng.uniform(1200.0, 4200.0), .rise = 0.5,
                         .decay = rng.uniform(0.006, 0.016), .gain = 0.12 * (1.0 - t / 1.3),
                         .pan = rng.uniform(-0.8, 0.8)});
    }
    for (int k = 0; k < 18; ++k) {
        const double t = rng.uniform(0.08, 0.8);
        RenderBlip(out, {.start = t, .frequency = rng.uniform(300.0, 900.0), .rise = 0.3,
                         .decay = rng.uniform(0.02, 0.05), .gain = 0.2 * (1.0 - t), .pan = rng.uniform(-0.5, 0.5)});
    }
    Stereo wet = out;
    Reverb(0.7, 4000.0, 0.5, 0.01).process(wet, 0.2f);
    out.mix(wet);
    Fade(out, 0.0, 0.25);
    Normalise(out, 0.8f);
    return out;
}

} // namespace assetgen
