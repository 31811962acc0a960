// Cost of the show's clock: one frame step of a 140-second schedule like the show's, a rewind with
// replay, a step of a timeline with many waiting items, and one keyframe update.
#include "anim/KeyframeAnimation.h"
#include "anim/TimeLine.h"
#include "ShowEvents.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <sstream>

namespace {

using Clock = std::chrono::steady_clock;

// Nanoseconds per call of `work`, the best of five runs of `calls` calls each.
template <class Work>
double NanosecondsPerCall(int calls, Work&& work)
{
    // Larger than any real run, so the first run always replaces it. Taking the best run drops
    // those slowed by other load.
    double best = 1e300;
    for (int run = 0; run < 5; ++run) {
        const auto start = Clock::now();
        // The index starts at 0 again in each of the five runs; callers use that to reset their
        // state.
        for (int i = 0; i < calls; ++i)
            work(i);
        const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / calls;
        best = std::min(best, ns);
    }
    return best;
}

// Each row is x, z and the key's time in seconds; the height is fixed at 180. Apart from the keys
// at -99 and 99, the times run from 0 to 49 in steps of seven.
std::shared_ptr<KeyframeAnimation> Swim(std::shared_ptr<SceneObject> duck)
{
    auto path = std::make_shared<KeyframeAnimation>(std::move(duck));
    const float rows[][3] = {{2669.9f, -3695.2f, -99}, {2117.9f, -3063.2f, 0}, {1130.5f, -2287.1f, 7},
                             {725.3f, -1525.6f, 14},   {819.8f, -506.6f, 21},   {620.6f, 1268.0f, 28},
                             {-3000, -1500, 35},       {-2100, -40, 42},        {-1300, 240, 49},
                             {500, -350, 99}};
    for (const auto& row : rows)
        path->addKeyframe({row[0], 180.0f, row[1]}, row[2]);
    path->sortKeyframes();
    return path;
}

// Builds 26 keys: one fixed start and 25 on a circle. Their times are (k - 1) * 95 / 23, so k = 1
// is at 0 s, k = 24 at 95 s and k = 25 at about 99.1 s.
std::shared_ptr<KeyframeLookatCamera> Flight(std::shared_ptr<Camera> camera)
{
    auto flight = std::make_shared<KeyframeLookatCamera>(std::move(camera));
    flight->addKeyframe({1930, 380, -1370}, {1929.4f, 380.1f, -1370.8f}, 0.0f);
    for (int k = 1; k < 26; ++k) {
        const float a = float(k) * 0.25f;
        // Steps of a quarter radian at radius 1500, climbing from 210 to 450; k = 25 is at 6.25
        // radians, just short of a full turn. The target lies along the tangent and slightly below
        // the eye, so the camera looks where it flies.
        const glm::vec3 eye(1500.0f * std::cos(a), 200.0f + 10.0f * float(k), 1500.0f * std::sin(a));
        flight->addKeyframe(eye, eye + glm::vec3(-std::sin(a), -0.1f, std::cos(a)), float(k - 1) * 95.0f / 23.0f);
    }
    flight->sortKeyframes();
    return flight;
}

// The show's schedule: 17 items, two of them keyframe paths. Its sound events play nothing: the
// sound system is not started.
void Schedule(TimeLine& timeline)
{
    // Static, because the events given to the timeline are used after this function returns and
    // the soundtrack must outlive them. All timelines share this one.
    static Soundtrack soundtrack;
    auto camera = std::make_shared<Camera>();
    timeline.addItem(std::make_shared<SetCameraEvent>(camera, glm::mat4(1.0f)), 0.0f);
    // Pairs of start and length in seconds. The last ramp ends at 123 + 17 = 140, which is the
    // length of the show that main steps through.
    const std::pair<float, float> ramps[] = {{1, 4}, {7, 4}, {11, 2}, {11, 2}, {19, 5}, {95, 30}, {115, 10}, {123, 17}};
    for (const auto& [start, length] : ramps)
        timeline.addItem(std::make_shared<LinearTimelineInterpolator>(length), start);
    timeline.addItem(std::make_shared<BooleanDuration>(25.0f), 65.0f);
    timeline.addItem(std::make_shared<BooleanDuration>(25.0f), 100.0f);
    timeline.addItem(std::make_shared<QuackChangeEvent>(soundtrack, false), 5.0f);
    timeline.addItem(std::make_shared<QuackChangeEvent>(soundtrack, true), 40.0f);
    timeline.addItem(std::make_shared<StartMusicEvent>(soundtrack), 18.0f);
    timeline.addItem(std::make_shared<StartMusicEvent>(soundtrack, 2), 70.0f);
    timeline.addItem(Swim(std::make_shared<SceneObject>()), 11.0f);
    timeline.addItem(Flight(camera), 17.0f);
}

} // namespace

int main()
{
    // The items' log lines are not part of the cost.
    std::ostringstream sink;
    // The figures are gathered first and printed only after this buffer is put back.
    std::streambuf* console = std::cout.rdbuf(sink.rdbuf());

    const float frame = 1.0f / 60.0f;
    // About 8400 steps for the 140 seconds, and 60 more so that the last items are past their end.
    const int frames = int(140.0f / frame) + 60;
    double showStep = 0.0;
    {
        double best = 1e300;
        for (int run = 0; run < 5; ++run) {
            // Each run needs a fresh timeline, since advancing uses the schedule up. Building it
            // stays outside the timed part.
            TimeLine timeline;
            Schedule(timeline);
            const auto start = Clock::now();
            for (int i = 0; i < frames; ++i)
                timeline.advance(frame);
            best = std::min(best, std::chrono::duration<double, std::nano>(Clock::now() - start).count() / frames);
        }
        showStep = best;
    }

    TimeLine show;
    Schedule(show);
    show.SetTime(80.0f);
    // Odd calls go back from 80 s to 75 s and even ones forward again, so the figure is the mean
    // of a rewind and a step of five seconds.
    const double rewind = NanosecondsPerCall(2000, [&](int i) { show.SetTime(i % 2 ? 75.0f : 80.0f); });

    TimeLine crowded;
    const int waiting = 100000;
    // The starts spread over 1000 to 1976 seconds, about 102 items on each, so many items share a
    // start time.
    for (int i = 0; i < waiting; ++i)
        crowded.addItem(std::make_shared<BooleanDuration>(1.0f), 1000.0f + float(i % 977));
    // A step of zero keeps the clock where it is through all five million calls, so no item comes
    // due and only the cost of having them wait is measured.
    const double idle = NanosecondsPerCall(1000000, [&](int) { crowded.advance(0.0f); });

    auto duck = std::make_shared<SceneObject>();
    auto swim = Swim(duck);
    // 49 seconds at 60 steps a second, 2940 in all: the swim up to its key at 49 s.
    const int swimSteps = 49 * 60;
    // Activated again at the start of each of the five runs. That cost is in the figure too,
    // spread over 2940 steps.
    const double keyframeUpdate = NanosecondsPerCall(swimSteps, [&](int i) {
        if (i == 0)
            swim->activate();
        swim->update(frame);
    });
    auto flight = Flight(std::make_shared<Camera>());
    // The same 49 seconds take the camera over about twelve of its key intervals of 95 / 23,
    // roughly 4.13 seconds each.
    const double cameraUpdate = NanosecondsPerCall(swimSteps, [&](int i) {
        if (i == 0)
            flight->activate();
        flight->update(frame);
    });

    std::cout.rdbuf(console);
    std::printf("show schedule, one 60 Hz frame step (avg over 140 s): %8.1f ns\n", showStep);
    std::printf("show schedule, SetTime back to 75 s / on to 80 s:     %8.1f ns\n", rewind);
    std::printf("idle step with %d waiting items:                 %8.1f ns\n", waiting, idle);
    std::printf("KeyframeAnimation::update (10 keys):                  %8.1f ns\n", keyframeUpdate);
    std::printf("KeyframeLookatCamera::update (26 keys):               %8.1f ns\n", cameraUpdate);
    return 0;
}
