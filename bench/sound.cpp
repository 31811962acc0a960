// Cost of the sound with the show's sounds. Recording: start-up, the per-frame update and rendering
// one video frame of the mix through the loopback output. Live (with `--live`, on OpenAL Soft's
// silent "null" device, which mixes in real time): the frame thread's update, and the share of one
// core the streaming thread takes while it keeps the tracks and the surf queued ahead.
#include "Soundtrack.h"
#include "core/ResourceFolder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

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

// CPU seconds of every thread of this process but the calling one, from /proc.
double OtherThreadsCpuSeconds()
{
    double total = 0.0;
    const std::string self = std::to_string(gettid());
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        if (task.path().filename() == self)
            continue;
        std::ifstream stat(task.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        long ticks = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i)
            if (i == 14 || i == 15) // utime, stime
                ticks += std::stol(field);
        total += double(ticks) / double(sysconf(_SC_CLK_TCK));
    }
    return total;
}

// The show at two frames a second for `seconds`, as a software-rendered live run goes.
int Live(double seconds)
{
    setenv("ALSOFT_DRIVERS", "null", 1);
    Sound::Init(Sound::Output::Device);
    Soundtrack soundtrack;
    soundtrack.load();
    Sound::setListener({1929.0f, 420.0f, -1300.0f}, {0, 0, -1}, {0, 1, 0});
    soundtrack.setWavesVolume(0.5f);
    soundtrack.playMusic();
    soundtrack.setQuacksPaused(false);
    const double mixerBefore = OtherThreadsCpuSeconds();
    const auto start = Clock::now();
    Stats update;
    while (Ms(Clock::now() - start) < seconds * 1000.0) {
        const auto a = Clock::now();
        Sound::update();
        update.add(Ms(Clock::now() - a));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    const double wall = Ms(Clock::now() - start) / 1000.0;
    const double others = OtherThreadsCpuSeconds() - mixerBefore;
    Sound::Shutdown();
    std::printf("live, %d frames in %.1f s: update per frame mean %.4f ms, max %.4f ms\n", int(update.samples.size()),
                wall, update.mean(), update.percentile(1.0));
    std::printf("the streaming thread and the device's mixer together: %.1f %% of one core\n", 100.0 * others / wall);
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    SetResourceFolder(QUENLO_CONTENT_DIR);

    if (argc > 1 && std::strcmp(argv[1], "--live") == 0)
        return Live(argc > 2 ? std::atof(argv[2]) : 20.0);

    const auto start = Clock::now();
    Sound::Init(Sound::Output::Loopback, 48000);
    Soundtrack soundtrack;
    soundtrack.load();
    const double init = Ms(Clock::now() - start);

    // Everything at once: music, surf close by, the duck quacking, bubbles and the filter.
    Sound::setListener({1929.0f, 420.0f, -1300.0f}, {0, 0, -1}, {0, 1, 0});
    soundtrack.setWavesVolume(0.5f);
    soundtrack.playMusic();
    soundtrack.setQuackPosition({1929.0f, 400.0f, -1350.0f});
    soundtrack.setQuacksPaused(false);
    soundtrack.setBubblesPaused(false);
    soundtrack.setFilterActive(true);

    constexpr int frames = 30 * 60; // one minute of the show at 30 frames a second
    constexpr int videoFrame = 1600;
    std::vector<float> mix(2 * videoFrame);
    Stats update, render;
    for (int i = 0; i < frames; ++i) {
        if (i % 90 == 0)
            soundtrack.playSplash();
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
