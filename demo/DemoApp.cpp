#include "DemoApp.h"

#include "Benchmark.h"

#include "core/Log.h"
#include "drawables/QuenloModelLoader.h"
#include "core/FSUtils.h"

#include <boost/lexical_cast.hpp>

#include <cmath>

namespace {

// The sound of the show follows the viewer: where the camera is, where it looks, which way is up.
void PlaceListener(const Camera& camera)
{
    const glm::mat4 t = camera.getTransform();
    Sound::setListener(position(t), -glm::vec3(t[2]) * camera.scale.z, glm::vec3(t[1]) * camera.scale.y);
}

} // namespace

std::string ClockText(float seconds) { return boost::lexical_cast<std::string>(seconds).substr(0, 5); }

DemoApp::DemoApp(InputState& inputState, Renderer& appRenderer, Window& appWindow, Sound::Output soundOutput)
    : window(appWindow), input(inputState), renderer(appRenderer)
{
    Font::InitializeLoader();
    ModelLoader::InitializeLoader();
    Sound::Init(soundOutput);
    soundtrack.load();
    endPhase("sound");
    loadPrograms();
    endPhase("programs");
    loadTexts();
    endPhase("fonts and texts");
    setupScene();
    setupTimeline();
    keepFlightPathClear();
    glGenQueries(1, &particleQuery);
    endPhase("script");
}

void DemoApp::endPhase(const char* name)
{
    const auto now = std::chrono::steady_clock::now();
    startupPhases.push_back({name, std::chrono::duration<double>(now - phaseStart).count()});
    phaseStart = now;
}

DemoApp::~DemoApp()
{
    Font::DestroyLoader();
    ModelLoader::DestroyLoader();
    glDeleteQueries(1, &particleQuery);
}

void DemoApp::loadPrograms()
{
    const struct {
        std::shared_ptr<Shader>* member;
        const char* name;
    } catalogue[] = {
        {&colorShader, "colorshader"},
        {&blackShader, "blackshader"},
        {&whiteShader, "whiteshader"},
        {&textureShader, "textureshader"},
        {&phongShader, "textureshaderphong"},
        {&phongSpecularShader, "textureshaderphongspecularmap"},
        {&phongAlphaShader, "textureshaderphongalphatest"},
        {&phongAlphaSpecularShader, "textureshaderphongalphatestspecularmap"},
        {&triplanarShader, "triplanartextureshader"},
        {&triplanarPhongShader, "triplanartextureshaderphong"},
        {&terrainShader, "triplanartextureshaderphongvertexlighting"},
        {&terrainShadowShader, "triplanartextureshaderphongvertexlightingshadowmap"},
        {&textShader, "textshader"},
        {&checkerboardShader, "checkerboard"},
        {&cubeShader, "cubeshader"},
        {&sunShader, "sunshader"},
        {&waterShader, "watershader"},
        {&waterNormalShader, "waternormaldebug"},
        {&transformShader, "transformshader"},
        {&transformAlphaShader, "transformshaderalphatest"},
        {&bubbleDrawShader, "ps_bubble_draw"},
        {&volcanoDrawShader, "ps_volcano_draw"},
        {&passthroughShader, "pp_passthrough"},
        {&underwaterShader, "pp_underwater"},
        {&lightShaftShader, "pp_lightshafts"},
        {&lightScatterShader, "pp_lightscatter"},
        {&introShader, "pp_introblend"},
        {&fadeShader, "pp_fadetoblack"},
    };
    for (const auto& program : catalogue) {
        *program.member = Shader::LoadFromFile(program.name, false);
        if (program.member == &colorShader)
            renderer.initLineBuffer(colorShader);
    }
    volcanoShader = Shader::LoadFromFile("ps_volcano", true);
    splashShader = Shader::LoadFromFile("ps_splash", true);
    bubbleShader = Shader::LoadFromFile("ps_bubble", true);
    terrainFlatSandShader = Shader::LoadFromFile("triplanartextureshaderphongvertexlighting", false, {"GROUND_FLAT_SAND"});
    terrainFlatSandShadowShader =
        Shader::LoadFromFile("triplanartextureshaderphongvertexlightingshadowmap", false, {"GROUND_FLAT_SAND"});
    openWaterShader = Shader::LoadFromFile("watershader", false, {"OPEN_WATER"});
    depthViewShader = Shader::LoadFromFile("pp_passthrough", false, {"DEPTH_AS_GREY"});
    shadowDepthSampler = std::make_unique<DepthValueSampler>();
    // A program that did not load stops the show here, not at the first frame that draws with it.
    for (int id = 0; id < QUENLO_MAX_SHADERS; ++id)
        if (const auto program = Shader::Registered(id))
            program->checkLoaded();
}

void DemoApp::loadTexts()
{
    // The overlay is laid out for the default window and scales with the window from there.
    ScaleTextWithWindow(800, 600);
    renderer.textShader = textShader;
    renderer.consoleFont = Font::LoadSystemFont("consolab.ttf", 14);
    clockFont = Font::LoadSystemFont("impact.ttf", 72);
    textFont = Font::LoadSystemFont("courbd.ttf", 28);
    fpsText = renderer.createString("0", textFont);
    clockText = renderer.createString("0", clockFont);
    const char* const credits[] = {"ONDREVIA", "a day on an island in the sea", "drawn live with OpenGL 3.3",
                                   "engine: QuenloEngine v0.1", "all content made by code"};
    for (size_t i = 0; i < creditTexts.size(); ++i)
        creditTexts[i] = renderer.createString(credits[i], i == 0 ? clockFont : textFont); // the title large
}

void DemoApp::beginMainLoop()
{
    currentCamera = cinematicCamera;
    renderer.currentProjection = &renderer.projection;
    uploadWaves();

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

float DemoApp::FrameTime(long frame) const { return float(double(frame) / std::max(fixedFps, 1)); }

void DemoApp::jumpTo(float t)
{
    const auto start = std::chrono::steady_clock::now();
    timeline.SetTime(t);
    afterJump();
    lastJumpSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void DemoApp::afterJump()
{
    const float t = timeline.getTime();
    if (fixedFps > 0)
        showFrame = std::lround(double(t) * fixedFps);
    showTime = t;
    placeDuck();
    updateClockText();
    // The timeline's replay starts a track whose start it crosses; a track already playing is
    // moved to this time; before the first start, none plays.
    const int track = soundtrack.currentMusicTrack();
    if (t <= MusicOneStart)
        soundtrack.stopMusic();
    else if (track != 0)
        soundtrack.setMusicPosition(double(t) - double(track == 2 ? MusicTwoStart : MusicOneStart));
    soundtrack.setMusicPaused(!timelineRunning);
    soundtrack.setWavesTime(t);
    // The water as it is here, without the splash of a dive nobody saw; the bubbles as long as the
    // eye has been under.
    underwater = wasUnderwater = IsUnderwater(*terrain, position(currentCamera->getTransform()));
    soundtrack.setFilterActive(underwater);
    soundtrack.setBubblesPaused(!underwater);
    if (underwater)
        soundtrack.setBubblesTime(double(t) - double(underwaterSince(t)));
    for (const auto& system : {bubbles, splash, volcano})
        system->restart();
    particleSteps = 0;
    if (particlesEnabled)
        stepParticlesTo(t);
}

void DemoApp::placeDuck()
{
    const float t = timeline.getTime();
    if (t > DuckPathStart)
        duckPath->placeAt(float(double(t) - double(DuckPathStart)));
}

glm::vec3 DemoApp::cinematicEyeAt(float t) const
{
    if (t > CameraPathStart)
        return cameraPath->eyeAt(float(double(t) - double(CameraPathStart)));
    return t > 0.0f ? glm::vec3(cameraPath->keyframes.front().eye) : glm::vec3(10000000.0f);
}

float DemoApp::underwaterSince(float t) const
{
    // Back over the steps the eye has been under water, to the first of them.
    const double step = 1.0 / particleRate;
    long first = long(std::floor(double(t) * particleRate + 1e-3));
    while (first > 0 && underwaterAt(float(double(first - 1) * step)))
        --first;
    return float(double(first) * step);
}

bool DemoApp::underwaterAt(float t) const
{
    if (currentCamera != cinematicCamera)
        return underwater;
    return IsUnderwater(*terrain, cinematicEyeAt(t));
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
            splash->update(at, float(step));
            bubbles->update(at, float(step));
        }
        if (eruptionActive->runsAt(at))
            volcano->update(at, float(step));
    }
}

void DemoApp::uploadWaves()
{
    for (const auto& program : {waterShader, openWaterShader, waterNormalShader})
        setWaveUniforms(*terrain, *program);
}

bool DemoApp::update(double dt)
{
    if (profiler)
        profiler->beginFrame();
    const bool keepRunning = handleInput(*this, dt);

    frameTimeSum += dt;
    ++frameCounter;
    if (frameTimeSum > 0.5)
        updateFpsDisplay();

    if (timelineRunning) {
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

    const Camera& shadowSource = shadowsFollowCinematic ? *cinematicCamera : *currentCamera;
    shadowFrustum->update(inverse(renderer.shadowRangeProjection * shadowSource.viewMatrix));
    cinematicFrustumDrawable->frustum->update(inverse(renderer.projection * cinematicCamera->viewMatrix));

    updateWaterState();
    soundtrack.setWavesVolume(introFadeIn->value * 0.5f);

    const bool countParticles = input.keyPressedOnce('P');
    if (countParticles)
        glBeginQuery(GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN, particleQuery);
    if (particlesEnabled && timelineRunning)
        stepParticlesTo(showTime);
    if (countParticles) {
        glEndQuery(GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN);
        GLuint count = 0;
        glGetQueryObjectuiv(particleQuery, GL_QUERY_RESULT, &count);
        LogInfo(boost::format("Particle count: %1%") % count);
    }

    if (timelineRunning)
        updateSunDirection();
    sun->transform[3] = glm::vec4(position(currentCamera->getTransform()) - 10.0f * light->direction, 1.0f);
    soundtrack.setQuackPosition(position(duck->getTransform()));
    PlaceListener(*currentCamera);
    Sound::update();

    return timeline.getTime() < endTime && keepRunning && window.isOpen();
}

void DemoApp::updateFpsDisplay()
{
    fps = float(double(frameCounter) / frameTimeSum);
    fpsText->text = boost::lexical_cast<std::string>(std::floor(fps));
    fpsText->rebuild();
    frameCounter = 0;
    frameTimeSum = 0.0;
}

void DemoApp::updateClockText()
{
    clockText->text = ClockText(showTime);
    clockText->rebuild();
}

void DemoApp::updateWaterState()
{
    underwater = IsUnderwater(*terrain, position(currentCamera->getTransform()));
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
    const float a = sunRise->value, b = sunSet->value;
    const glm::vec3 p(0.57735056f + 5.9604645e-8f * a, -0.1329549f + -0.3442733f * a, 0.8055988f + -0.14308876f * a);
    const glm::vec3 e(0.5773507f, 0.088796444f, 0.8116535f);
    const glm::vec3 q = p + (e - p) * b;
    light->direction = q / glm::length(q);
}
