#include "FrameComposition.h"

#include "Benchmark.h"
#include "Eruption.h"
#include "ShowScript.h"

#include "core/Log.h"
#include "gpu/GpuWork.h"
#include "platform/QuenloWindow.h"

#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

void DrawList(const DrawableList& list, Renderer& renderer, const DrawContext& context)
{
    for (const auto& drawable : list)
        drawable->draw(renderer, context);
}

} // namespace

ShowTexts::ShowTexts(Renderer& textRenderer, const ShowPrograms& programs)
    : console((ScaleTextWithWindow(800, 600), Font::LoadSystemFont("consolab.ttf", 14)), programs.textShader),
      renderer(textRenderer)
{
    // The overlay is laid out for the default window and scales with the window from there.
    textRenderer.textShader = programs.textShader;
    clockFont = Font::LoadSystemFont("impact.ttf", 72);
    textFont = Font::LoadSystemFont("courbd.ttf", 28);
    fpsText = textRenderer.createString("0", textFont);
    clockText = textRenderer.createString("0", clockFont);
    const char* const credits[] = {"ONDREVIA", "a day on an island in the sea", "drawn live with OpenGL 3.3",
                                   "engine: QuenloEngine v0.1", "all content made by code"};
    for (size_t i = 0; i < creditTexts.size(); ++i)
        creditTexts[i] = textRenderer.createString(credits[i], i == 0 ? clockFont : textFont); // the title large
}

void ShowTexts::setProblemLines(const std::vector<std::string>& lines)
{
    // A few lines are enough to say where; the log has the rest.
    constexpr size_t MostLines = 6;
    problemLines.clear();
    for (size_t i = 0; i < std::min(lines.size(), MostLines); ++i)
        problemLines.push_back(renderer.createString(lines[i], console.font));
}

FrameComposition::FrameComposition(Renderer& appRenderer, ShowTargets& showTargets,
                                   const ShowPrograms& showPrograms, ShowScene& showScene, ShowScript& showScript,
                                   ShowTexts& showTexts, Antialiasing method)
    : renderer(appRenderer), targets(showTargets), programs(showPrograms), scene(showScene), script(showScript),
      texts(showTexts), antialiasing(method), shadowWorld(showScene.shadowWorld())
{
    if (renderer.softwareRasterizer)
        cutoutShadowSampler = std::make_unique<NearestMipSampler>();
}

FrameComposition::~FrameComposition()
{
    glDeleteBuffers(1, &barBuffer);
    glDeleteVertexArrays(1, &barVertexArray);
}

RasterState FrameComposition::carriedState() const
{
    return {.blend = carried.blend, .cullBackFaces = carried.cullBackFaces, .wireframe = carried.wireframe};
}

const glm::mat4& FrameComposition::sceneProjection() const
{
    return sunProjection ? renderer.lightProjection : renderer.projection;
}

void FrameComposition::render(const ViewerState& viewer, const FrameState& frame, FrameProfiler* profiler)
{
    renderer.setClearColour(viewer.clearColour);
    const bool covered = !viewer.drawAll && BlackOverWholeFrame(frame);
    DrawContext eye;
    if (covered) {
        // A software driver builds each program's code when it first draws: the world is drawn once
        // beneath the black, where the pause that costs shows nothing, instead of in the first frame
        // that shows it.
        if (!worldDrawn)
            renderWorld(viewer, frame, profiler);
        renderer.begin({0, {0, 0, renderer.width, renderer.height}, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT});
        carried.wireframe = false;
        sunProjection = false;
        eye = renderer.contextOf(frame.eye, sceneProjection()); // as the world's passes leave it, for the overlays
    } else {
        eye = renderWorld(viewer, frame, profiler);
    }

    if (frame.introFadeOut < 1.0f)
        drawIntro(frame, eye, profiler);
    if (frame.outroFade > 0.0f)
        drawClosing(frame, eye, profiler);
    if (!covered)
        drawBubbles(viewer, frame, eye, profiler);

    if (frame.freeFly) {
        drawDebugView(eye);
        const ProfileScope scope(profiler, int(Pass::Text));
        drawHud(frame, eye);
    }
    if (frame.timelineBar) {
        const ProfileScope scope(profiler, int(Pass::Text));
        drawTimelineBar(frame, eye);
    }
    const DrawContext lines = eye.with(programs.colorShader);
    renderer.UseShader(lines);
    renderer.apply(carriedState());
    renderer.flushLines(lines);
    if (!texts.problemLines.empty())
        drawProblems(frame, eye);
}

DrawContext FrameComposition::beginText(const DrawContext& eye)
{
    const DrawContext text = eye.with(programs.textShader);
    renderer.UseShader(text);
    RasterState blended = carriedState();
    blended.blend = true;
    renderer.apply(blended);
    return text;
}

int FrameComposition::barLift(const FrameState& frame) const
{
    return frame.timelineBar ? int(BarLayout(renderer.width, renderer.height, TextScale()).top) : 0;
}

void FrameComposition::drawProblems(const FrameState& frame, const DrawContext& eye)
{
    const DrawContext text = beginText(eye);
    // Above the clock's place (lifted with it over the timeline bar), in a colour nothing else on
    // screen has.
    const int lineHeight = ScaledPixels(18);
    const int count = int(texts.problemLines.size());
    for (int i = 0; i < count; ++i) {
        const glm::ivec2 at(ScaledPixels(20), ScaledPixels(110) + barLift(frame) + lineHeight * (count - 1 - i));
        // A dark edge keeps it legible over the bright sea and sand.
        DrawString(*text.program, {0.0f, 0.0f, 0.0f, 1.0f}, *texts.problemLines[size_t(i)], {-1.0f, -1.0f},
                   at + glm::ivec2(1, -1));
        DrawString(*text.program, {1.0f, 0.25f, 1.0f, 1.0f}, *texts.problemLines[size_t(i)], {-1.0f, -1.0f}, at);
    }
    carried.blend = false;
    renderer.apply(carriedState());
}

bool FrameComposition::BlackOverWholeFrame(const FrameState& frame)
{
    // The opening's black before it begins to dissolve, the closing's once it is complete.
    const bool openingBlack = frame.introFadeOut < 1.0f && frame.introBlend <= 0.0f;
    return openingBlack || frame.outroFade >= 1.0f;
}

DrawContext FrameComposition::renderWorld(const ViewerState& viewer, const FrameState& frame, FrameProfiler* profiler)
{
    worldDrawn = true;
    if (viewer.shadowsEnabled) {
        const ProfileScope scope(profiler, int(Pass::Shadow));
        drawShadowMap(viewer, frame);
    }

    // Shown from the sun, the scene keeps the projection it had: the sun's once its map was drawn.
    if (!viewer.sceneFromLight)
        sunProjection = false;
    const DrawContext eye =
        renderer.contextOf(viewer.sceneFromLight ? scene.light->getCamera() : frame.eye, sceneProjection());

    {
        const ProfileScope scope(profiler, int(Pass::Scene));
        // Reduced, the scene is drawn smaller and scaled up as it is composed.
        targets.useScene(frame.reducedScene);
        RenderTarget& target = targets.scene();
        if (viewer.postProcessing)
            renderer.begin(target.whole(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT));
        else
            renderer.begin({0, {0, 0, renderer.width, renderer.height}, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT});
        drawScene(viewer, frame, eye, profiler);
        if (viewer.postProcessing)
            target.resolve();
    }

    {
        const ProfileScope scope(profiler, int(Pass::PostProcessing));
        renderer.begin({0, {0, 0, renderer.width, renderer.height}, GL_DEPTH_BUFFER_BIT});
        // Every fragment of the full-screen quad passes and writes its depth, filled.
        carried.wireframe = false;
        if (viewer.postProcessing) {
            RasterState quad = carriedState();
            quad.depthTest = true;
            quad.depthFunc = GL_ALWAYS;
            renderer.apply(quad);
            postProcess(viewer, frame, eye);
        }
    }
    return eye;
}

void FrameComposition::drawShadowMap(const ViewerState& viewer, const FrameState& frame)
{
    // The fit follows the part of the view the shadows cover: where they can fall. A reduced scene
    // has a map of fewer texels fitted.
    const RenderTarget& fitted = frame.reducedScene ? targets.reducedShadowMap : targets.shadowMap;
    renderer.fitShadowProjection(scene.light, scene.shadowFrustum->corners, viewer.reduceShadowSwimming,
                                 fitted.width);
    sunProjection = true;
    if (frame.sunStill && heldShadowGrid().usable())
        drawHeldShadowMaps(viewer, frame);
    else
        drawFittedShadowMap(viewer, frame, fitted);
    scene.lightFrustumDrawable->frustum->update(inverse(renderer.lightProjection * renderer.lightView));
}

void FrameComposition::drawFittedShadowMap(const ViewerState& viewer, const FrameState& frame, const RenderTarget& map)
{
    // Bound every frame: the fitted, the reduced and the held map share one unit.
    map.bindTextures();
    renderer.begin(map.whole(GL_DEPTH_BUFFER_BIT));
    // Only the texels the ground reads: the rest of the map is cleared and left so. What can cast
    // into them is their part of the map's volume, reaching on towards the sun as far as the
    // longest shadows the show's casters throw; nearer the sun than the map's depths, they cast at
    // its nearest.
    constexpr float ShadowLength = 1000.0f;
    const TexelRect texels = shadowTexelsRead(viewer, frame);
    if (texels.empty())
        return;
    drawShadowCasters(viewer, frame, Casters::All, ViewVolume(renderer.shadowProjectionOf(texels, ShadowLength)),
                      &texels);
}

const ShadowWindowGrid& FrameComposition::heldShadowGrid()
{
    // The sphere around the view's shadows, the same for every view of the window's projection.
    Frustum view;
    view.update(inverse(renderer.shadowRangeProjection));
    const glm::vec3 centre = view.center();
    float radius = 0.0f;
    for (const glm::vec3& corner : view.corners)
        radius = std::max(radius, glm::length(corner - centre));
    const glm::vec3& direction = scene.light->direction;
    if (!shadowGrid || shadowGrid->direction() != direction || shadowGrid->viewRadius() != radius) {
        // Texels about as large as the fitted map's over a view (it spans some two thirds of the
        // sphere); the held map, twice as many a side, then leaves room for the view to move.
        const float texel = 2.0f * radius / float(renderer.shadowMapSize) * (2.0f / 3.0f);
        shadowGrid.emplace(direction, shadowWorld, texel, targets.heldShadowMap.width, radius);
        heldContent.reset();
    }
    return *shadowGrid;
}

void FrameComposition::drawHeldShadowMaps(const ViewerState& viewer, const FrameState& frame)
{
    const ShadowWindowGrid& grid = *shadowGrid;
    const ShadowWindow window = grid.windowFor(CornerCentre(scene.shadowFrustum->corners));
    const RasterState carriedNow = carriedState();
    const HeldContent content{window,
                              grid.direction(),
                              !frame.underwater,
                              nearestMipCutoutShadows(viewer),
                              carriedNow.cullBackFaces,
                              carriedNow.wireframe,
                              viewer.shadowOffsetFactor,
                              viewer.shadowOffsetUnits};
    renderer.useShadowWindow(scene.light, window);
    const RenderTarget& map = targets.heldShadowMap;
    map.bindTextures();
    // With everything drawn, drawn every frame: the frames that show how it should look.
    if (viewer.drawAll || heldContent != content) {
        renderer.begin(map.whole(GL_DEPTH_BUFFER_BIT));
        drawShadowCasters(viewer, frame, Casters::Still, ViewVolume(window.projection * window.view, false), nullptr);
        heldContent = content;
        savedUnder.reset();
    } else if (savedUnder) {
        renderer.copyDepths(targets.shadowSavedUnder, {0, 0, savedUnder->width, savedUnder->height}, map,
                            {savedUnder->x, savedUnder->y});
        savedUnder.reset();
    }

    // What moves, over it: the texels it can cover kept first, to be put back next frame.
    TexelRect under;
    for (const auto& drawable : scene.movingCasters) {
        const auto& mesh = static_cast<const MeshDrawable&>(*drawable);
        const std::optional<ShadowWindow> around = grid.windowAround(
            Transformed(mesh.localBounds(), scaleColumns(mesh.transform, mesh.scale)), ShowTargets::SavedUnderSize);
        if (around)
            under = Union(under, ShadowWindowGrid::TexelsWithin(window, *around));
    }
    if (under.empty() || under.width > ShowTargets::SavedUnderSize || under.height > ShowTargets::SavedUnderSize)
        return; // out of the map, or too large to keep: what moves casts no shadow
    renderer.copyDepths(map, under, targets.shadowSavedUnder, {0, 0});
    savedUnder = under;
    renderer.begin(map.whole());
    drawShadowCasters(viewer, frame, Casters::Moving, ViewVolume(window.projection * window.view, false), &under);
}

TexelRect FrameComposition::shadowTexelsRead(const ViewerState& viewer, const FrameState& frame) const
{
    if (viewer.drawAll || viewer.sceneFromLight)
        return {0, 0, renderer.fittedTexels, renderer.fittedTexels};
    const ViewVolume view(renderer.projection * frame.eye->viewMatrix);
    return renderer.shadowTexelsRead(scene.groundBoxes, view);
}

bool FrameComposition::nearestMipCutoutShadows(const ViewerState& viewer) const
{
    // The fronds' cut-outs are blurred over five texels by the ground's filter: blending two mip
    // levels of them would change the shadows by a few levels of 255 at most, for a fifth of the pass.
    return cutoutShadowSampler && viewer.nearestMipCutoutShadows && !viewer.drawAll;
}

void FrameComposition::drawShadowCasters(const ViewerState& viewer, const FrameState& frame, Casters which,
                                         const ViewVolume& reach, const TexelRect* scissor)
{
    // Culling, blending (no colour is written) and the polygon mode are as the last frame left them.
    DrawContext context = renderer.shadowContext(scene.light->getCamera()).with(programs.transformShader);
    context.cullVolume = viewer.drawAll ? nullptr : &reach;
    RasterState state = carriedState();
    state.depthTest = true;
    state.depthClamp = true;
    state.scissor = scissor != nullptr;
    if (scissor)
        state.scissorRect = *scissor;
    state.polygonOffset = true;
    state.offsetFactor = viewer.shadowOffsetFactor;
    state.offsetUnits = viewer.shadowOffsetUnits;
    renderer.apply(state);
    renderer.UseShader(context);
    if (which != Casters::Moving)
        DrawList(scene.shadowCasters, renderer, context);
    if (which != Casters::Still)
        DrawList(scene.movingCasters, renderer, context);
    if (frame.underwater || which == Casters::Moving)
        return;
    // The alpha-tested fronds cast their shadows in both tree modes.
    context.program = programs.transformAlphaShader;
    renderer.UseShader(context);
    const bool nearestMip = nearestMipCutoutShadows(viewer);
    if (nearestMip)
        cutoutShadowSampler->bind(TextureUnit::Diffuse);
    scene.combinedTreesB->draw(renderer, context);
    if (nearestMip)
        NearestMipSampler::Unbind(TextureUnit::Diffuse);
}

void FrameComposition::drawScene(const ViewerState& viewer, const FrameState& frame, const DrawContext& eye,
                                 FrameProfiler* profiler)
{
    renderer.setLight(scene.light, *eye.camera);
    // While it erupts, the vent's light falls on the ground and on what stands there, through the
    // programs that read it; the others, drawn at any other time, know of no such light.
    const SurfacePrograms& lit = frame.eruptionActive ? programs.ventLit : programs.sunlit;
    const PointLightSource vent = VentLight(scene.crater, frame.ventGlow);
    renderer.setPointLight(frame.eruptionActive ? &vent : nullptr, *eye.camera);
    // What stands on the ground is drawn with the blending the last frame's overlays left (on after
    // the intro or the closing fade, unless the bubbles or text came after them), and, with the
    // viewer's culling off, with culling as the last frame left it: off after the sky and the sea,
    // on after the debug view.
    RasterState opaque = carriedState();
    opaque.depthTest = true;
    opaque.wireframe = carried.wireframe = viewer.wireframe;
    opaque.cullBackFaces = carried.cullBackFaces || viewer.cullingEnabled;
    renderer.apply(opaque);

    const ViewVolume view(eye.projection * eye.view);
    DrawContext context = eye;
    context.cullVolume = viewer.drawAll ? nullptr : &view;
    const glm::vec4 detail = DetailRanges(*scene.terrain, targets.scene().height, renderer.fovY);
    context.detailRanges = viewer.drawAll || !viewer.detailByDistance ? nullptr : &detail;
    if (context.detailRanges)
        context.detailFocal = 0.5f * float(targets.scene().height) / std::tan(glm::radians(0.5f * renderer.fovY));
    // What stands on the ground before the ground: its costly program is then spared the pixels
    // they hide (the fronds too where they are cut out by the test). The sky fills what is left, the
    // sea is blended over all of it, then come the blended fronds and the eruption.
    const auto drawWith = [&](const std::shared_ptr<Shader>& program, const auto& draw) {
        const DrawContext with = context.with(program);
        renderer.UseShader(with);
        draw(with);
    };
    drawWith(lit.phong, [&](const DrawContext& c) { scene.duck->draw(renderer, c); });
    drawWith(lit.phongSpecular, [&](const DrawContext& c) {
        DrawList(scene.rocks, renderer, c);
        DrawList(scene.models, renderer, c);
    });
    // Smoothed fronds are blended, so they come after all they may show through to. The sea-floor
    // plants stay cut out: under water the scene is blurred as it is composed, which softens their
    // outlines, and blended they would cost a sixth of those frames.
    const bool blendedFronds = smoothed(viewer) && viewer.combinedTrees;
    if (frame.showcaseActive)
        drawCutOuts(viewer, context, opaque, lit, [&](const DrawContext& c) { DrawList(scene.showcaseModels, renderer, c); });
    if (!frame.underwater)
        drawTrees(viewer, context, opaque, lit, !blendedFronds);
    drawTerrain(viewer, context, lit);
    drawSky(context, opaque);
    drawWater(viewer, frame, context, opaque);
    if (blendedFronds && !frame.underwater)
        drawBlendedFronds(context, opaque, lit);
    // The sea and the sky leave blending off, and culling as the viewer wants it.
    carried.blend = false;
    carried.cullBackFaces = viewer.cullingEnabled;

    if (frame.eruptionActive) {
        const ProfileScope scope(profiler, int(Pass::Particles));
        const DrawContext sprites = eye.with(programs.volcanoDrawShader);
        RasterState state = carriedState();
        state.depthTest = true;
        state.depthWrite = false;
        state.blend = true;
        // Lava adds its light, smoke covers (see ps_volcano_draw), in one draw.
        state.blendFunction = BlendFunction::Premultiplied;
        renderer.apply(state);
        // The sprite programs build their quads facing the camera and animate them by the clock.
        renderer.UseShader(sprites);
        renderer.uploadCameraMatrices(sprites);
        renderer.uploadCameraVectors(sprites);
        glUniform1f(sprites.program->uni_Time, frame.showTime);
        scene.volcano->draw(renderer, sprites);
    }
}

void FrameComposition::drawSky(const DrawContext& context, const RasterState& opaque)
{
    // Behind everything: drawn after the opaque scene at the far end of the depth range, so that only
    // the pixels nothing covers are shaded, as they would be were it drawn first and covered; seen
    // from inside, so not culled.
    RasterState sky = opaque;
    sky.depthNear = sky.depthFar = 1.0f;
    sky.depthFunc = GL_LEQUAL;
    sky.depthWrite = false;
    sky.cullBackFaces = false;
    renderer.apply(sky);
    const DrawContext cube = context.with(programs.cubeShader);
    renderer.UseShader(cube);
    scene.skybox->draw(renderer, cube);
    const DrawContext sun = context.with(programs.sunShader);
    renderer.UseShader(sun);
    renderer.uploadCameraMatrices(sun);
    sky.blend = true;
    renderer.apply(sky);
    scene.sun->draw(renderer, sun);
}

void FrameComposition::drawTerrain(const ViewerState& viewer, const DrawContext& context, const SurfacePrograms& p)
{
    // Ground beyond the shadow map's reach is lit throughout: the program without the map's taps
    // draws it the same, for less. Culled tiles only, so that --drawAll draws as before.
    if (!viewer.shadowsEnabled || !context.cullVolume || !viewer.groundBeyondShadowsUnshadowed) {
        drawTerrainParts(viewer, context, viewer.shadowsEnabled ? p.terrainShadow : p.terrain,
                         viewer.shadowsEnabled ? p.terrainFlatSandShadow : p.terrainFlatSand);
        return;
    }
    const ViewVolume sunlit(renderer.shadowReach(), false);
    DrawContext side = context;
    side.chunkSide = {&sunlit, true};
    drawTerrainParts(viewer, side, p.terrainShadow, p.terrainFlatSandShadow);
    side.chunkSide = {&sunlit, false};
    drawTerrainParts(viewer, side, p.terrain, p.terrainFlatSand);
}

void FrameComposition::drawTerrainParts(const ViewerState& viewer, const DrawContext& context,
                                        const std::shared_ptr<Shader>& program,
                                        const std::shared_ptr<Shader>& flatSandProgram)
{
    // The flat sand that leads each tile's run needs only the reads from above.
    drawLeadAndRest(viewer, context, flatSandProgram, program, [this](const DrawContext& c) { drawTerrainWith(c); });
}

void FrameComposition::drawLeadAndRest(const ViewerState& viewer, const DrawContext& context,
                                       const std::shared_ptr<Shader>& leadProgram,
                                       const std::shared_ptr<Shader>& program,
                                       const std::function<void(const DrawContext&)>& drawWith)
{
    // Culled chunks only, so that --drawAll draws as before.
    if (!context.cullVolume || !viewer.surfaceVariants) {
        drawWith(context.with(program));
        return;
    }
    DrawContext part = context.with(leadProgram);
    part.chunkPart = RunPart::Lead;
    drawWith(part);
    part.program = program;
    part.chunkPart = RunPart::Rest;
    drawWith(part);
}

void FrameComposition::drawTerrainWith(const DrawContext& context)
{
    renderer.UseShader(context);
    renderer.uploadCameraVectors(context);
    if (context.program->uni_WaterHeight != -1)
        glUniform1f(context.program->uni_WaterHeight, scene.terrain->waterHeight);
    scene.terrainDrawable->draw(renderer, context);
}

void FrameComposition::drawWater(const ViewerState& viewer, const FrameState& frame, const DrawContext& context,
                                 const RasterState& opaque)
{
    // The sea's coarser grids begin further out than the ground's.
    const glm::vec4 waterDetail = context.detailRanges ? WaterDetailRanges(*context.detailRanges) : glm::vec4(0.0f);
    DrawContext sea = context;
    if (context.detailRanges)
        sea.detailRanges = &waterDetail;
    // Blended over what is behind it, both of its sides.
    RasterState water = opaque;
    water.blend = true;
    water.cullBackFaces = false;
    renderer.apply(water);
    // The open water that leads each tile's run has no foam to draw.
    drawLeadAndRest(viewer, sea, programs.openWaterShader, programs.waterShader,
                    [&](const DrawContext& c) { drawWaterWith(frame, c); });

    if (viewer.debugWaterNormals) {
        const DrawContext normals = sea.with(programs.waterNormalShader);
        renderer.UseShader(normals);
        RasterState markers = opaque;
        markers.cullBackFaces = viewer.cullingEnabled;
        markers.blend = markers.depthTest = false;
        renderer.apply(markers);
        glUniform1f(normals.program->uni_WaterHeight, scene.terrain->waterHeight);
        glUniform1f(normals.program->uni_Time, frame.showTime);
        TexturedMesh& mesh = *scene.waterDrawable->meshes[0];
        mesh.primitiveMode = GL_POINTS; // the program turns each vertex into a normal marker
        scene.waterDrawable->draw(renderer, normals);
        mesh.primitiveMode = GL_TRIANGLES;
    }
}

void FrameComposition::drawWaterWith(const FrameState& frame, const DrawContext& context)
{
    renderer.UseShader(context);
    renderer.uploadCameraVectors(context);
    glUniform1f(context.program->uni_WaterHeight, scene.terrain->waterHeight);
    glUniform1f(context.program->uni_Time, frame.showTime); // the waves rest while the show is paused
    glUniform1i(context.program->uni_EyeUnderwater, frame.underwater ? 1 : 0);
    scene.waterDrawable->draw(renderer, context);
}

void FrameComposition::drawTrees(const ViewerState& viewer, const DrawContext& context, const RasterState& opaque,
                                 const SurfacePrograms& lit, bool fronds)
{
    if (viewer.combinedTrees) {
        const DrawContext trunks = context.with(lit.phongSpecular);
        renderer.UseShader(trunks);
        scene.combinedTreesA->draw(renderer, trunks);
        if (fronds)
            drawCutOuts(viewer, context, opaque, lit, [&](const DrawContext& c) { scene.combinedTreesB->draw(renderer, c); });
    } else {
        // The palms one by one, trunk and fronds in one draw: cut out by the test, as they always were.
        drawCutOuts(viewer, context, opaque, lit, [&](const DrawContext& c) {
            DrawList(scene.treesA, renderer, c);
            DrawList(scene.treesB, renderer, c);
        });
    }
}

bool FrameComposition::multisampled(const ViewerState& viewer) const
{
    return viewer.postProcessing && targets.scene().description.samples > 1;
}

bool FrameComposition::smoothed(const ViewerState& viewer) const
{
    return viewer.postProcessing && antialiasing == Antialiasing::Edges;
}

void FrameComposition::drawBlendedFronds(const DrawContext& context, const RasterState& opaque,
                                        const SurfacePrograms& lit)
{
    // After everything opaque, the sky and the sea, so that what shows through a partly covered
    // pixel is there. Their depths are written wherever they cover any of a pixel, so that a frond
    // hides what stands behind it; what comes later behind a partly covered pixel (a further frond,
    // the eruption's smoke) is hidden there too, and only what was drawn before shows through.
    RasterState blended = opaque;
    blended.blend = true;
    blended.blendFunction = BlendFunction::Alpha;
    renderer.apply(blended);
    const DrawContext fronds = context.with(lit.phongAlphaSpecularBlended);
    renderer.UseShader(fronds);
    scene.combinedTreesB->draw(renderer, fronds);
}

void FrameComposition::drawCutOuts(const ViewerState& viewer, const DrawContext& context, const RasterState& opaque,
                                   const SurfacePrograms& lit, const std::function<void(const DrawContext&)>& draw)
{
    // Into a multisampled scene a cut-out's edge covers part of a pixel's samples, as a solid edge
    // does, instead of the pixel being in or out by the alpha test.
    const bool soft = multisampled(viewer);
    const DrawContext cutOuts =
        context.with(soft ? lit.phongAlphaSpecularCoverage : lit.phongAlphaSpecular);
    if (soft) {
        RasterState coverage = opaque;
        coverage.alphaToCoverage = true;
        renderer.apply(coverage);
    }
    renderer.UseShader(cutOuts);
    draw(cutOuts);
    if (soft)
        renderer.apply(opaque);
}

void FrameComposition::postProcess(const ViewerState& viewer, const FrameState& frame, const DrawContext& eye)
{
    if (viewer.showShadowMap) {
        const DrawContext depths = eye.with(programs.depthViewShader);
        renderer.UseShader(depths);
        glUniform1i(depths.program->uni_RTT_Texture, TextureUnit::ShadowMap);
        shadowDepthSampler.bind(TextureUnit::ShadowMap);
        renderer.drawScreenQuad(depths);
        DepthValueSampler::Unbind(TextureUnit::ShadowMap);
    } else if (viewer.showOcclusion) {
        const DrawContext occlusion = eye.with(programs.passthroughShader);
        renderer.UseShader(occlusion);
        targets.prepareSceneTextures();
        glUniform1i(occlusion.program->uni_RTT_Texture, TextureUnit::LightScatter);
        renderer.drawScreenQuad(occlusion);
    } else if (frame.underwater) {
        const DrawContext underwater = eye.with(programs.underwaterShader);
        renderer.UseShader(underwater);
        renderer.uploadViewProjection(underwater);
        renderer.uploadCameraVectors(underwater);
        renderer.uploadCameraMatrices(underwater);
        targets.prepareBlurredSceneTexture();
        glUniform1f(underwater.program->uni_Time, frame.showTime);
        targets.drawSceneQuad(underwater);
    } else {
        targets.drawLightShafts(eye.with(programs.lightShaftShader), sunScreenPosition(frame));
        // While it erupts, the lava's light blooms: blurred in its own small target, added here.
        if (frame.eruptionActive)
            drawGlow(eye);
        // A reduced scene is smoothed by its scaling up already.
        const bool smooth = smoothed(viewer) && !frame.reducedScene;
        const DrawContext scatter = eye.with(frame.eruptionActive ? (smooth ? programs.glowScatterSmoothShader : programs.glowScatterShader)
                                                                  : (smooth ? programs.lightScatterSmoothShader : programs.lightScatterShader));
        renderer.UseShader(scatter);
        targets.drawSceneQuad(scatter);
    }
}

void FrameComposition::drawGlow(const DrawContext& eye)
{
    const RasterState before = renderer.raster();
    targets.beginGlow();
    // The sprites laid over each other as in the scene; what hides them, their program reads from
    // the scene's depths.
    renderer.apply({.blend = true, .blendFunction = BlendFunction::Premultiplied});
    const DrawContext sprites = eye.with(programs.volcanoGlowShader);
    const Shader& program = *sprites.program;
    renderer.UseShader(sprites);
    renderer.uploadCameraMatrices(sprites);
    glUniform1i(program.uni_RTT_DepthTexture, TextureUnit::SceneDepth);
    glUniform2f(program.uni_Screensize, float(targets.glow.width), float(targets.glow.height));
    scene.volcano->draw(renderer, sprites);
    renderer.apply({});
    targets.blurGlow(eye.with(programs.glowBlurAcrossShader), eye.with(programs.glowBlurDownShader));
    renderer.apply(before);
}

glm::vec2 FrameComposition::sunScreenPosition(const FrameState& frame) const
{
    const BillboardSystem& sun = *scene.sun;
    const glm::vec4 c = renderer.projection * frame.eye->viewMatrix * scaleColumns(sun.transform, sun.scale) *
                        glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
    // Behind the viewer the division mirrors the sun into the frame; shafts towards it would be
    // wrong, so it is put far outside, where the pass fades them out.
    if (c.w <= 0.0f)
        return {-10.0f, -10.0f};
    return {c.x / c.w * 0.5f + 0.5f, c.y / c.w * 0.5f + 0.5f};
}

void FrameComposition::drawIntro(const FrameState& frame, const DrawContext& eye, FrameProfiler* profiler)
{
    const ProfileScope scope(profiler, int(Pass::Overlays));
    // Blending stays on for the later overlays, and for the opaque scene of the next frame.
    carried.blend = true;
    renderer.apply(carriedState());
    const DrawContext intro = eye.with(programs.introShader);
    const Shader& program = *intro.program;
    renderer.UseShader(intro);
    glUniform2f(program.uni_Screensize, float(renderer.width), float(renderer.height));
    glUniform1f(program.uni_IntroBlend, frame.introBlend);
    glUniform1f(program.uni_IntroFadeIn, frame.introFadeIn);
    glUniform1f(program.uni_IntroFadeOut, frame.introFadeOut);
    glUniform1f(program.uni_IntroWavyness, frame.introWavyness);
    glUniform1f(program.uni_Time, frame.showTime);
    glActiveTexture(GL_TEXTURE0 + TextureUnit::Diffuse);
    glBindTexture(GL_TEXTURE_2D, scene.logoTexture->textureName);
    glUniform1i(program.uni_DiffuseMap, TextureUnit::Diffuse);
    renderer.drawScreenQuad(intro);
}

void FrameComposition::drawClosing(const FrameState& frame, const DrawContext& eye, FrameProfiler* profiler)
{
    {
        const ProfileScope scope(profiler, int(Pass::Overlays));
        carried.blend = true;
        renderer.apply(carriedState());
        const DrawContext fade = eye.with(programs.fadeShader);
        renderer.UseShader(fade);
        glUniform2f(fade.program->uni_Screensize, float(renderer.width), float(renderer.height));
        glUniform1f(fade.program->uni_IntroFadeOut, frame.outroFade);
        renderer.drawScreenQuad(fade);
    }

    const float v = frame.creditsFade;
    if (v <= 0.0f)
        return;
    const ProfileScope scope(profiler, int(Pass::Text));
    const DrawContext text = eye.with(programs.textShader);
    renderer.UseShader(text);
    const glm::vec4 white(1.0f, 1.0f, 1.0f, v);
    const struct {
        glm::vec2 anchor;
        int offsetY;
    } layout[] = {{{0.0f, 0.6f}, 0}, {{0.0f, 0.1f}, 0}, {{0.0f, -0.1f}, 0}, {{0.0f, -0.6f}, 0},
                  {{0.0f, -0.6f}, ScaledPixels(-5) - texts.textFont->data->pixelSize}};
    for (size_t i = 0; i < texts.creditTexts.size(); ++i) {
        const RenderableString& credit = *texts.creditTexts[i];
        const int centred = -int(credit.width * 0.5f);
        DrawString(*text.program, white, credit, layout[i].anchor, {centred, layout[i].offsetY});
    }
    carried.blend = false; // the credits leave blending off
}

void FrameComposition::drawBubbles(const ViewerState& viewer, const FrameState& frame, const DrawContext& eye,
                                   FrameProfiler* profiler)
{
    // The polygon mode the bubbles are drawn in, drawn or not, is also the next frame's shadow casters'.
    carried.wireframe = viewer.wireframe;
    if (!viewer.particlesEnabled || !frame.underwater)
        return;
    const ProfileScope scope(profiler, int(Pass::Particles));
    const DrawContext sprites = eye.with(programs.bubbleDrawShader);
    renderer.UseShader(sprites);
    renderer.uploadCameraMatrices(sprites);
    renderer.uploadCameraVectors(sprites);
    glUniform1f(sprites.program->uni_Time, frame.showTime);
    RasterState state = carriedState();
    state.depthTest = true;
    state.depthWrite = false;
    state.blend = true;
    renderer.apply(state);
    scene.bubbles->draw(renderer, sprites);
    scene.splash->draw(renderer, sprites);
    carried.blend = false; // the bubbles leave blending off
}

void FrameComposition::drawDebugView(const DrawContext& eye)
{
    const DrawContext lines = eye.with(programs.colorShader);
    renderer.UseShader(lines);
    RasterState outlines = carriedState();
    outlines.wireframe = true;
    outlines.cullBackFaces = false;
    renderer.apply(outlines);
    scene.cinematicFrustumDrawable->draw(renderer, lines);
    scene.lightFrustumDrawable->draw(renderer, lines);
    scene.duckBoundsDrawable->draw(renderer, lines);
    // Culling on again, whatever the viewer chose: the next frame's shadow casters and opaque scene
    // keep it when the viewer's culling is off.
    carried.wireframe = false;
    carried.cullBackFaces = true;
    renderer.apply(carriedState());

    const Camera& cinematic = *scene.cinematicCamera;
    const Camera& sun = *scene.light->getCamera();
    const glm::vec3 centre = scene.cinematicFrustumDrawable->frustum->center();
    const glm::mat4 gizmos[] = {scaleColumns(cinematic.transform, cinematic.scale), scaleColumns(sun.transform, sun.scale),
                                translate(glm::mat4(1.0f), centre)};
    for (const glm::mat4& model : gizmos) {
        renderer.uploadModelMatrices(lines, model);
        renderer.axesMesh->bind(*lines.program);
        DrawElements(renderer.axesMesh->primitiveMode, GLsizei(renderer.axesMesh->indexCount), GL_UNSIGNED_INT,
                     nullptr);
    }
    script.cameraPath->draw(renderer, lines);
    script.duckPath->draw(renderer, lines);
    renderer.addLine(lines, glm::vec3(0.0f), {0.0f, 1.0f, 1.0f}, -200.0f * scene.light->direction, {1.0f, 0.0f, 0.0f});
    renderer.flushLines(lines);
}

void FrameComposition::drawHud(const FrameState& frame, const DrawContext& eye)
{
    const DrawContext text = beginText(eye);
    const float fps = frame.fps;
    const glm::vec3 rateColour = fps >= 60.0f  ? glm::vec3(0.1f, 0.3f, 0.1f)
                                 : fps < 30.0f ? glm::vec3(1.0f, 0.1f, 0.1f)
                                               : glm::vec3(0.8f, 0.8f, 0.3f);
    DrawString(*text.program, glm::vec4(rateColour, 1.0f), *texts.fpsText, {1.0f, 1.0f},
               {ScaledPixels(-55), ScaledPixels(-30)});
    DrawString(*text.program, {0.7f, 0.2f, 0.1f, 1.0f}, *texts.clockText, {-1.0f, -1.0f},
               {ScaledPixels(20), ScaledPixels(20) + barLift(frame)});
    texts.console.draw();
    carried.blend = false; // the text leaves blending off
}

namespace {

// Rectangles in framebuffer pixels, as triangles in normalised device units.
struct BarQuads {
    float width, height;
    std::vector<StructCol3DVertex> vertices;

    void add(float x0, float y0, float x1, float y1, const glm::vec3& colour)
    {
        const auto at = [&](float x, float y) {
            vertices.push_back({{2.0f * x / width - 1.0f, 2.0f * y / height - 1.0f, 0.0f}, colour});
        };
        at(x0, y0), at(x1, y0), at(x1, y1), at(x0, y0), at(x1, y1), at(x0, y1);
    }
};

} // namespace

void FrameComposition::drawTimelineBar(const FrameState& frame, const DrawContext& eye)
{
    const std::vector<Act>& acts = script.data.acts;
    const std::shared_ptr<Shader>& textProgram = programs.textShader;
    if (!barVertexArray) {
        glGenVertexArrays(1, &barVertexArray);
        glGenBuffers(1, &barBuffer);
        glBindVertexArray(barVertexArray);
        glBindBuffer(GL_ARRAY_BUFFER, barBuffer);
        PointAttribute(*programs.colorShader, "in_Vertex", 3, sizeof(StructCol3DVertex), 0);
        PointAttribute(*programs.colorShader, "in_Color", 3, sizeof(StructCol3DVertex), sizeof(glm::vec3));
        glBindVertexArray(0);
        barClock = CreateString("", texts.console.font, textProgram);
        barLoop = CreateString("", texts.console.font, textProgram);
    }
    // The acts may change while the show plays (a script taken up anew): their names follow.
    actLabels.resize(acts.size());
    for (size_t i = 0; i < acts.size(); ++i)
        if (!actLabels[i] || actLabels[i]->text != acts[i].name)
            actLabels[i] = CreateString(acts[i].name, texts.console.font, textProgram);
    const BarLayout bar(renderer.width, renderer.height, TextScale());
    const float pixel = std::max(1.0f, std::round(TextScale()));
    const float now = bar.xOf(frame.showTime);

    BarQuads quads{float(renderer.width), float(renderer.height), {}};
    quads.add(0.0f, 0.0f, float(renderer.width), bar.top, {0.05f, 0.06f, 0.08f});
    const ShowLoop& loop = frame.loop;
    const glm::vec3 loopColour(0.95f, 0.55f, 0.1f);
    if (loop.active())
        quads.add(bar.xOf(*loop.start), bar.trackLow - 3 * pixel, bar.xOf(*loop.end), bar.trackHigh + 3 * pixel,
                  loopColour);
    quads.add(bar.left, bar.trackLow, bar.right, bar.trackHigh, {0.3f, 0.3f, 0.34f});
    quads.add(bar.left, bar.trackLow, now, bar.trackHigh, {0.55f, 0.62f, 0.75f});
    for (const Act& act : acts) {
        const float x = std::round(bar.xOf(act.start));
        quads.add(x, bar.markLow, x + pixel, bar.markHigh, {0.85f, 0.85f, 0.85f});
    }
    for (const auto& end : {loop.start, loop.end})
        if (end) {
            const float x = std::round(bar.xOf(*end));
            quads.add(x - pixel, bar.markLow, x + pixel, bar.markHigh, loopColour);
        }
    quads.add(std::round(now) - pixel, bar.markLow - 2 * pixel, std::round(now) + 2 * pixel, bar.markHigh + 2 * pixel,
              {1.0f, 0.2f, 0.15f});

    const DrawContext rects = eye.with(programs.colorShader);
    renderer.UseShader(rects);
    renderer.apply(RasterState{});
    const glm::mat4 identity(1.0f);
    glUniformMatrix4fv(programs.colorShader->uni_ModelViewProjMatrix, 1, GL_FALSE, &identity[0][0]);
    glBindVertexArray(barVertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, barBuffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(quads.vertices.size() * sizeof(StructCol3DVertex)), quads.vertices.data(),
                 GL_STREAM_DRAW);
    DrawArrays(GL_TRIANGLES, 0, GLsizei(quads.vertices.size()));
    glBindVertexArray(0);

    // The act names, the clock and the loop: rebuilt only when their text changes.
    const std::string clock = BarClockText(frame.showTime, bar.length);
    if (barClock->text != clock) {
        barClock->text = clock;
        barClock->rebuild();
    }
    const std::string loopText = LoopText(loop);
    if (barLoop->text != loopText) {
        barLoop->text = loopText;
        barLoop->rebuild();
    }
    std::vector<float> lefts, widths;
    for (size_t i = 0; i < acts.size(); ++i) {
        lefts.push_back(std::round(bar.xOf(acts[i].start)) + 3 * pixel);
        widths.push_back(actLabels[i]->width);
    }
    const std::vector<int> rows = LabelRows(lefts, widths, 6 * pixel);

    const DrawContext text = eye.with(textProgram);
    renderer.UseShader(text);
    RasterState blended;
    blended.blend = true;
    renderer.apply(blended);
    const glm::vec2 corner(-1.0f, -1.0f);
    for (size_t i = 0; i < acts.size(); ++i) {
        const bool current = i == ActAt(acts, frame.showTime);
        DrawString(*textProgram, current ? glm::vec4(1.0f, 0.85f, 0.4f, 1.0f) : glm::vec4(0.8f, 0.8f, 0.8f, 1.0f),
                   *actLabels[i], corner, {int(lefts[i]), int(bar.labelRows[rows[i]])});
    }
    DrawString(*textProgram, {1.0f, 1.0f, 1.0f, 1.0f}, *barClock, corner, {int(bar.left), int(bar.clockBaseline)});
    if (!loopText.empty())
        DrawString(*textProgram, glm::vec4(loopColour, 1.0f), *barLoop, corner,
                   {int(bar.right - barLoop->width), int(bar.clockBaseline)});
    renderer.apply(carriedState());
}
