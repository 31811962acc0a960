// Cost of the sound on the frame thread, with the show's sounds: start-up, the per-frame update
// (which decodes at most one stream chunk per stream), and rendering one video frame of the mix
// through the loopback output as a recording does.
#include "core/Options.h"
#include "sound/QuenloSound.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Stats {
    std::vector<double> samples;
    void add(double ms) { samples.push_back(ms); }
    double percentile(double p)
    {
        std::sort(samples.begin(), samples.end());
        return samples[size_t(p * double(samples.size() - 1))];
    }
    double mean() const
    {
        double sum = 0.0;
        for (double s : samples)
            sum += s;
        return sum / double(samples.size());
    }
};

} // namespace

int main()
{
    const char* args[] = {"bench-sound", "--resourceFolder=" QUENLO_CONTENT_DIR, "--config=no-such-file.cfg"};
    std::ostringstream out, err;
    if (ReadOptions(Options, 3, args, out, err) != OptionsOutcome::Run) {
        std::fprintf(stderr, "%s", err.str().c_str());
        return 1;
    }

    const auto start = Clock::now();
    Sound::Init(Sound::Output::Loopback, 48000);
    const double init = Ms(Clock::now() - start);

    // Everything at once: music, surf close by, the duck quacking, bubbles and the filter.
    Sound::setListener({1929.0f, 420.0f, -1300.0f}, {0, 0, -1}, {0, 1, 0});
    Sound::setWavesVolume(0.5f);
    Sound::playMusic();
    Sound::setQuackPosition({1929.0f, 400.0f, -1350.0f});
    Sound::setQuacksPaused(false);
    Sound::setBubblesPaused(false);
    Sound::setFilterActive(true);

    constexpr int frames = 30 * 60; // one minute of the show at 30 frames a second
    constexpr int videoFrame = 1600;
    std::vector<float> mix(2 * videoFrame);
    Stats update, render;
    for (int i = 0; i < frames; ++i) {
        if (i % 90 == 0)
            Sound::playSplash();
        const auto a = Clock::now();
        Sound::update();
        const auto b = Clock::now();
        Sound::renderMix(mix.data(), videoFrame);
        const auto c = Clock::now();
        update.add(Ms(b - a));
        render.add(Ms(c - b));
    }
    const double total = update.mean() + render.mean();
    std::printf("sound start-up (six sounds, loopback): %.1f ms\n", init);
    std::printf("update per frame: mean %.3f ms, p99 %.3f ms, max %.3f ms\n", update.mean(), update.percentile(0.99),
                update.percentile(1.0));
    std::printf("render one video frame (1600 frames at 48 kHz): mean %.3f ms, p99 %.3f ms, max %.3f ms\n",
                render.mean(), render.percentile(0.99), render.percentile(1.0));
    std::printf("recording speed: %.0f x real time\n", (1000.0 / 30.0) / total);
    return 0;
}
