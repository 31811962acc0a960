/*
 * Renders the pitched voices, drums and transition effects by adding them into the caller's
 * buffer. Each function converts its times to frames, sets up local oscillators, filters and
 * envelopes, and runs one loop over the samples. Nothing is kept between calls. Voices with noise
 * or random phases draw them from an Rng seeded by the caller, so adding, dropping or reordering a
 * draw changes the sound for the same seed.
 */
#include "SynthVoices.h"

#include <algorithm>

namespace assetgen::synth {

namespace {

// Raised-cosine attack and release; the release may start before the attack has finished.
float Envelope(size_t i, size_t attack, size_t held, size_t release)
{
    // With an attack of 0 the first branch is never taken, so nothing is divided by zero.
    double e = i < attack ? 0.5 - 0.5 * std::cos(kPi * double(i) / double(attack)) : 1.0;
    // The release multiplies whatever the attack has reached, so there is no jump. With an attack
    // of 100 and held of 50, the level is 0.5 when the release begins.
    if (i >= held)
        e *= 0.5 + 0.5 * std::cos(kPi * std::min(1.0, double(i - held) / double(std::max<size_t>(release, 1))));
    return float(e);
}

// Multiplier that makes a value fall by 1/e over `seconds` when applied once per sample.
double DecayStep(double seconds) { return std::exp(-1.0 / (seconds * kRate)); }

} // namespace

// Stacks detuned saws across the stereo field and filters each side separately. Rendering stops at
// the end of the buffer, so a late pad is cut short.
void RenderPad(Stereo& out, const PadParams& p, uint64_t seed)
{
    Rng rng(seed);
    const double frequency = MidiHz(p.note);
    const int n = std::max(1, p.saws);
    struct Osc {
        Saw saw;
        double ratio, driftRate, driftPhase;
        float left, right;
    };
    std::vector<Osc> oscs;
    for (int k = 0; k < n; ++k) {
        // Spreads the saws evenly from -1 to 1. Three of them with a detune of 10 and a spread of
        // 0.5 sit at -10, 0 and +10 cents, panned -0.5, 0 and 0.5.
        const double position = n == 1 ? 0.0 : -1.0 + 2.0 * k / (n - 1);
        const double pan = position * p.spread;
        // Braces evaluate from left to right, which fixes the order of the draws: start phase,
        // drift rate, drift phase.
        oscs.push_back({Saw(rng.uniform()), std::exp2(position * p.detune / 1200.0), 0.08 + 0.2 * rng.uniform(),
                        rng.uniform(), PanLeft(pan), PanRight(pan)});
    }
    const size_t start = Frames(p.start), held = Frames(p.length), release = Frames(p.release);
    const size_t attack = std::max<size_t>(1, Frames(p.attack));
    // Saws with unrelated phases add in power, so dividing by the root of their number keeps the
    // loudness about level.
    const float gain = float(p.gain / std::sqrt(double(n)));
    std::vector<double> step(size_t(n), 0.0);
    Svf filterL, filterR;
    for (size_t i = 0; i < held + release && start + i < out.frames(); ++i) {
        const float env = Envelope(i, attack, held, release);
        // Frame 0 passes this test, so the filters and steps are set before their first use.
        if (i % 32 == 0) {
            // Filter and slow pitch drift change every 32 samples: far below audible stepping.
            const double t = p.start + double(i) / kRate;
            const double base = p.cutoff ? p.cutoff(t) : 2000.0;
            // At envelopeCutoff 0 the envelope has no effect, and at 1 the cut-off follows it
            // fully. At 0.5 the filter starts from half the base.
            const double cutoff = base * (1.0 - p.envelopeCutoff + p.envelopeCutoff * env);
            filterL.set(cutoff, p.q);
            filterR.set(cutoff, p.q);
            for (size_t k = 0; k < oscs.size(); ++k) {
                const Osc& o = oscs[k];
                // The drift stays within 0.12 percent, about 2 cents either way.
                step[k] = frequency * o.ratio * (1.0 + 0.0012 * std::sin(kTwoPi * (o.driftPhase + o.driftRate * t)));
            }
        }
        float l = 0.0f, r = 0.0f;
        for (size_t k = 0; k < oscs.size(); ++k) {
            const float s = oscs[k].saw.next(step[k]);
            l += s * oscs[k].left;
            r += s * oscs[k].right;
        }
        out.add(start + i, filterL.lowpass(l) * env * gain, filterR.lowpass(r) * env * gain);
    }
}

// Sums three harmonics, saturates them and darkens the result with two one-pole filters in a row.
// The same signal goes to both sides.
void RenderBass(Stereo& out, const BassParams& p)
{
    const double frequency = MidiHz(p.note);
    const size_t start = Frames(p.start), held = Frames(p.length), release = Frames(p.release);
    const size_t attack = Frames(0.008);
    // Undoes the level change of the saturation: an input of 1 comes out as 1 whatever the drive,
    // which must not be zero.
    const float norm = float(1.0 / std::tanh(p.drive));
    const double sag = DecayStep(3.0);
    OnePole lp1, lp2;
    lp1.set(p.cutoff);
    lp2.set(p.cutoff);
    double phase = 0.0, amp = p.gain;
    for (size_t i = 0; i < held + release && start + i < out.frames(); ++i) {
        float s = FastSin(phase) + 0.25f * FastSin(2.0 * phase) + 0.08f * FastSin(3.0 * phase);
        s = std::tanh(float(p.drive) * s) * norm;
        const float v = lp2.lowpass(lp1.lowpass(s)) * Envelope(i, attack, held, release) * float(amp);
        out.add(start + i, v, v);
        phase += frequency / kRate;
        amp *= sag;
    }
}

// Blends a flute-like sum of sines with two filtered saws and adds breath noise, all under one
// envelope.
void RenderLead(Stereo& out, const LeadParams& p, uint64_t seed)
{
    Rng rng(seed);
    const double frequency = MidiHz(p.note);
    const size_t start = Frames(p.start), held = Frames(p.length), release = Frames(p.release);
    const size_t attack = std::max<size_t>(1, Frames(p.attack));
    const float gl = float(p.gain) * PanLeft(p.pan), gr = float(p.gain) * PanRight(p.pan);
    Saw sawA(rng.uniform()), sawB(rng.uniform());
    Svf tone, breath;
    tone.set(p.cutoff, 0.8);
    // Centres the breath an octave above the note, so the noise takes on its pitch.
    breath.set(std::min(frequency * 2.0, 9000.0), 3.0);
    const double vibratoPhase = rng.uniform();
    double phase = 0.0;
    double ratio = 1.0;
    for (size_t i = 0; i < held + release && start + i < out.frames(); ++i) {
        const double t = double(i) / kRate;
        if (i % 32 == 0) {
            // Vibrato fades in after the attack, as a player's would.
            const double depth = p.vibrato * std::clamp((t - 0.2) / 0.4, 0.0, 1.0);
            ratio = std::exp2(depth * std::sin(kTwoPi * (vibratoPhase + 5.2 * t)) / 12.0);
        }
        const double f = frequency * ratio;
        const float flute = FastSin(phase) + 0.22f * FastSin(2.0 * phase) + 0.07f * FastSin(3.0 * phase);
        float s = float(1.0 - p.saw) * flute;
        // The pair is detuned by about 5 cents each way, which makes it beat slowly.
        if (p.saw > 0.0)
            s += float(p.saw) * 0.7f * tone.lowpass(0.5f * (sawA.next(f * 1.003) + sawB.next(f * 0.997)));
        // The breath starts at 1.4 and settles at 0.6, giving a short chiff at the onset.
        const float puff = 0.6f + 0.8f * float(std::exp(-t / 0.08));
        s += float(p.breath) * puff * breath.bandpass(Noise(rng));
        s *= Envelope(i, attack, held, release);
        out.add(start + i, s * gl, s * gr);
        // Accumulating the phase keeps the wave continuous while the vibrato changes the
        // frequency; computing it from f * t would make jumps.
        phase += f / kRate;
    }
}

// Each drum has its own branch with a fixed length, and the filters and phase declared here are
// shared by the branches. Only Tom and Timpani read the note. Frames past the end of the buffer
// are dropped by Stereo::add.
void RenderHit(Stereo& out, const HitParams& p, uint64_t seed)
{
    Rng rng(seed);
    const size_t start = Frames(p.start);
    const float gl = float(p.gain) * PanLeft(p.pan), gr = float(p.gain) * PanRight(p.pan);
    Svf a, b, c, d;
    double phase = 0.0;
    auto mono = [&](size_t i, float s) { out.add(start + i, s * gl, s * gr); };

    switch (p.drum) {
    case Drum::Kick:
    case Drum::SoftKick: {
        const bool soft = p.drum == Drum::SoftKick;
        a.set(soft ? 2500 : 5000, 0.7);
        const size_t n = Frames(soft ? 0.6 : 0.8);
        for (size_t i = 0; i < n; ++i) {
            const double t = double(i) / kRate;
            // The pitch drops quickly to 50 Hz, from 130 Hz for the hard kick and 105 Hz for the
            // soft one, which gives the thump.
            const double f = soft ? 50.0 + 55.0 * std::exp(-t / 0.04) : 50.0 + 80.0 * std::exp(-t / 0.03);
            phase += f / kRate;
            const double amp = std::min(1.0, t / 0.002) * std::exp(-t / (soft ? 0.22 : 0.32));
            // A few milliseconds of dulled noise stand for the beater, and the soft kick has much
            // less of it.
            const float click = a.lowpass(Noise(rng)) * float(std::exp(-t / 0.003)) * (soft ? 0.08f : 0.3f);
            mono(i, FastSin(phase) * float(amp) + click);
        }
        break;
    }
    case Drum::Snare: {
        a.set(2000, 0.6);
        b.set(6500, 0.7);
        const size_t n = Frames(0.5);
        for (size_t i = 0; i < n; ++i) {
            const double t = double(i) / kRate;
            // The drum skin starts 30 percent sharp, at 247 Hz, and settles at 190 Hz.
            phase += 190.0 * (1.0 + 0.3 * std::exp(-t / 0.01)) / kRate;
            // One noise value feeds both filters, so the rattle and the hiss come from the same
            // source.
            const float w = Noise(rng);
            const float s = 0.5f * FastSin(phase) * float(std::exp(-t / 0.05)) +
                            0.9f * a.bandpass(w) * float(std::exp(-t / 0.14)) +
                            0.3f * b.highpass(w) * float(std::exp(-t / 0.07));
            mono(i, s * float(std::min(1.0, t / 0.001)));
        }
        break;
    }
    case Drum::Brush: {
        a.set(3500, 0.5);
        const size_t n = Frames(0.4);
        for (size_t i = 0; i < n; ++i) {
            const double t = double(i) / kRate;
            // The slow 15 ms rise gives a sweep in place of a struck attack.
            const double env = std::min(1.0, t / 0.015) * std::exp(-t / 0.1);
            mono(i, a.bandpass(Noise(rng)) * float(env));
        }
        break;
    }
    case Drum::HiHat:
    case Drum::OpenHat: {
        a.set(7500, 0.7);
        const double decay = p.drum == Drum::HiHat ? 0.03 : 0.25;
        // Seven time constants bring the level to about -61 dB, so the end is inaudible. That is
        // 0.21 s closed and 1.75 s open.
        const size_t n = Frames(decay * 7.0);
        for (size_t i = 0; i < n; ++i) {
            const double t = double(i) / kRate;
            mono(i, a.highpass(Noise(rng)) * float(std::min(1.0, t / 0.0005) * std::exp(-t / decay)));
        }
        break;
    }
    case Drum::Shaker: {
        a.set(6000, 1.0);
        const size_t n = Frames(0.25);
        for (size_t i = 0; i < n; ++i) {
            const double t = double(i) / kRate;
            // The decay waits until the 12 ms rise is over, so the peak reaches full level.
            const double env = std::min(1.0, t / 0.012) * std::exp(-std::max(0.0, t - 0.012) / 0.045);
            mono(i, a.bandpass(Noise(rng)) * float(env));
        }
        break;
    }
    case Drum::Tom: {
        const double f0 = MidiHz(p.note);
        a.set(1200, 0.7);
        const size_t n = Frames(1.6);
        for (size_t i = 0; i < n; ++i) {
            const double t = double(i) / kRate;
            phase += f0 * (1.0 + 0.4 * std::exp(-t / 0.04)) / kRate;
            // The 1.58 overtone needs the phase to run on unwrapped. Resetting it at whole cycles
            // would make this partial jump, as 1.58 is not an integer.
            const float body = (FastSin(phase) + 0.25f * FastSin(1.58 * phase)) * float(std::exp(-t / 0.4));
            const float mallet = 0.3f * a.lowpass(Noise(rng)) * float(std::exp(-t / 0.015));
            mono(i, (body + mallet) * float(std::min(1.0, t / 0.001)));
        }
        break;
    }
    case Drum::Timpani: {
        // Membrane modes: slightly inharmonic partials that die away faster the higher they are.
        static constexpr double kRatio[4] = {1.0, 1.5, 1.98, 2.44};
        // The three tables are read with the same index, one column per mode.
        static constexpr double kAmp[4] = {1.0, 0.5, 0.25, 0.12};
        static constexpr double kDecay[4] = {1.6, 0.9, 0.6, 0.4};
        const double f0 = MidiHz(p.note);
        double phases[4] = {0, 0, 0, 0};
        a.set(900, 0.7);
        const size_t n = Frames(4.0);
        for (size_t i = 0; i < n; ++i) {
            const double t = double(i) / kRate;
            // All modes share the glide, so the whole drum starts 2 percent sharp and keeps its
            // partials in proportion.
            const double glide = 1.0 + 0.02 * std::exp(-t / 0.08);
            float s = 0.0f;
            for (int m = 0; m < 4; ++m) {
                phases[m] += f0 * kRatio[m] * glide / kRate;
                s += float(kAmp[m] * std::exp(-t / kDecay[m])) * FastSin(phases[m]);
            }
            s += 0.4f * a.lowpass(Noise(rng)) * float(std::exp(-t / 0.012));
            mono(i, s * 0.6f * float(std::min(1.0, t / 0.002)));
        }
        break;
    }
    case Drum::Crash: {
        a.set(5000, 0.7);
        b.set(3300, 4.0);
        c.set(5200, 5.0);
        d.set(8100, 5.0);
        // Copied after the set calls and before any sample, so the right side gets the same tuning
        // with its own empty state.
        Svf a2 = a, b2 = b, c2 = c, d2 = d;
        const size_t n = Frames(5.0);
        for (size_t i = 0; i < n; ++i) {
            const double t = double(i) / kRate;
            // A fast decay carries 60 percent of the level and a slow one the rest, so the burst
            // gives way to a long shimmer.
            const float env = float(std::min(1.0, t / 0.002) * (0.6 * std::exp(-t / 0.25) + 0.4 * std::exp(-t / 1.5)));
            const float wl = Noise(rng), wr = Noise(rng);
            const float l = 0.6f * a.highpass(wl) + 0.5f * b.bandpass(wl) + 0.4f * c.bandpass(wl) + 0.3f * d.bandpass(wl);
            const float r =
                0.6f * a2.highpass(wr) + 0.5f * b2.bandpass(wr) + 0.4f * c2.bandpass(wr) + 0.3f * d2.bandpass(wr);
            // Skips the mono helper and the pan; the width comes from independent noise on each
            // side.
            out.add(start + i, l * env * float(p.gain), r * env * float(p.gain));
        }
        break;
    }
    }
}

// Sweeps a band of noise upwards while it swells, building towards start + length.
void RenderRiser(Stereo& out, double start, double length, double gain, uint64_t seed)
{
    Rng rng(seed);
    const size_t first = Frames(start), n = Frames(length);
    Svf l, r;
    for (size_t i = 0; i < n; ++i) {
        const double x = double(i) / double(n);
        if (i % 32 == 0) {
            // Rises by equal ratios in equal times: 250 Hz at the start, about 1225 Hz halfway and
            // close to 6000 Hz at the end.
            const double cutoff = 250.0 * std::pow(24.0, x);
            l.set(cutoff, 1.5);
            r.set(cutoff * 1.07, 1.5);
        }
        // The last 10 ms ramp down from the loudest point, which would otherwise stop with a
        // click.
        const float amp = float(gain * x * x * std::min(1.0, double(n - i) / (0.01 * kRate)));
        out.add(first + i, l.bandpass(Noise(rng)) * amp, r.bandpass(Noise(rng)) * amp);
    }
}

void RenderSubDrop(Stereo& out, double start, double gain)
{
    const size_t first = Frames(start), n = Frames(2.8);
    double phase = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / kRate;
        // The frequency halves every second from 62 Hz, and adding it up step by step keeps the
        // falling wave smooth.
        phase += 62.0 * std::pow(0.5, t / 1.0) / kRate;
        const float s = FastSin(phase) * float(gain * std::min(1.0, t / 0.01) * std::exp(-t / 0.9));
        out.add(first + i, s, s);
    }
}

void RenderBlip(Stereo& out, const BlipParams& p, bool wrap)
{
    // Seven decay times take the tone to about a thousandth of its level, so no fade is needed at
    // the end.
    const size_t first = Frames(p.start), n = Frames(p.decay * 7.0);
    const float gl = float(p.gain) * PanLeft(p.pan), gr = float(p.gain) * PanRight(p.pan);
    const double ampStep = DecayStep(p.decay);
    double phase = 0.0, amp = 1.0;
    const size_t attack = std::max<size_t>(1, Frames(0.0015));
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / kRate;
        // The pitch climbs in a straight line: with a rise of 0.5 it is 1.5 times the start after
        // one decay time, and it goes on climbing.
        phase += p.frequency * (1.0 + p.rise * t / p.decay) / kRate;
        const float s = FastSin(phase) * float(amp * std::min(1.0, double(i) / double(attack)));
        amp *= ampStep;
        // When wrapping, a blip near the end of a loop rings on at its start; the buffer must not
        // be empty then, as positions are taken modulo its length.
        if (wrap)
            out.addWrapped(first + i, s * gl, s * gr);
        else
            out.add(first + i, s * gl, s * gr);
    }
}

} // namespace assetgen::synth
