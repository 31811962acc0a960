#pragma once
// The show: one object that owns every resource of the island scene, brings them up in a fixed
// order, advances the world once per frame and composes each frame from its passes.
#include "scene/Camera.h"
#include "drawables/DebugDrawables.h"
#include "render/FrameProfiler.h"
#include "anim/KeyframeAnimation.h"
#include "scene/Light.h"
#include "particles/ParticleSystem.h"
#include "render/QuenloRenderer.h"
#include "gpu/QuenloShader.h"
#include "text/QuenloText.h"
#include "gpu/QuenloTexture.h"
#include "platform/QuenloWindow.h"
#include "drawables/SceneNode.h"
#include "drawables/Skybox.h"
#include "terrain/Terrain.h"
#include "anim/TimeLine.h"
#include "Soundtrack.h"

#include <GL/glew.h>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <optional>
#include <vector>

using DrawableList = std::vector<std::shared_ptr<Drawable>>;

// How long one part of the start-up took.
struct StartupPhase {
    std::string name;
    double seconds;
};

// Where one act of the show begins on its clock.
struct Act {
    const char* name;
    float start;
};

class DemoApp {
public:
    // The show's acts in order, for the benchmark's plots and trace.
    static const std::vector<Act>& Acts();

    // The show lasts this long on the timeline's clock; the program ends when it is over.
    static constexpr float ShowLength = 140.0f;
    // When the two music tracks start on that clock, and when the flight and the swim begin.
    static constexpr float MusicOneStart = 18.0f;
    static constexpr float MusicTwoStart = 70.0f;
    static constexpr float CameraPathStart = 17.0f;
    static constexpr float DuckPathStart = 11.0f;

    // Loads every program, font, texture, model and sound, populates the island and builds the
    // script. Throws when a resource is missing or broken.
    DemoApp(InputState& input, Renderer& renderer, Window& window,
            Sound::Output soundOutput = Sound::Output::Device);
    ~DemoApp();
    DemoApp(const DemoApp&) = delete;
    DemoApp& operator=(const DemoApp&) = delete;

    // Prepares the first frame; `startTime` moves the show there before it begins.
    void beginMainLoop();
    // Advances the world by dt seconds; false when the program is to stop.
    bool update(double dt);
    // Draws the frame and presents it.
    void render();
    // The terrain's wave trains to both water programs (after every load of the programs).
    void uploadWaves();
    void updateFpsDisplay();

    // Where the show opens and where it ends (seconds on its clock); set before beginMainLoop.
    float startTime = 0.0f;
    float endTime = ShowLength;
    // Frames per second of a run on a fixed step (recording, benchmark), 0 for a live run. Frame i
    // of a fixed run is at show time i / fixedFps exactly, wherever the run began.
    int fixedFps = 0;
    // Steps per second the particles are simulated at, live or not: their state at a time is that
    // of the steps up to it.
    int particleRate = 30;

    // Moves the show to `t` as if it had played there: everything on screen and in the speakers is
    // computed from `t`, the particles run forward from their start, and the music is placed; no
    // one-shot sound fires.
    void jumpTo(float t);
    // What a jump sets without playing through (sounds, the water, the particles, the clock), after
    // the timeline was moved; the End key resets the timeline and calls it.
    void afterJump();
    // How long the last jumpTo took, the particles' warm-up included.
    double lastJumpSeconds = 0.0;
    // Times the passes of every frame when set (benchmark runs).
    FrameProfiler* profiler = nullptr;
    // Called with the finished frame still in the back buffer, right before it is presented
    // (recording and tests read it there).
    std::function<void()> beforePresent;

    // Flags, toggled by the viewer's keys.
    bool running = false;
    bool cullingEnabled = true;
    // Everything drawn every frame at full detail, none left out for being out of view (--drawAll).
    bool drawAll = false;
    // False for a run that only needs the sound: each frame is stepped and handed to beforePresent
    // without drawing anything.
    bool drawFrames = true;
    // Whether the world has been drawn yet, beneath the opening's black or in view.
    bool worldDrawn = false;
    // Far ground from coarser grids (when not drawing everything).
    bool detailByDistance = true;
    // Ground beyond the shadow map's reach drawn without the map (when not drawing everything).
    bool groundBeyondShadowsUnshadowed = true;
    // The fronds' cut-outs read from one mip level into the shadow map on a software rasterizer
    // (when not drawing everything).
    bool nearestMipCutoutShadows = true;
    // The ground's flat sand and the open water drawn by the programs that leave out what cannot
    // show there: the stone and the side projections, the foam (when not drawing everything).
    bool surfaceVariants = true;
    bool wireframe = false;
    bool postProcessing = true;
    bool combinedTrees = true;
    bool shadowsEnabled = true;
    bool timelineRunning = true;
    bool shadowsFollowCinematic = true;
    bool debugWaterNormals = false;
    bool underwater = false;
    bool wasUnderwater = false;
    bool particlesEnabled = true;
    bool reduceShadowSwimming = true;

    float fps = 0.0f;
    double time = 0.0; // the frame loop's clock at the start of this frame

    Window& window;
    InputState& input;
    Renderer& renderer;

    std::shared_ptr<Texture> logoTexture;
    GLuint particleQuery = 0;
    // The music, the surf, the quacking, the bubbles and the splash.
    Soundtrack soundtrack;
    TimeLine timeline;

    std::shared_ptr<Font> clockFont;
    std::shared_ptr<Font> textFont;
    std::shared_ptr<RenderableString> fpsText;
    std::shared_ptr<RenderableString> clockText;
    std::array<std::shared_ptr<RenderableString>, 5> creditTexts;

    std::shared_ptr<Terrain> terrain;
    std::shared_ptr<MeshDrawable> terrainDrawable;
    std::unique_ptr<NearestMipSampler> cutoutShadowSampler; // on a software rasterizer
    std::unique_ptr<DepthValueSampler> shadowDepthSampler;  // for the view of the shadow map
    std::vector<BoundingBox> groundBoxes; // the terrain's chunks in the world: all that reads the shadow map
    std::shared_ptr<MeshDrawable> waterDrawable;
    std::shared_ptr<MeshDrawable> combinedTreesA;
    std::shared_ptr<MeshDrawable> combinedTreesB;
    std::shared_ptr<Skybox> skybox;
    std::shared_ptr<BillboardSystem> sun;
    std::shared_ptr<MeshDrawable> duck;
    std::shared_ptr<ParticleSystem> bubbles;
    std::shared_ptr<ParticleSystem> splash;
    std::shared_ptr<ParticleSystem> volcano;
    DrawableList rocks;
    DrawableList models; // the stone figures
    DrawableList showcaseModels;
    DrawableList treesA;
    DrawableList treesB;
    DrawableList shadowCasters;

    std::shared_ptr<LinearTimelineInterpolator> introBlend, introFadeIn, introFadeOut, introWavyness;
    std::shared_ptr<LinearTimelineInterpolator> sunRise, sunSet, outroFade, creditsFade;
    std::shared_ptr<BooleanDuration> eruptionActive, showcaseActive;

    // The program catalogue, in the order of its ids.
    std::shared_ptr<Shader> colorShader, blackShader, whiteShader, textureShader, phongShader, phongSpecularShader,
        phongAlphaShader, phongAlphaSpecularShader, triplanarShader, triplanarPhongShader, terrainShader,
        terrainShadowShader, textShader, checkerboardShader, cubeShader, sunShader, waterShader, waterNormalShader,
        transformShader, transformAlphaShader, bubbleDrawShader, volcanoDrawShader, passthroughShader,
        underwaterShader, lightShaftShader, lightScatterShader, introShader, fadeShader, volcanoShader, splashShader, bubbleShader,
        terrainFlatSandShader, terrainFlatSandShadowShader, openWaterShader, depthViewShader;

    std::shared_ptr<ParallelLightSource> light;
    std::shared_ptr<Camera> freeFlyCamera;
    std::shared_ptr<Camera> cinematicCamera;
    std::shared_ptr<Camera> currentCamera;
    std::shared_ptr<Frustum> shadowFrustum;
    std::shared_ptr<FrustumDrawable> cinematicFrustumDrawable;
    std::shared_ptr<FrustumDrawable> lightFrustumDrawable;
    std::shared_ptr<BoundingBoxDrawable> duckBoundsDrawable;

    // The frame-rate display counts frames and their time until half a second has passed.
    unsigned frameCounter = 0;
    double frameTimeSum = 0.0;
    // The show's time this frame (the timeline's clock): what the waves, the particles, the
    // underwater view and the clock display follow.
    float showTime = 0.0f;
    // The frame of a fixed run, and the particle steps taken so far.
    long showFrame = 0;
    long particleSteps = 0;
    std::shared_ptr<KeyframeLookatCamera> cameraPath;
    std::shared_ptr<KeyframeAnimation> duckPath;

    // Where the start-up time went, in the order of the work.
    std::vector<StartupPhase> startupPhases;

    // Shadow-pass polygon offset, tuned with held keypad keys.
    float shadowOffsetFactor = 6.5f;
    float shadowOffsetUnits = 4.0f;

    // Scene population (one seeded generator per call, so the same resources give the same scene).
    void setupScene();
    int scatterModels(int count, float centreX, float centreZ, float sizeX, float sizeZ, float minHeight,
                      float maxHeight, float scaleMin, float scaleRange, float heightOffset, DrawableList& list,
                      bool randomTilt, int seed, const std::shared_ptr<MeshDrawable>& model);
    void placeRing(float startAngle, float centreX, float centreZ, float radius, float heightOffset, DrawableList& list,
                   const std::shared_ptr<MeshDrawable>& model);
    int plantTrees(float centreX, float centreZ, float sizeX, float sizeZ, const std::shared_ptr<MeshDrawable>& modelA,
                   const std::shared_ptr<MeshDrawable>& modelB);
    void createSplashParticles(std::vector<Particle>& list) const;
    // Rocks and plants in the way of the camera's flight would fill the frame as it passes: they go.
    void keepFlightPathClear();
    static constexpr float RockClearance = 40.0f;
    // The churned water around the dive; more hide the sea floor behind a wall of bubbles.
    static constexpr int SplashBubbles = 2000;
    void createBubbleEmitters(std::vector<Particle>& list) const;

    // The script.
    void setupTimeline();
    void buildCameraPath();
    void buildDuckPath();

    // The passes of a frame.
    // The sun's shadow map, the scene and its post-processing onto the screen.
    void renderWorld();
    // Whether the opening's or the closing's black hides the whole frame, so that the world beneath
    // it need not be drawn.
    bool blackOverWholeFrame() const;
    // The shadow-map texels the ground in view can read (all of them with --drawAll, or while the
    // scene is shown from the sun).
    TexelRect shadowTexelsRead(bool sceneFromLight) const;
    void drawShadowCasters(const TexelRect& texels);
    void drawScene();
    void drawSky();
    void drawTerrain();
    // Draws the lead of every chunk's runs with `leadProgram` and the rest with `program`, or all
    // with `program` when nothing is culled or the variants are off.
    void drawLeadAndRest(const std::shared_ptr<Shader>& leadProgram, const std::shared_ptr<Shader>& program,
                         const std::function<void(const std::shared_ptr<Shader>&)>& drawWith);
    void drawTerrainParts(const std::shared_ptr<Shader>& program, const std::shared_ptr<Shader>& flatSandProgram);
    void drawTerrainWith(const std::shared_ptr<Shader>& program);
    void drawWater();
    void drawWaterWith(const std::shared_ptr<Shader>& program);
    void drawTrees();
    void postProcess();
    void drawDebugView();
    void drawHud();

    // Whether the eye is under water at show time `t`: the flight's at that time, or the free-fly
    // camera's now.
    bool underwaterAt(float t) const;
    // When the eye went under water, on the step before `t`, in the stretch it is still under.
    float underwaterSince(float t) const;
    // The particle steps from the last one taken up to show time `t`.
    void stepParticlesTo(float t);

private:
    // Ends the current start-up phase under `name`.
    void endPhase(const char* name);
    void loadPrograms();
    void loadTexts();
    void updateClockText();
    void updateWaterState();
    void placeDuck();
    glm::vec3 cinematicEyeAt(float t) const;
    // Show time of frame `frame` of a fixed run.
    float FrameTime(long frame) const;
    void updateSunDirection();
    void updateListener();
    void drawIntro();
    void drawClosing();
    void drawBubbles();
    void drawQuad(const std::shared_ptr<Shader>& program);
    glm::vec2 sunScreenPosition() const;

    std::chrono::steady_clock::time_point phaseStart = std::chrono::steady_clock::now();
};

// The viewer's commands, polled at the start of every update; false ends the program.
bool handleInput(DemoApp& app, double dt);
void handleKeyCommands(DemoApp& app);
// The clock display: the first five characters of the time written with nine significant digits
// ("12.34", "100.1", "0.100", "3.5").
std::string ClockText(float seconds);
// The part of a pitch change that keeps the accumulated pitch within −90…90 degrees.
float PitchChange(float pitch, float delta);
