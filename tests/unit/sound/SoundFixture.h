/*
 * Makes short test sounds, writes them to disk through libsndfile at FileRate and measures the
 * stereo mix that comes back at MixRate. A generator from Tone or Noise goes into WriteSound,
 * which asks it for one value per frame and channel. Rendered blocks are gathered in a Mix; its
 * level() gives loudness, while channel() yields the mono signal that BandDb cuts into windows and
 * hands to Fft. Results are in dB with a floor, so silence stays a finite number.
 */
#pragma once
// Short sound files written for a test, and measurements of a rendered mix: levels per ear and
// power in frequency bands.
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

namespace soundtest {

constexpr int FileRate = 44100;
constexpr int MixRate = 48000;

// Writes `seconds` of `channels` channels made by sample(frame, channel); 16-bit WAV, Ogg Vorbis or
// MP3 by the extension.
inline void WriteSound(const std::filesystem::path& path, double seconds, int channels,
                       const std::function<float(long frame, int channel)>& sample)
{
    // Compared with its dot and in lower case; another extension, or none, gives a WAV.
    const std::string ext = path.extension().string();
    SF_INFO info{};
    info.samplerate = FileRate;
    info.channels = channels;
    info.format = ext == ".ogg"   ? SF_FORMAT_OGG | SF_FORMAT_VORBIS
                  : ext == ".mp3" ? SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III
                                  : SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    std::filesystem::create_directories(path.parent_path());
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        throw std::runtime_error("cannot write " + path.string() + ": " + sf_strerror(nullptr));
    // Rounds because the product can fall just under a whole number: 0.05 s must give 2205 frames,
    // exactly 20 periods of a 400 Hz tone.
    const long frames = std::lround(seconds * FileRate);
    std::vector<float> pcm(size_t(frames * channels));
    for (long i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            pcm[size_t(i * channels + c)] = sample(i, c);
    // The count is in frames, not floats, so the buffer must hold frames * channels values.
    sf_writef_float(file, pcm.data(), frames);
    sf_close(file);
}

// The phase follows from the frame index at FileRate, and the channel is ignored, so all channels
// carry the same signal.
inline std::function<float(long, int)> Tone(double hz, double amplitude = 0.5)
{
    return [=](long i, int) { return float(amplitude * std::sin(2.0 * std::numbers::pi * hz * double(i) / FileRate)); };
}

// Reproducible white noise.
inline std::function<float(long, int)> Noise(double amplitude = 0.5)
{
    return [=](long i, int c) {
        // Frame and channel give distinct seeds for mono and stereo (frame 3, right ear: 7). The
        // unsigned products wrap modulo 2^32, so each run gets the same samples.
        uint32_t x = uint32_t(i * 2 + c) * 2654435761u;
        x ^= x >> 15;
        x *= 2246822519u;
        x ^= x >> 13;
        return float(amplitude * (double(x) / 4294967295.0 * 2.0 - 1.0));
    };
}

inline double Db(double x) { return 20.0 * std::log10(std::max(x, 1e-12)); }

// Interleaved stereo frames at MixRate.
struct Mix {
    std::vector<float> samples;

    size_t frames() const { return samples.size() / 2; }
    void append(const std::vector<float>& more) { samples.insert(samples.end(), more.begin(), more.end()); }

    Mix slice(double from, double to) const
    {
        // Times past the end are clamped to it; `from` must be neither negative nor later than
        // `to`.
        const size_t a = std::min(frames(), size_t(from * MixRate)), b = std::min(frames(), size_t(to * MixRate));
        return {std::vector<float>(samples.begin() + long(2 * a), samples.begin() + long(2 * b))};
    }
    // 0 left, 1 right, -1 their mean.
    std::vector<float> channel(int c) const
    {
        std::vector<float> x(frames());
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = c < 0 ? 0.5f * (samples[2 * i] + samples[2 * i + 1]) : samples[2 * i + size_t(c)];
        return x;
    }
    // RMS level in dB of one ear, or of both together.
    double level(int c = -1) const
    {
        // With both ears the squares are pooled, so a sound in one ear reads 3 dB lower than for
        // that ear alone, and opposite signals do not cancel as they do in channel(-1).
        double sum = 0.0;
        size_t n = 0;
        for (size_t i = 0; i < frames(); ++i)
            for (int k = 0; k < 2; ++k)
                if (c < 0 || c == k) {
                    sum += double(samples[2 * i + size_t(k)]) * samples[2 * i + size_t(k)];
                    ++n;
                }
        return Db(std::sqrt(sum / double(std::max<size_t>(n, 1))));
    }
};

// Forward transform in place, without scaling. The size must be a power of two, since the halves
// are split down to single values.
inline void Fft(std::vector<std::complex<double>>& a)
{
    const size_t n = a.size();
    // Puts the values in bit-reversed order, which the butterflies below need: of 8 values, 1
    // changes places with 4 and 3 with 6. The test i < j swaps each pair once.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const double angle = -2.0 * std::numbers::pi / double(len);
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w(1.0);
            for (size_t k = 0; k < len / 2; ++k, w *= step) {
                const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
}

// Mean power between `lo` and `hi` Hz over Hann windows of 4096 samples, in dB.
inline double BandDb(const std::vector<float>& x, double lo, double hi)
{
    constexpr size_t n = 4096;
    double sum = 0.0;
    int windows = 0;
    // Windows do not overlap and a shorter tail is dropped: 48000 samples give 11 windows.
    for (size_t s = 0; s + n <= x.size(); s += n, ++windows) {
        std::vector<std::complex<double>> a(n);
        for (size_t i = 0; i < n; ++i)
            a[i] = x[s + i] * (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(n)));
        Fft(a);
        // Leaves out the constant part and the mirrored upper half; bins lie 48000 / 4096, about
        // 11.7 Hz, apart.
        for (size_t k = 1; k < n / 2; ++k) {
            const double hz = double(k) * MixRate / double(n);
            if (hz >= lo && hz < hi)
                sum += std::norm(a[k]);
        }
    }
    // The power is averaged over windows but summed over bins, so a wider band reads higher:
    // compare results for the same band. The factor is 10 because the values are already squared.
    return 10.0 * std::log10(std::max(sum / std::max(windows, 1), 1e-30));
}

} // namespace soundtest
