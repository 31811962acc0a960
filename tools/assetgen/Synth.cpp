/*
 * Provides the signal processing that the voices and the master stage are built from, on 44.1 kHz
 * float samples. Oscillators and filters handle one sample per call and carry their state in the
 * object, so each signal needs its own instance. The render functions add a voice into a buffer at
 * a frame offset, whereas the reverb, echo, limiter and fades rewrite a whole buffer in place. The
 * sine table is the only shared data and is constant once built.
 */
#include "Synth.h"

#include <algorithm>
#include <array>
#include <deque>

namespace assetgen::synth {

namespace {

constexpr int kSineSize = 4096;

// The extra last entry lets FastSin interpolate from index 4095 to 4096 without wrapping. A
// function-local static is initialised once even when several jobs arrive together.
const std::array<float, kSineSize + 1>& SineTable()
{
    static const auto table = [] {
        std::array<float, kSineSize + 1> t{};
        for (int i = 0; i <= kSineSize; ++i)
            t[size_t(i)] = float(std::sin(kTwoPi * i / kSineSize));
        return t;
    }();
    return table;
}

} // namespace

// Covers the shorter of the two lengths, so a longer source is cut off and never extends this
// buffer.
void Stereo::mix(const Stereo& other, float gain)
{
    const size_t n = std::min(frames(), other.frames());
    for (size_t i = 0; i < n; ++i) {
        left[i] += gain * other.left[i];
        right[i] += gain * other.right[i];
    }
}

float FastSin(double phase)
{
    // Subtracting the floor also wraps negative phases: -0.25 becomes 0.75, index 3072, where the
    // sine is -1.
    const double x = (phase - std::floor(phase)) * kSineSize;
    // A tiny negative phase can round to a full cycle, making x 4096. The clamp then reads the
    // last pair with a fraction of 1 instead of running off the table.
    const int i = std::min(int(x), kSineSize - 1);
    const float f = float(x - i);
    const auto& t = SineTable();
    return t[size_t(i)] + f * (t[size_t(i) + 1] - t[size_t(i)]);
}

// Makes a ramp from -1 to 1 and bends it within one sample on either side of the wrap, which
// softens the jump that would alias. At phase 0 the correction lifts -1 to 0, the middle of the
// jump.
float Saw::next(double frequency)
{
    const double dt = frequency / kRate;
    const double t = phase;
    double v = 2.0 * t - 1.0;
    if (t < dt) {
        const double x = t / dt;
        v -= x + x - x * x - 1.0;
    } else if (t > 1.0 - dt) {
        const double x = (t - 1.0) / dt;
        v -= x * x + x + x + 1.0;
    }
    phase += dt;
    // One subtraction is enough as long as the frequency stays between 0 and kRate.
    if (phase >= 1.0)
        phase -= 1.0;
    return float(v);
}

// Replaces only the coefficients and leaves the integrator state alone, so it can be called in the
// middle of a signal. The value q must not be zero.
void Svf::set(double cutoff, double q)
{
    // The tangent runs to infinity at half the sample rate, so the cut-off is held to 19845 Hz at
    // most.
    cutoff = std::clamp(cutoff, 10.0, kRate * 0.45);
    const double g = std::tan(kPi * cutoff / kRate);
    const double kk = 1.0 / q;
    const double b1 = 1.0 / (1.0 + g * (g + kk));
    a1 = float(b1);
    a2 = float(g * b1);
    a3 = float(g * g * b1);
    k = float(kk);
}

// One step yields all three outputs and advances the state. A caller that wants two of them for
// the same sample must take both from one call, as lowpass followed by highpass would step the
// filter twice.
Svf::Out Svf::process(float x)
{
    const float v3 = x - ic2;
    const float v1 = a1 * ic1 + a2 * v3;
    const float v2 = ic2 + a2 * ic1 + a3 * v3;
    ic1 = 2.0f * v1 - ic1;
    ic2 = 2.0f * v2 - ic2;
    return {v2, v1, x - k * v1 - v2};
}

// Fills a delay line about one period long with shaped noise, then keeps reading it, filtering and
// writing back. What is heard is the sample read, before that turn's filtering.
void RenderPluck(Stereo& out, size_t start, const PluckParams& p, uint64_t seed, bool wrap)
{
    const double frequency = MidiHz(p.note);
    const double period = kRate / frequency;
    // The averaging filter delays by half a sample; an allpass supplies the remaining fraction so
    // high notes stay in tune.
    const int n = std::max(2, int(period - 0.6));
    const double frac = period - 0.5 - n;
    const float c = float((1.0 - frac) / (1.0 + frac));
    // The loop turns `frequency` times a second, so decay * frequency turns multiply to 0.001, or
    // -60 dB. At 440 Hz and 2 s each turn keeps 0.992.
    const float rho = float(std::pow(10.0, -3.0 / (p.decay * frequency)));

    Rng rng(seed);
    std::vector<float> line(size_t(n), 0.0f);
    OnePole tone;
    tone.set(1500.0 + 9000.0 * p.bright * p.bright);
    for (auto& v : line)
        v = tone.lowpass(Noise(rng));
    // Plucking a fifth of the way along removes the harshest overtones.
    const size_t pick = size_t(std::max(1, n / 5));
    std::vector<float> shaped(line.size());
    float mean = 0.0f;
    for (size_t i = 0; i < line.size(); ++i) {
        shaped[i] = line[i] - (i >= pick ? line[i - pick] : 0.0f);
        mean += shaped[i];
    }
    // The averaging filter passes a constant offset undiminished, so one left in the line would
    // linger as long as the string sounds.
    mean /= float(n);
    for (size_t i = 0; i < line.size(); ++i)
        line[i] = shaped[i] - mean;

    const size_t frames = Frames(p.length);
    const size_t fadeFrames = std::min(frames, Frames(0.05));
    const float gl = float(p.gain) * PanLeft(p.pan), gr = float(p.gain) * PanRight(p.pan);
    float prev = 0.0f, apIn = 0.0f, apOut = 0.0f;
    size_t pos = 0;
    for (size_t i = 0; i < frames; ++i) {
        const float x = line[pos];
        // Averaging with the previous sample dulls high overtones faster than low ones, as on a
        // real string.
        const float avg = rho * 0.5f * (x + prev);
        prev = x;
        const float y = c * avg + apIn - c * apOut;
        apIn = avg;
        apOut = y;
        line[pos] = y;
        if (++pos == line.size())
            pos = 0;
        float s = x;
        // The factor starts at 1 and ends at 1 / fadeFrames, so the cut does not click.
        if (i + fadeFrames >= frames)
            s *= float(frames - i) / float(fadeFrames);
        if (wrap)
            out.addWrapped(start + i, s * gl, s * gr);
        else
            out.add(start + i, s * gl, s * gr);
    }
}

// A second sine shifts the phase of the first, and its falling index makes the tone purer as it
// rings. Rendering stops at the end of the buffer.
void RenderFm(Stereo& out, size_t start, const FmParams& p)
{
    const double fc = MidiHz(p.note), fm = fc * p.ratio;
    const size_t holdFrames = Frames(p.hold);
    const size_t frames = holdFrames + Frames(p.release);
    const float gl = float(p.gain) * PanLeft(p.pan), gr = float(p.gain) * PanRight(p.pan);
    // Per-sample multipliers instead of exp() per sample.
    const double ampStep = std::exp(-1.0 / (p.decay * kRate));
    const double indexStep = std::exp(-1.0 / (p.indexDecay * kRate));
    // e to the -6.9 is about 0.001, so the release falls by 60 dB in its given time. The floor of
    // 0.01 s prevents a division by zero.
    const double releaseStep = std::exp(-6.9 / (std::max(p.release, 0.01) * kRate));
    double amp = 1.0, index = p.index, release = 1.0;
    double phaseC = 0.0, phaseM = 0.0;
    const double attackFrames = std::max(1.0, p.attack * kRate);
    for (size_t i = 0; i < frames && start + i < out.frames(); ++i) {
        const double attack = std::min(1.0, double(i) / attackFrames);
        const float mod = FastSin(phaseM);
        // The index is in radians while FastSin counts cycles, hence the division by 2 pi.
        const float s = FastSin(phaseC + index * mod / kTwoPi) * float(amp * attack * release);
        out.add(start + i, s * gl, s * gr);
        phaseC += fc / kRate;
        phaseM += fm / kRate;
        amp *= ampStep;
        index *= indexStep;
        if (i >= holdFrames)
            release *= releaseStep;
    }
}

// Sizes all the delay memory up front, and `size` scales the lines and diffusers alike. It must
// leave each of them at least one sample long, because they are read before any length check.
Reverb::Reverb(double seconds60, double dampingHz, double size, double predelay)
{
    static constexpr int kLengths[8] = {1117, 1277, 1433, 1583, 1747, 1889, 2053, 2213};
    for (int length : kLengths) {
        Line line;
        line.data.assign(size_t(length * size), 0.0f);
        // Longer lines lose more per pass, so all of them fade at the same rate. With 2 s and 1117
        // samples the gain is 0.916.
        line.gain = float(std::pow(10.0, -3.0 * double(line.data.size()) / (seconds60 * kRate)));
        line.damp.set(dampingHz);
        lines.push_back(std::move(line));
    }
    for (int length : {142, 107, 379, 277})
        diffusersL.push_back({std::vector<float>(size_t(length * size), 0.0f), 0});
    // Lengths unlike those on the left make even a mono input differ between the channels.
    for (int length : {151, 113, 353, 293})
        diffusersR.push_back({std::vector<float>(size_t(length * size), 0.0f), 0});
    const size_t pre = std::max<size_t>(1, Frames(predelay));
    preL.assign(pre, 0.0f);
    preR.assign(pre, 0.0f);
}

// Allpass section: it smears a click into a train of echoes while leaving the strength of each
// frequency unchanged. This holds with the same g in both paths.
float Reverb::step(Allpass& a, float x)
{
    constexpr float g = 0.6f;
    const float d = a.data[a.pos];
    const float w = x + g * d;
    a.data[a.pos] = w;
    if (++a.pos == a.data.size())
        a.pos = 0;
    return d - g * w;
}

// Each sample goes through the diffusers and the pre-delay, then the eight lines are read, damped,
// mixed and written back. Line contents survive the call, so a second call continues the earlier
// tail.
void Reverb::process(Stereo& buffer, float wet)
{
    static constexpr float kSignL[8] = {1, 1, -1, -1, 1, 1, -1, -1};
    static constexpr float kSignR[8] = {1, -1, 1, -1, -1, 1, -1, 1};
    const float norm = 1.0f / std::sqrt(8.0f);
    for (size_t n = 0; n < buffer.frames(); ++n) {
        float inL = buffer.left[n], inR = buffer.right[n];
        for (auto& a : diffusersL)
            inL = step(a, inL);
        for (auto& a : diffusersR)
            inR = step(a, inR);
        // The swap stores the new sample and takes out the one left a full turn earlier, which
        // makes the delay exactly preL.size() samples.
        std::swap(inL, preL[prePos]);
        std::swap(inR, preR[prePos]);
        if (++prePos == preL.size())
            prePos = 0;

        float o[8], y[8];
        for (int j = 0; j < 8; ++j) {
            Line& line = lines[size_t(j)];
            o[j] = line.data[line.pos];
            y[j] = line.damp.lowpass(o[j]) * line.gain;
        }
        // Fast Walsh-Hadamard transform: lossless mixing of all lines into all lines.
        for (int h = 1; h < 8; h *= 2)
            for (int i = 0; i < 8; i += 2 * h)
                for (int j = i; j < i + h; ++j) {
                    const float a = y[j], b = y[j + h];
                    y[j] = a + b;
                    y[j + h] = a - b;
                }
        float outL = 0.0f, outR = 0.0f;
        for (int j = 0; j < 8; ++j) {
            Line& line = lines[size_t(j)];
            // The transform multiplies the energy by 8 and norm undoes it, so only the line gains
            // and damping make the loop decay. Left feeds the even lines and right the odd ones.
            line.data[line.pos] = y[j] * norm + ((j & 1) ? inR : inL) * 0.5f;
            if (++line.pos == line.data.size())
                line.pos = 0;
            // The two sign patterns are orthogonal, so left and right hear different sums of the
            // same lines.
            outL += kSignL[j] * o[j];
            outR += kSignR[j] * o[j];
        }
        buffer.left[n] = wet * 0.5f * outL;
        buffer.right[n] = wet * 0.5f * outR;
    }
}

// The first turn only charges the lines and the second, which starts with that tail ringing, is
// kept. Use a fresh Reverb, or an older tail leaks into the first turn.
void Reverb::processLoop(Stereo& buffer, float wet)
{
    const size_t n = buffer.frames();
    Stereo twice(2 * n);
    for (size_t i = 0; i < 2 * n; ++i) {
        twice.left[i] = buffer.left[i % n];
        twice.right[i] = buffer.right[i % n];
    }
    process(twice, wet);
    std::copy(twice.left.begin() + long(n), twice.left.end(), buffer.left.begin());
    std::copy(twice.right.begin() + long(n), twice.right.end(), buffer.right.begin());
}

void PingPong(Stereo& buffer, double delaySeconds, float feedback, double toneHz)
{
    const size_t d = std::max<size_t>(1, Frames(delaySeconds));
    std::vector<float> dl(d, 0.0f), dr(d, 0.0f);
    OnePole toneL, toneR;
    toneL.set(toneHz);
    toneR.set(toneHz);
    size_t pos = 0;
    for (size_t n = 0; n < buffer.frames(); ++n) {
        // Both outputs are read before either line is written, since each line is fed from the
        // other's old value.
        const float a = dl[pos], b = dr[pos];
        // Input enters the left line only. A click returns on the left after d frames, on the
        // right after 2d scaled by feedback, and on the left again after 3d scaled by its square,
        // each pass also darkened. Feedback has to stay below 1 for the echoes to die away.
        dl[pos] = 0.5f * (buffer.left[n] + buffer.right[n]) + feedback * toneR.lowpass(b);
        dr[pos] = feedback * toneL.lowpass(a);
        if (++pos == d)
            pos = 0;
        buffer.left[n] = a;
        buffer.right[n] = b;
    }
}

// Works in three passes: the gain each frame needs, the minimum of that over the look-ahead, and a
// smoothed gain that is applied.
void Limit(Stereo& buffer, float ceiling, double attack, double release)
{
    const size_t n = buffer.frames();
    const size_t lookahead = std::max<size_t>(1, Frames(attack));
    std::vector<float> need(n);
    for (size_t i = 0; i < n; ++i) {
        // The louder channel sets one gain for both, so the stereo image does not shift. A peak of
        // 1.8 under a ceiling of 0.9 needs 0.5.
        const float p = std::max(std::fabs(buffer.left[i]), std::fabs(buffer.right[i]));
        need[i] = p > ceiling ? ceiling / p : 1.0f;
    }
    // Smallest gain needed within the look-ahead window, by a monotonic queue from the end.
    std::vector<float> ahead(n);
    std::deque<size_t> window;
    for (size_t i = n; i-- > 0;) {
        // An entry further ahead that needs no less reduction in value than frame i can never be
        // the minimum again. Dropping it keeps the smallest at the front and the pass linear in
        // time.
        while (!window.empty() && need[window.back()] >= need[i])
            window.pop_back();
        window.push_back(i);
        while (window.front() > i + lookahead)
            window.pop_front();
        ahead[i] = need[window.front()];
    }
    // Instant fall, slow recovery, then a moving average over the look-ahead: every value averaged
    // into sample i came from a window that contains i, so the average never exceeds need[i].
    const float recover = float(std::exp(-1.0 / (release * kRate)));
    float held = 1.0f;
    double sum = 0.0;
    // One slot more than the look-ahead, to match the window above, which includes both ends. A
    // shorter or longer average would break the match between the two passes.
    std::vector<float> history(lookahead + 1, 1.0f);
    for (size_t i = 0; i < n; ++i) {
        held = std::min(ahead[i], 1.0f - (1.0f - held) * recover);
        const size_t slot = i % history.size();
        sum += held - (i >= history.size() ? history[slot] : 0.0);
        history[slot] = held;
        // The first frames divide by the number of values gathered so far, as the history is not
        // yet full.
        const float gain = float(sum / double(std::min(i + 1, history.size())));
        buffer.left[i] *= gain;
        buffer.right[i] *= gain;
    }
}

float LoudestRms(const Stereo& buffer, double window)
{
    // Shrinking the window to the buffer gives a short sound one full window; an empty buffer
    // yields 0.
    const size_t w = std::max<size_t>(1, std::min(buffer.frames(), Frames(window)));
    const size_t hop = std::max<size_t>(1, w / 4);
    double loudest = 0.0;
    for (size_t s = 0; s + w <= buffer.frames(); s += hop) {
        double sum = 0.0;
        for (size_t i = s; i < s + w; ++i)
            sum += double(buffer.left[i]) * buffer.left[i] + double(buffer.right[i]) * buffer.right[i];
        loudest = std::max(loudest, sum / double(2 * w));
    }
    return float(std::sqrt(loudest));
}

float Peak(const Stereo& buffer)
{
    float peak = 0.0f;
    for (float x : buffer.left)
        peak = std::max(peak, std::fabs(x));
    for (float x : buffer.right)
        peak = std::max(peak, std::fabs(x));
    return peak;
}

void Scale(Stereo& buffer, float gain)
{
    for (auto& x : buffer.left)
        x *= gain;
    for (auto& x : buffer.right)
        x *= gain;
}

// The first and the last frame end up at exactly zero. Where the two fades overlap their gains
// multiply, and a length of zero skips its loop and the division in it.
void Fade(Stereo& buffer, double inSeconds, double outSeconds)
{
    const size_t n = buffer.frames();
    const size_t fin = std::min(n, Frames(inSeconds)), fout = std::min(n, Frames(outSeconds));
    for (size_t i = 0; i < fin; ++i) {
        const float g = float(0.5 - 0.5 * std::cos(kPi * double(i) / double(fin)));
        buffer.left[i] *= g;
        buffer.right[i] *= g;
    }
    for (size_t i = 0; i < fout; ++i) {
        const float g = float(0.5 - 0.5 * std::cos(kPi * double(i) / double(fout)));
        buffer.left[n - 1 - i] *= g;
        buffer.right[n - 1 - i] *= g;
    }
}

} // namespace assetgen::synth
