#pragma once
// One frame of the show, drawn from the show's state as the update left it: the sun's shadow map,
// the scene into the show's render targets, one post-processing pass onto the screen (none of
// these while the opening's or the closing's black hides them all), the intro and closing
// overlays, the bubbles, and — with the free-fly camera — the debug view and the text display.
#include "ShowPrograms.h"
#include "ShowScene.h"
#include "ShowScript.h"
#include "ShowSettings.h"
#include "ShowTargets.h"
#include "TimelineBar.h"

#include "render/FrameProfiler.h"
#include "render/QuenloRenderer.h"
#include "text/QuenloText.h"

#include <array>
#include <memory>
#include <optional>
#include <vector>

// The text the show draws over its frames: the frame rate and the clock with the free-fly camera,
// the credits at the end, and the log console.
struct ShowTexts {
    ShowTexts(Renderer& renderer, const ShowPrograms& programs);

    std::shared_ptr<Font> clockFont;
    std::shared_ptr<Font> textFont;
    std::shared_ptr<RenderableString> fpsText;
    std::shared_ptr<RenderableString> clockText;
    std::array<std::shared_ptr<RenderableString>, 5> creditTexts;
    LogConsole console;
    // What is wrong with the script or the programs on disk, a string per line, drawn over the show
    // until it is mended; none when all is well.
    std::vector<std::shared_ptr<RenderableString>> problemLines;
    void setProblemLines(const std::vector<std::string>& lines);
    Renderer& renderer;
};

// The viewer's switches and what the held keys ask to see, as the last update left them.
struct ViewerState {
    bool cullingEnabled = true;
    // Everything drawn every frame at full detail, none left out for being out of view (--drawAll).
    bool drawAll = false;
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
    bool shadowsFollowCinematic = true;
    bool debugWaterNormals = false;
    bool particlesEnabled = true;
    bool reduceShadowSwimming = true;
    // Shadow-pass polygon offset, tuned with held keypad keys.
    float shadowOffsetFactor = 6.5f;
    float shadowOffsetUnits = 4.0f;
    // Held keys: the scene seen from the sun (B), the shadow map (N), the light-scattering
    // occlusion image (V).
    bool sceneFromLight = false;
    bool showShadowMap = false;
    bool showOcclusion = false;
    // What the clears fill with (grey with I, black again with O).
    glm::vec4 clearColour{0.0f, 0.0f, 0.0f, 1.0f};
};

// What one frame shows, besides the viewer's switches.
struct FrameState {
    std::shared_ptr<Camera> eye; // the camera in use
    bool freeFly = false;        // the debug view and the text display show
    bool underwater = false;
    float showTime = 0.0f;
    float fps = 0.0f;
    // The script's values at this time.
    float introBlend = 0.0f, introFadeIn = 0.0f, introFadeOut = 0.0f, introWavyness = 0.0f;
    float outroFade = 0.0f, creditsFade = 0.0f;
    bool eruptionActive = false, showcaseActive = false;
    float ventGlow = 0.0f; // the strength of the eruption's light (VentGlow)
    // Neither the sunrise nor the sunset is under way: the sun stands still.
    bool sunStill = false;
    // The 3D scene drawn at a reduced resolution and scaled up as it is post-processed (live frames
    // that run late).
    bool reducedScene = false;
    // The timeline bar over the frame, with the loop it marks.
    bool timelineBar = false;
    ShowLoop loop;
};

class FrameComposition {
public:
    FrameComposition(Renderer& renderer, ShowTargets& targets, const ShowPrograms& programs, ShowScene& scene,
                     ShowScript& script, ShowTexts& texts, Antialiasing antialiasing);
    ~FrameComposition();
    FrameComposition(const FrameComposition&) = delete;
    FrameComposition& operator=(const FrameComposition&) = delete;

    // Draws the frame into the window's back buffer; `profiler`, when set, times its passes.
    void render(const ViewerState& viewer, const FrameState& frame, FrameProfiler* profiler);
    // The held shadow map is drawn afresh by the next frame that uses it.
    void forgetHeldShadows() { heldContent.reset(); }

private:
    // What a pass leaves to the passes after it, in this frame and the next, beside what it states
    // itself: blending (the overlays turn it on, and the next frame's opaque scene draws with it),
    // face culling (with the viewer's culling off, the sky and the sea leave it off and the debug
    // view on) and the polygon mode (the bubbles' pass sets the next frame's shadow casters').
    // Everything else a pass states whole.
    struct Carried {
        bool blend = false;
        bool cullBackFaces = true; // the first frame starts with back faces culled
        bool wireframe = false;
    };
    // A pass's raster state: the defaults with what is carried.
    RasterState carriedState() const;

    // Whether the opening's or the closing's black hides the whole frame, so that the world beneath
    // it need not be drawn.
    static bool BlackOverWholeFrame(const FrameState& frame);
    // The shadow map, the scene and its post-processing; the context the overlays draw with.
    DrawContext renderWorld(const ViewerState& viewer, const FrameState& frame, FrameProfiler* profiler);
    void drawShadowMap(const ViewerState& viewer, const FrameState& frame);
    // The map fitted to the view, with everything that casts in it.
    void drawFittedShadowMap(const ViewerState& viewer, const FrameState& frame, const RenderTarget& map);
    // The held map of what stands still, drawn again only when what it shows changes, with what
    // moves drawn over it.
    void drawHeldShadowMaps(const ViewerState& viewer, const FrameState& frame);
    const ShadowWindowGrid& heldShadowGrid();
    // The shadow-map texels the ground in view can read (all of them with --drawAll, or while the
    // scene is shown from the sun).
    TexelRect shadowTexelsRead(const ViewerState& viewer, const FrameState& frame) const;
    enum class Casters { All, Still, Moving };
    // Draws the casters into the shadow map begun, from the sun's view as the renderer has it,
    // leaving out what cannot cast into `reach` (with everything drawn, nothing), writing only the
    // `scissor`'s texels when one is given.
    void drawShadowCasters(const ViewerState& viewer, const FrameState& frame, Casters which, const ViewVolume& reach,
                           const TexelRect* scissor);
    bool nearestMipCutoutShadows(const ViewerState& viewer) const;
    void drawScene(const ViewerState& viewer, const FrameState& frame, const DrawContext& eye, FrameProfiler* profiler);
    void drawSky(const DrawContext& context, const RasterState& opaque);
    void drawTerrain(const ViewerState& viewer, const DrawContext& context, const SurfacePrograms& lit);
    // Draws the lead of every chunk's runs with `leadProgram` and the rest with `program`, or all
    // with `program` when nothing is culled or the variants are off.
    void drawLeadAndRest(const ViewerState& viewer, const DrawContext& context, const std::shared_ptr<Shader>& leadProgram,
                         const std::shared_ptr<Shader>& program,
                         const std::function<void(const DrawContext&)>& drawWith);
    void drawTerrainParts(const ViewerState& viewer, const DrawContext& context, const std::shared_ptr<Shader>& program,
                          const std::shared_ptr<Shader>& flatSandProgram);
    void drawTerrainWith(const DrawContext& context);
    void drawWater(const ViewerState& viewer, const FrameState& frame, const DrawContext& context,
                   const RasterState& opaque);
    void drawWaterWith(const FrameState& frame, const DrawContext& context);
    // The palms' trunks, and the combined palms' fronds when `fronds` says so (they are blended later
    // otherwise); the palms one by one are cut out, trunks and fronds in one draw.
    void drawTrees(const ViewerState& viewer, const DrawContext& context, const RasterState& opaque,
                   const SurfacePrograms& lit, bool fronds);
    // Draws with the cut-outs' program: with soft edges into a multisampled scene.
    void drawCutOuts(const ViewerState& viewer, const DrawContext& context, const RasterState& opaque,
                     const SurfacePrograms& lit, const std::function<void(const DrawContext&)>& draw);
    // The fronds blended by the share of each pixel they cover.
    void drawBlendedFronds(const DrawContext& context, const RasterState& opaque, const SurfacePrograms& lit);
    // Whether the scene is drawn into samples, or smoothed as it is composed.
    bool multisampled(const ViewerState& viewer) const;
    bool smoothed(const ViewerState& viewer) const;
    // The eruption's glowing sprites into the glow target, blurred there; the raster state as before.
    void drawGlow(const DrawContext& eye);
    void postProcess(const ViewerState& viewer, const FrameState& frame, const DrawContext& eye);
    void drawIntro(const FrameState& frame, const DrawContext& eye, FrameProfiler* profiler);
    void drawClosing(const FrameState& frame, const DrawContext& eye, FrameProfiler* profiler);
    void drawBubbles(const ViewerState& viewer, const FrameState& frame, const DrawContext& eye, FrameProfiler* profiler);
    void drawDebugView(const DrawContext& eye);
    void drawHud(const FrameState& frame, const DrawContext& eye);
    // The text program made current, blending on over the carried state: for text over the frame.
    DrawContext beginText(const DrawContext& eye);
    // What is wrong with the script or the programs on disk, over the finished frame.
    void drawProblems(const FrameState& frame, const DrawContext& eye);
    // How far the clock and the problems above it rise over the timeline bar.
    int barLift(const FrameState& frame) const;
    void drawTimelineBar(const FrameState& frame, const DrawContext& eye);
    glm::vec2 sunScreenPosition(const FrameState& frame) const;
    const glm::mat4& sceneProjection() const;

    Renderer& renderer;
    ShowTargets& targets;
    const ShowPrograms& programs;
    ShowScene& scene;
    ShowScript& script;
    ShowTexts& texts;
    // The shadow pass's cut-outs from one mip level (on a software rasterizer), and the shadow map
    // read as depths for its view.
    std::unique_ptr<NearestMipSampler> cutoutShadowSampler;
    DepthValueSampler shadowDepthSampler;
    Carried carried;
    const Antialiasing antialiasing;
    // While the sun stands still: the grid of its held maps (for the direction it was made for) and
    // what the held map shows, so that it is drawn again only when that changes.
    const BoundingBox shadowWorld;
    std::optional<ShadowWindowGrid> shadowGrid;
    struct HeldContent {
        ShadowWindow window;
        glm::vec3 sunDirection{0.0f};
        bool fronds = false, nearestMip = false, cullBackFaces = false, wireframe = false;
        float offsetFactor = 0.0f, offsetUnits = 0.0f;
        bool operator==(const HeldContent&) const = default;
    };
    std::optional<HeldContent> heldContent;
    // The held map's texels that what moves was drawn over, kept in ShowTargets::shadowSavedUnder.
    std::optional<TexelRect> savedUnder;
    // Whether the world has been drawn yet, beneath the opening's black or in view.
    bool worldDrawn = false;
    // The scene is seen with the sun's projection once a shadow map is drawn while it is shown from
    // the sun, with the eye's otherwise; kept from frame to frame, as the sun's view is.
    bool sunProjection = false;
    // The timeline bar's rectangles and texts, made when it is first shown.
    GLuint barVertexArray = 0, barBuffer = 0;
    std::vector<std::shared_ptr<RenderableString>> actLabels;
    std::shared_ptr<RenderableString> barClock, barLoop;
};
