/*
 * Builds the list of jobs that produce the sound files. A music track becomes one job per part,
 * all sharing a MusicRender, while each effect is a single job that renders and writes its own
 * file. Nothing is rendered until the jobs run.
 */
#include "AssetGen.h"
#include "Music.h"
#include "SoundAmbience.h"
#include "SoundFile.h"

#include <memory>
#include <mutex>
#include <optional>
#include <tuple>

namespace assetgen {

namespace {

std::filesystem::path SoundPath(const Context& context, const char* file) { return context.resources / "sounds" / file; }

// One music track rendered by several jobs: each renders a part; whichever finishes the set
// masters and writes the file.
class MusicRender {
public:
    MusicRender(int musicTrack, const char* fileName)
        : track(musicTrack), file(fileName), parts(size_t(MusicPartCount(musicTrack)))
    {
    }

    // Has to run exactly once for each part, since it counts calls and not filled slots. Rendering
    // happens outside the lock so the parts can overlap in time.
    void run(int part, const Context& context)
    {
        MusicBus bus = RenderMusicPart(track, part);
        std::vector<MusicBus> all;
        {
            std::lock_guard lock(mutex);
            // Storing by part number keeps the order given to MasterMusic independent of which job
            // finishes first.
            parts[size_t(part)] = std::move(bus);
            // Counting under the lock lets exactly one job see the full count; the others return
            // here.
            if (++finished < parts.size())
                return;
            for (auto& p : parts)
                all.push_back(std::move(*p));
            parts.clear();
        }
        WriteSound(SoundPath(context, file), MasterMusic(track, all));
    }

private:
    const int track;
    // Only the pointer is kept, so the name must outlive the jobs; SoundJobs passes string
    // literals.
    const char* const file;
    std::mutex mutex;
    std::vector<std::optional<MusicBus>> parts;
    size_t finished = 0;
};

} // namespace

std::vector<Job> SoundJobs()
{
    std::vector<Job> jobs;
    // Longest first, so the two workers finish together.
    for (auto [track, name, file] : {std::tuple{2, "music2", "music2.mp3"}, std::tuple{1, "music", "music.mp3"}}) {
        // Each job's lambda holds a share, which keeps the render alive until the last of them is
        // gone.
        auto render = std::make_shared<MusicRender>(track, file);
        for (int part = 0; part < MusicPartCount(track); ++part)
            jobs.push_back({std::string("sounds/") + name + "/" + std::to_string(part + 1),
                            [render, part](const Context& context) { render->run(part, context); },
                            std::string("sounds/") + name});
    }
    jobs.push_back({"sounds/waves", [](const Context& c) { WriteSound(SoundPath(c, "waves.ogg"), MakeWaves()); }});
    jobs.push_back(
        {"sounds/bubbles", [](const Context& c) { WriteSound(SoundPath(c, "bubbles.ogg"), MakeBubbles()); }});
    jobs.push_back(
        {"sounds/quacking", [](const Context& c) { WriteSound(SoundPath(c, "quacking.wav"), MakeQuacks()); }});
    jobs.push_back({"sounds/splash", [](const Context& c) { WriteSound(SoundPath(c, "splash.wav"), MakeSplash()); }});
    return jobs;
}

} // namespace assetgen
