#include "DemoApp.h"

#include "Benchmark.h"
#include "Eruption.h"

#include "core/Log.h"
#include "drawables/QuenloModelLoader.h"
#include "sound/QuenloSound.h"
#include "core/FSUtils.h"
#include "core/ResourceFolder.h"
#include "gpu/QuenloShader.h"

#include <boost/lexical_cast.hpp>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace {

// The sound of the show follows the viewer: where the camera is, where it looks, which way is up.
void PlaceListener(const Camera& camera)
{
    // Columns 1 and 2 of the matrix are the camera's up and backward axes; it looks along its
    // negative z, hence the minus.
    const glm::mat4 t = camera.getTransform();
    Sound::setListener(position(t), -glm::vec3(t[2]) * camera.scale.z, glm::vec3(t[1]) * camera.scale.y);
}

} // namespace

// Cut, not rounded: 100.2f is written as 100.199997 and shows as "100.1". A text shorter than five
// characters comes back whole.
std::string ClockText(float seconds) { return boost::lexical_cast<std::string>(seconds).substr(0, 5); }

DemoApp::DemoApp(InputState& inputState, Renderer& appRenderer, Window& appWindow, const ShowSettings& settings)
    : window(appWindow), input(inputState), renderer(appRenderer), soundtrack(settings.musicVolume),
      targets(appRenderer, settings.drawAll, settings.antialiasing == Antialiasing::Multisample ? 4 : 1)
{
    viewer.drawAll = settings.drawAll;
    adaptiveResolution = settings.adaptiveResolution;
    endPhase("render targets");
    Font::InitializeLoader();
    ModelLoader::InitializeLoader();
    Sound::Init(settings.soundOutput);
    soundtrack.load();
    endPhase("sound");
    programs.load(renderer);
    endPhase("programs");
    texts = std::make_unique<ShowTexts>(renderer, programs);
    endPhase("fonts and texts");
    scene = std::make_unique<ShowScene>(programs, renderer, [this](const char* name) { endPhase(name); });
    script = std::make_unique<ShowScript>(*scene, soundtrack);
    scene->keepClearOf(*script->cameraPath);
    composition =
        std::make_unique<FrameComposition>(renderer, targets, programs, *scene, *script, *texts, settings.antialiasing);
    glGenQueries(1, &particleQuery);
    endPhase("script");
}

void DemoApp::endPhase(const char* name)
{
    // One clock reading ends this phase and starts the next, so no time falls between them.
    const auto now = std::chrono::steady_clock::now();
    startupPhases.push_back({name, std::chrono::duration<double>(now - phaseStart).count()});
    phaseStart = now;
}

DemoApp::~DemoApp()
{
    Font::DestroyLoader();
    ModelLoader::DestroyLoader();
    // Needs the GL context still current, so the window must outlive this object.
    glDeleteQueries(1, &particleQuery);
}

void DemoApp::beginMainLoop()
{
    currentCamera = scene->cinematicCamera;
    programs.uploadWaves(*scene->terrain);

    // Until the flight first places the camera, every positional sound is out of range.
    const glm::vec3 farAway(10000000.0f);
    Sound::setListener(farAway, -AxisZ, AxisY);
    currentCamera->transform[3] = glm::vec4(farAway, 1.0f);

    if (fixedFps > 0) {
        // A fixed run starts on a frame boundary, so that its frames are those of a whole run.
        showFrame = std::lround(double(startTime) * fixedFps);
        jumpTo(FrameTime(showFrame));
    } else {
        jumpTo(startTime);
    }
}

float DemoApp::latestTime() const
{
    return float(std::max(0.0, double(std::min(endTime, ShowScript::ShowLength)) - 1.0 / frameRate()));
}

// Divides the frame count instead of adding up steps, so no rounding error builds up: frame 45 at
// 30 per second is 1.5. The lower bound of 1 avoids a division by zero in a live run.
float DemoApp::FrameTime(long frame) const { return float(double(frame) / std::max(fixedFps, 1)); }

void DemoApp::jumpTo(float t)
{
    const auto start = std::chrono::steady_clock::now();
    script->timeline.SetTime(t);
    afterJump();
    lastJumpSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void DemoApp::afterJump()
{
    const float t = script->timeline.getTime();
    if (fixedFps > 0)
        showFrame = std::lround(double(t) * fixedFps);
    showTime = t;
    placeDuck();
    updateClockText();
    // The timeline's replay starts a track whose start it crosses; a track already playing is
    // moved to this time; before the first start, none plays.
    const int track = soundtrack.currentMusicTrack();
    if (t <= script->firstMusicStart())
        soundtrack.stopMusic();
    else if (track != 0)
        soundtrack.setMusicPosition(double(t) - double(script->musicStart(track)));
    soundtrack.setMusicPaused(!timelineRunning);
    soundtrack.setWavesTime(t);
    // The water as it is here, without the splash of a dive nobody saw; the bubbles as long as the
    // eye has been under.
    underwater = wasUnderwater = IsUnderwater(*scene->terrain, position(currentCamera->getTransform()), t);
    soundtrack.setFilterActive(underwater);
    soundtrack.setBubblesPaused(!underwater);
    if (underwater)
        soundtrack.setBubblesTime(double(t) - double(underwaterSince(t)));
    for (const auto& system : {scene->bubbles, scene->splash, scene->volcano})
        system->restart();
    particleSteps = 0;
    if (viewer.particlesEnabled)
        stepParticlesTo(t);
}

void DemoApp::placeDuck()
{
    const float t = script->timeline.getTime();
    if (t > script->duckPathStart())
        script->duckPath->placeAt(float(double(t) - double(script->duckPathStart())));
}

glm::vec3 DemoApp::cinematicEyeAt(float t) const
{
    const KeyframeLookatCamera& flight = *script->cameraPath;
    if (t > script->cameraPathStart())
        return flight.eyeAt(float(double(t) - double(script->cameraPathStart())));
    return t > 0.0f ? glm::vec3(flight.keyframes.front().eye) : glm::vec3(10000000.0f);
}

float DemoApp::underwaterSince(float t) const
{
    // Back over the steps the eye has been under water, to the first of them.
    const double step = 1.0 / particleRate;
    // At 30 steps per second, 60.02 gives step 1800, and the search goes back from there. With the
    // free-fly camera under water, underwaterAt gives the same answer for every step, so the
    // search runs back to 0.
    long first = long(std::floor(double(t) * particleRate + 1e-3));
    while (first > 0 && underwaterAt(float(double(first - 1) * step)))
        --first;
    return float(double(first) * step);
}

bool DemoApp::underwaterAt(float t) const
{
    if (currentCamera != scene->cinematicCamera)
        return underwater;
    return IsUnderwater(*scene->terrain, cinematicEyeAt(t), t);
}

void DemoApp::stepParticlesTo(float t)
{
    const ProfileScope scope(profiler, int(Pass::Particles));
    const double step = 1.0 / particleRate;
    // Steps land on whole multiples of the step; a time a hair below one still reaches it.
    const long due = long(std::floor(double(t) * particleRate + 1e-3));
    for (; particleSteps < due; ++particleSteps) {
        const float at = float(double(particleSteps + 1) * step);
        if (underwaterAt(at)) {
            scene->splash->update(at, float(step));
            scene->bubbles->update(at, float(step));
        }
        if (script->eruptionActive->runsAt(at))
            scene->volcano->update(at, float(step));
    }
}

void DemoApp::watchSources()
{
    watcher = std::make_unique<FileWatcher>();
    watcher->watch(ScriptFilePath());
    watcher->watch(ResourceFolder() / "shaders");
}

void DemoApp::takeUpChangedSources()
{
    bool scriptChanged = false;
    std::set<std::string> sources;
    for (const std::filesystem::path& file : watcher->poll()) {
        const std::string extension = file.extension().string();
        scriptChanged |= file == ScriptFilePath();
        if (extension == ".vs" || extension == ".gs" || extension == ".fs" || extension == ".glsl")
            sources.insert(file.filename().string());
    }
    if (!sources.empty())
        reloadPrograms(sources);
    if (scriptChanged)
        reloadScript();
}

void DemoApp::reloadScript()
{
    const std::filesystem::path file = ScriptFilePath();
    try {
        ScriptData data = LoadScript(file);
        const float t = script->timeline.getTime();
        script->rebuild(std::move(data));
        jumpTo(t);
        scriptProblem.clear();
        LogInfo("Reloaded the script " + file.string());
    } catch (const ScriptFault& fault) {
        scriptProblem = file.filename().string() + (fault.line ? " line " + std::to_string(fault.line) : "") + ": " +
                        fault.what();
        LogError("The script " + file.string() + " is not taken up, the last good one plays on: " + scriptProblem);
    }
    updateProblemText();
}

void DemoApp::reloadPrograms(const std::set<std::string>& files)
{
    programProblem = Shader::ReloadKeepingGood(files);
    programs.uploadWaves(*scene->terrain);
    composition->forgetHeldShadows(); // drawn by programs that may have changed
    if (files.empty()) {
        LogInfo("Reloaded all shaders");
    } else {
        std::string names;
        for (const std::string& file : files)
            names += (names.empty() ? "" : ", ") + file;
        LogInfo("Rebuilt the programs made from " + names + (programProblem.empty() ? "" : "; some do not build"));
    }
    updateProblemText();
}

void DemoApp::updateProblemText()
{
    // Wrapped to the window's width; the variants of a program repeat its lines, shown once.
    constexpr size_t Width = 90;
    std::vector<std::string> lines;
    for (const std::string* problem : {&scriptProblem, &programProblem}) {
        std::istringstream text(*problem);
        for (std::string line; std::getline(text, line);) {
            if (line.empty() || std::find(lines.begin(), lines.end(), line.substr(0, Width)) != lines.end())
                continue;
            for (size_t at = 0; at < line.size(); at += Width)
                lines.push_back((at ? "    " : "") + line.substr(at, Width));
        }
    }
    texts->setProblemLines(lines);
}

bool DemoApp::update(double dt)
{
    if (profiler)
        profiler->beginFrame();
    if (watcher)
        takeUpChangedSources();
    const bool keepRunning = handleInput(*this, dt);

    frameTimeSum += dt;
    ++frameCounter;
    if (fixedFps == 0 && adaptiveResolution && !viewer.drawAll)
        liveResolution.update(dt);
    if (frameTimeSum > 0.5)
        updateFpsDisplay();

    TimeLine& timeline = script->timeline;
    if (timelineRunning && loop.active() && dt > 0.0 &&
        (fixedFps > 0 ? FrameTime(showFrame + 1) : float(double(timeline.getTime()) + dt)) >= *loop.end) {
        // The loop's end: back to its start exactly, as a jump goes, so every pass draws the same frames.
        jumpTo(fixedFps > 0 ? FrameTime(std::lround(double(*loop.start) * fixedFps)) : *loop.start);
    } else if (timelineRunning) {
        // A fixed run counts frames: the time of each is the same however the run got there.
        if (fixedFps > 0 && dt > 0.0)
            timeline.advanceTo(FrameTime(++showFrame));
        else if (fixedFps == 0)
            timeline.advance(float(dt));
    }
    showTime = timeline.getTime();
    if (profiler)
        profiler->setFrameClock(showTime);
    placeDuck();
    updateClockText();

    const Camera& shadowSource = viewer.shadowsFollowCinematic ? *scene->cinematicCamera : *currentCamera;
    scene->shadowFrustum->update(inverse(renderer.shadowRangeProjection * shadowSource.viewMatrix));
    scene->cinematicFrustumDrawable->frustum->update(inverse(renderer.projection * scene->cinematicCamera->viewMatrix));

    updateWaterState();
    soundtrack.setWavesVolume(script->introFadeIn->value * 0.5f);

    const bool countParticles = input.keyPressedOnce('P');
    if (countParticles)
        glBeginQuery(GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN, particleQuery);
    if (viewer.particlesEnabled && timelineRunning)
        stepParticlesTo(showTime);
    if (countParticles) {
        glEndQuery(GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN);
        GLuint count = 0;
        glGetQueryObjectuiv(particleQuery, GL_QUERY_RESULT, &count);
        LogInfo(boost::format("Particle count: %1%") % count);
    }

    if (timelineRunning)
        updateSunDirection();
    scene->sun->transform[3] = glm::vec4(position(currentCamera->getTransform()) - 10.0f * scene->light->direction, 1.0f);
    soundtrack.setQuackPosition(position(scene->duck->getTransform()));
    PlaceListener(*currentCamera);
    Sound::update();
    // The credits fade the music out, in every run that mixes sound, drawn or not (a join draws
    // nothing and fades it as a whole recording does).
    if (script->outroFade->value > 0.0f && script->creditsFade->value > 0.0f)
        soundtrack.setMusicVolume(std::max(0.0f, soundtrack.musicVolume() - script->creditsFade->value / 3.0f));

    return timeline.getTime() < endTime && keepRunning && window.isOpen();
}

void DemoApp::updateFpsDisplay()
{
    fps = float(double(frameCounter) / frameTimeSum);
    texts->fpsText->text = boost::lexical_cast<std::string>(std::floor(fps));
    texts->fpsText->rebuild();
    frameCounter = 0;
    frameTimeSum = 0.0;
}

void DemoApp::updateClockText()
{
    texts->clockText->text = ClockText(showTime);
    texts->clockText->rebuild();
}

void DemoApp::updateWaterState()
{
    underwater = IsUnderwater(*scene->terrain, position(currentCamera->getTransform()), showTime);
    if (underwater && !wasUnderwater) {
        soundtrack.enterWater();
        soundtrack.setBubblesTime(0.0); // every dive starts them afresh, as a jump into the water counts
    }
    else if (!underwater && wasUnderwater)
        soundtrack.leaveWater();
    wasUnderwater = underwater;
}

void DemoApp::updateSunDirection()
{
    // From the low morning sun (sunRise 0) up to the day's sun, then down below the horizon.
    const float a = script->sunRise->value, b = script->sunSet->value;
    const glm::vec3 p(0.57735056f + 5.9604645e-8f * a, -0.1329549f + -0.3442733f * a, 0.8055988f + -0.14308876f * a);
    const glm::vec3 e(0.5773507f, 0.088796444f, 0.8116535f);
    const glm::vec3 q = p + (e - p) * b;
    scene->light->direction = q / glm::length(q);
}

namespace {

// Neither of the sun's ramps under way: each rests at its start or its end.
bool SunStill(const ShowScript& script)
{
    const auto resting = [](float value) { return value == 0.0f || value == 1.0f; };
    return resting(script.sunRise->value) && resting(script.sunSet->value);
}

} // namespace

FrameState DemoApp::frameState() const
{
    const ShowScript& s = *script;
    return {.eye = currentCamera,
            .freeFly = currentCamera == scene->freeFlyCamera,
            .underwater = underwater,
            .showTime = showTime,
            .fps = fps,
            .introBlend = s.introBlend->value,
            .introFadeIn = s.introFadeIn->value,
            .introFadeOut = s.introFadeOut->value,
            .introWavyness = s.introWavyness->value,
            .outroFade = s.outroFade->value,
            .creditsFade = s.creditsFade->value,
            .eruptionActive = s.eruptionActive->value,
            .showcaseActive = s.showcaseActive->value,
            .ventGlow = s.eruptionActive->value
                            ? VentGlow(showTime - s.eruptionStart(), s.eruptionLength())
                            : 0.0f,
            .sunStill = SunStill(s) && !sunSteered,
            // Only a post-processed scene has a target of its own to be drawn smaller in.
            .reducedScene = liveResolution.reduced() && viewer.postProcessing,
            .timelineBar = timelineBar,
            .loop = loop};
}

void DemoApp::render()
{
    if (drawFrames)
        composition->render(viewer, frameState(), profiler);
    if (beforePresent)
        beforePresent();
    if (!drawFrames)
        return;
    window.swapBuffers();
    if (profiler)
        profiler->endFrame();
}
