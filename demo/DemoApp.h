#pragma once
// The show: the island scene, its script, its programs and its frame, brought up in a fixed order;
// advanced once per frame from its clock and the viewer's commands, and drawn from the state that
// leaves.
#include "FrameComposition.h"
#include "LiveResolution.h"
#include "ShowPrograms.h"
#include "ShowScene.h"
#include "ShowScript.h"
#include "ShowSettings.h"
#include "Soundtrack.h"
#include "TimelineBar.h"

#include "platform/FileWatcher.h"
#include "platform/QuenloWindow.h"
#include "render/FrameProfiler.h"
#include "render/QuenloRenderer.h"
#include "sound/QuenloSound.h"

#include <GL/glew.h>

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

// How long one part of the start-up took.
struct StartupPhase {
    std::string name;
    double seconds;
};

class DemoApp {
public:
    // Loads every program, font, texture, model and sound, populates the island and builds the
    // script. Throws when a resource is missing or broken.
    DemoApp(InputState& input, Renderer& renderer, Window& window, const ShowSettings& settings = {});
    ~DemoApp();
    DemoApp(const DemoApp&) = delete;
    DemoApp& operator=(const DemoApp&) = delete;

    // Prepares the first frame; `startTime` moves the show there before it begins.
    void beginMainLoop();
    // Advances the world by dt seconds; false when the program is to stop.
    bool update(double dt);
    // Draws the frame and presents it.
    void render();

    // Moves the show to `t` as if it had played there: everything on screen and in the speakers is
    // computed from `t`, the particles run forward from their start, and the music is placed; no
    // one-shot sound fires.
    void jumpTo(float t);
    // What a jump sets without playing through (sounds, the water, the particles, the clock), after
    // the timeline was moved; the End key resets the timeline and calls it.
    void afterJump();

    // From now on, the script and the program sources are watched: a change on disk is taken up by
    // the next update, the show keeping its place in time. For live runs; recordings and benchmarks
    // never reload.
    void watchSources();
    // Reads the script anew and rebuilds the timeline at the current time. A script with a mistake
    // leaves the last good one playing and its mistake in `scriptProblem` until it is mended.
    void reloadScript();
    // Rebuilds the programs built from any of `files` (names in the shaders folder; all programs
    // when none is named); those that no longer build keep drawing as they did, and why is in
    // `programProblem` until they build again.
    void reloadPrograms(const std::set<std::string>& files = {});
    // What is wrong with the script or the programs on disk (file, line, message), "" when nothing;
    // the frame shows it over the show.
    std::string scriptProblem, programProblem;

    // Where the show opens and where it ends (seconds on its clock); set before beginMainLoop.
    float startTime = 0.0f;
    float endTime = ShowScript::ShowLength;
    // Frames per second of a run on a fixed step (recording, benchmark), 0 for a live run. Frame i
    // of a fixed run is at show time i / fixedFps exactly, wherever the run began.
    int fixedFps = 0;
    // Live, late frames draw the 3D scene at a reduced resolution (see LiveResolution); off, it
    // is always drawn whole.
    bool adaptiveResolution = true;
    // Steps per second the particles are simulated at, live or not: their state at a time is that
    // of the steps up to it.
    int particleRate = 30;
    // False for a run that only needs the sound: each frame is stepped and handed to beforePresent
    // without drawing anything.
    bool drawFrames = true;
    // How long the last jumpTo took, the particles' warm-up included.
    double lastJumpSeconds = 0.0;
    // Times the passes of every frame when set (benchmark runs).
    FrameProfiler* profiler = nullptr;
    // Called with the finished frame still in the back buffer, right before it is presented
    // (recording and tests read it there).
    std::function<void()> beforePresent;
    // Where the start-up time went, in the order of the work.
    std::vector<StartupPhase> startupPhases;

    // The main loop's: whether it goes on, and its clock at the start of this frame.
    bool running = false;
    double time = 0.0;

    Window& window;
    InputState& input;
    Renderer& renderer;

    ShowPrograms programs;
    // The music, the surf, the quacking, the bubbles and the splash; the script's events play it.
    Soundtrack soundtrack;
    std::unique_ptr<ShowTexts> texts;
    std::unique_ptr<ShowScene> scene;
    std::unique_ptr<ShowScript> script;

    // The viewer's switches (the keys' commands change them in `update`), the camera in use and
    // whether it is under water.
    ViewerState viewer;
    bool timelineRunning = true;
    LiveResolution liveResolution;
    // The keypad turned the sun this frame.
    bool sunSteered = false;
    std::shared_ptr<Camera> currentCamera;
    // The timeline bar along the bottom of the window (hidden until its key shows it), whether a
    // drag on it is moving the show, and the stretch the show plays over and over.
    bool timelineBar = false;
    bool scrubbing = false;
    float scrubTime = 0.0f; // where the drag last put the show
    ShowLoop loop;

    // The step of the frame keys: a frame of the fixed run, or of a recording at 30 frames per
    // second when live.
    int frameRate() const { return fixedFps > 0 ? fixedFps : 30; }
    // The latest time the keys and the bar move the show to: the last frame before its end.
    float latestTime() const;

    // What the next frame is drawn from, as the last update left it.
    FrameState frameState() const;
    // The render targets as the last frame left them.
    const ShowTargets& renderTargets() const { return targets; }

private:
    // Whether the eye is under water at show time `t`: the flight's at that time, or the free-fly
    // camera's now.
    bool underwaterAt(float t) const;
    // When the eye went under water, on the step before `t`, in the stretch it is still under.
    float underwaterSince(float t) const;
    // The particle steps from the last one taken up to show time `t`.
    void stepParticlesTo(float t);
    // Ends the current start-up phase under `name`.
    void endPhase(const char* name);
    void updateFpsDisplay();
    void updateProblemText();
    void takeUpChangedSources();
    void updateClockText();
    void updateWaterState();
    void updateSunDirection();
    void placeDuck();
    glm::vec3 cinematicEyeAt(float t) const;
    // Show time of frame `frame` of a fixed run.
    float FrameTime(long frame) const;

    bool underwater = false;
    bool wasUnderwater = false;
    // The show's time this frame (the timeline's clock): what the waves, the particles, the
    // underwater view and the clock display follow.
    float showTime = 0.0f;
    // The frame of a fixed run, and the particle steps taken so far.
    long showFrame = 0;
    long particleSteps = 0;
    // The frame-rate display counts frames and their time until half a second has passed.
    float fps = 0.0f;
    unsigned frameCounter = 0;
    double frameTimeSum = 0.0;
    GLuint particleQuery = 0;
    std::unique_ptr<FileWatcher> watcher;
    std::chrono::steady_clock::time_point phaseStart = std::chrono::steady_clock::now();
    // Made first of all the show's GL objects (the members above make none in their constructors),
    // and given up last but the composition, which draws into them.
    ShowTargets targets;
    std::unique_ptr<FrameComposition> composition;
};

// The viewer's commands, polled at the start of every update; false ends the program.
bool handleInput(DemoApp& app, double dt);
void handleKeyCommands(DemoApp& app);
// The clock display: the first five characters of the time written with nine significant digits
// ("12.34", "100.1", "0.100", "3.5").
std::string ClockText(float seconds);
