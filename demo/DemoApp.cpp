#include "DemoApp.h"

#include "Benchmark.h"

#include "core/Log.h"
#include "drawables/QuenloModelLoader.h"
#include "sound/QuenloSound.h"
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
    InitializeImageLibrary();
    ModelLoader::InitializeLoader();
    Sound::Init(soundOutput);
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

    if (startTime > 0.0f) {
        timeline.SetTime(startTime);
        // The track playing now continues where it would be had the show run from the start.
        const float trackStart = Sound::currentMusicTrack() == 2 ? MusicTwoStart : MusicOneStart;
        if (Sound::currentMusicTrack() != 0)
            Sound::setMusicPosition(double(timeline.getTime()) - double(trackStart));
    }
}

void DemoApp::uploadWaves()
{
    setWaveUniforms(*terrain, *waterShader);
    setWaveUniforms(*terrain, *waterNormalShader);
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

    if (timelineRunning)
        waveClock = timeline.advance(float(dt));

    const glm::vec3 duckPosition = position(duck->getTransform());
    duckPath->heightOffset = waveHeightAt(*terrain, duckPosition.x, duckPosition.z, waveClock);
    duckPath->up = waveNormalAt(*terrain, duckPosition.x, duckPosition.z, waveClock);

    updateClockText();

    const Camera& shadowSource = shadowsFollowCinematic ? *cinematicCamera : *currentCamera;
    shadowFrustum->update(inverse(renderer.shadowRangeProjection * shadowSource.viewMatrix));
    cinematicFrustumDrawable->frustum->update(inverse(renderer.projection * cinematicCamera->viewMatrix));

    updateWaterState();
    Sound::setWavesVolume(introFadeIn->value * 0.5f);

    const bool countParticles = input.keyPressedOnce('P');
    if (countParticles)
        glBeginQuery(GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN, particleQuery);
    if (particlesEnabled && timelineRunning) {
        const ProfileScope scope(profiler, int(Pass::Particles));
        const float t = float(time), d = float(dt);
        if (underwater) {
            splash->update(t, d);
            bubbles->update(t, d);
        }
        if (eruptionActive->value)
            volcano->update(t, d);
    }
    if (countParticles) {
        glEndQuery(GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN);
        GLuint count = 0;
        glGetQueryObjectuiv(particleQuery, GL_QUERY_RESULT, &count);
        LogInfo(boost::format("Particle count: %1%") % count);
    }

    if (timelineRunning)
        updateSunDirection();
    sun->transform[3] = glm::vec4(position(currentCamera->getTransform()) - 10.0f * light->direction, 1.0f);
    Sound::setQuackPosition(position(duck->getTransform()));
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
    clockText->text = ClockText(waveClock);
    clockText->rebuild();
}

void DemoApp::updateWaterState()
{
    underwater = IsUnderwater(*terrain, position(currentCamera->getTransform()));
    if (underwater && !wasUnderwater)
        Sound::enterWater();
    else if (!underwater && wasUnderwater)
        Sound::leaveWater();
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
