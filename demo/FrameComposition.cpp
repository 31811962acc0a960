// One frame: the sun's shadow map, the scene into the render targets, one post-processing pass onto
// the screen (none of these while the opening's or the closing's black hides them all), the intro
// and closing overlays, the bubbles, and — with the free-fly camera — the debug view and the text
// display.
#include "DemoApp.h"

#include "Benchmark.h"

#include "core/Log.h"
#include "gpu/GpuWork.h"

#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

void DrawList(const DrawableList& list, Renderer& renderer)
{
    for (const auto& drawable : list)
        drawable->draw(renderer);
}

void SetPolygonMode(bool wireframe) { glPolygonMode(GL_FRONT_AND_BACK, wireframe ? GL_LINE : GL_FILL); }

// The particle sprite programs build their quads facing the camera and animate them by the clock.
void UseSpriteProgram(Renderer& renderer, const std::shared_ptr<Shader>& program, float time)
{
    renderer.UseShader(program);
    renderer.uploadCameraMatrices();
    renderer.uploadCameraVectors();
    glUniform1f(program->uni_Time, time);
}

} // namespace

void DemoApp::render()
{
    if (!drawFrames) {
        if (beforePresent)
            beforePresent();
        return;
    }
    const bool covered = !drawAll && blackOverWholeFrame();
    if (covered) {
        // A software driver builds each program's code when it first draws: the world is drawn once
        // beneath the black, where the pause that costs shows nothing, instead of in the first frame
        // that shows it.
        if (!worldDrawn)
            renderWorld();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, renderer.width, renderer.height);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        SetPolygonMode(false);
        renderer.setCamera(currentCamera); // as the world's passes leave it, for the overlays
        renderer.currentProjection = &renderer.projection;
    } else {
        renderWorld();
    }

    if (introFadeOut->value < 1.0f)
        drawIntro();
    if (outroFade->value > 0.0f)
        drawClosing();
    if (!covered)
        drawBubbles();

    if (currentCamera == freeFlyCamera) {
        drawDebugView();
        const ProfileScope scope(profiler, int(Pass::Text));
        drawHud();
    }
    renderer.UseShader(colorShader);
    renderer.flushLines();
    if (beforePresent)
        beforePresent();
    window.swapBuffers();
    if (profiler)
        profiler->endFrame();
}

bool DemoApp::blackOverWholeFrame() const
{
    // The opening's black before it begins to dissolve, the closing's once it is complete.
    const bool openingBlack = introFadeOut->value < 1.0f && introBlend->value <= 0.0f;
    return openingBlack || outroFade->value >= 1.0f;
}

void DemoApp::renderWorld()
{
    worldDrawn = true;
    const bool sceneFromLight = input.keyHeld('B'); // shows what the shadow map sees
    if (shadowsEnabled) {
        const ProfileScope scope(profiler, int(Pass::Shadow));
        glBindFramebuffer(GL_FRAMEBUFFER, renderer.shadowFramebuffer);
        glViewport(0, 0, renderer.shadowMapSize, renderer.shadowMapSize);
        renderer.setCamera(light->getCamera());
        renderer.fitShadowProjection(light, shadowFrustum->corners, reduceShadowSwimming);
        renderer.currentProjection = &renderer.lightProjection;
        lightFrustumDrawable->frustum->update(inverse(renderer.lightProjection * renderer.lightView));
        glClear(GL_DEPTH_BUFFER_BIT);

        const float step = 0.01f;
        if (input.keyHeld(Key::Keypad7))
            shadowOffsetFactor += step;
        if (input.keyHeld(Key::Keypad9))
            shadowOffsetFactor -= step;
        if (input.keyHeld(Key::Keypad1))
            shadowOffsetUnits += step;
        if (input.keyHeld(Key::Keypad3))
            shadowOffsetUnits -= step;
        if (input.keyHeld(Key::KeypadSubtract))
            LogInfo(boost::format("polyA: %1% polyB: %2%") % shadowOffsetFactor % shadowOffsetUnits);

        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(shadowOffsetFactor, shadowOffsetUnits);
        drawShadowCasters(shadowTexelsRead(sceneFromLight));
        glDisable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(0.0f, 0.0f);
    }

    if (sceneFromLight) {
        renderer.setCamera(light->getCamera());
    } else {
        renderer.setCamera(currentCamera);
        renderer.currentProjection = &renderer.projection;
    }

    {
        const ProfileScope scope(profiler, int(Pass::Scene));
        glBindFramebuffer(GL_FRAMEBUFFER, postProcessing ? renderer.rttFramebuffer : 0);
        glViewport(0, 0, renderer.width, renderer.height);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        SetPolygonMode(wireframe);
        drawScene();
    }

    {
        const ProfileScope scope(profiler, int(Pass::PostProcessing));
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, renderer.width, renderer.height);
        glClear(GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_ALWAYS); // every fragment of the full-screen quad passes and writes its depth
        SetPolygonMode(false);
        if (postProcessing)
            postProcess();
        glDepthFunc(GL_LESS);
        glDisable(GL_DEPTH_TEST);
    }
}

TexelRect DemoApp::shadowTexelsRead(bool sceneFromLight) const
{
    if (drawAll || sceneFromLight)
        return {0, 0, renderer.shadowMapSize, renderer.shadowMapSize};
    const ViewVolume view(renderer.projection * currentCamera->viewMatrix);
    return renderer.shadowTexelsRead(groundBoxes, view);
}

void DemoApp::drawShadowCasters(const TexelRect& texels)
{
    // Only the texels the ground reads: the rest of the map is cleared and left so. What can cast
    // into them is their part of the map's volume, reaching on towards the sun.
    if (texels.empty())
        return;
    const ViewVolume casters(renderer.shadowProjectionOf(texels), false);
    renderer.cullVolume = drawAll ? nullptr : &casters;
    glEnable(GL_SCISSOR_TEST);
    glScissor(texels.x, texels.y, texels.width, texels.height);
    renderer.UseShader(transformShader);
    glEnable(GL_DEPTH_TEST);
    DrawList(shadowCasters, renderer);
    if (!underwater) {
        // The alpha-tested fronds cast their shadows in both tree modes.
        renderer.UseShader(transformAlphaShader);
        // Their cut-outs are blurred over five texels by the ground's filter: blending two mip levels
        // of them would change the shadows by a few levels of 255 at most, for a fifth of the pass.
        const bool nearestMip = cutoutShadowSampler && nearestMipCutoutShadows && !drawAll;
        if (nearestMip)
            cutoutShadowSampler->bind(TextureUnit::Diffuse);
        combinedTreesB->draw(renderer);
        if (nearestMip)
            NearestMipSampler::Unbind(TextureUnit::Diffuse);
    }
    glDisable(GL_SCISSOR_TEST);
    renderer.cullVolume = nullptr;
}

void DemoApp::drawScene()
{
    renderer.setLight(light);
    if (cullingEnabled)
        glEnable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    const ViewVolume view(*renderer.currentProjection * renderer.view);
    renderer.cullVolume = drawAll ? nullptr : &view;
    const glm::vec4 detail = DetailRanges(*terrain, renderer.height, renderer.fovY);
    renderer.detailRanges = drawAll || !detailByDistance ? nullptr : &detail;
    // What stands on the ground before the ground: its costly program is then spared the pixels
    // they hide (the fronds are cut out, not blended, so they may go first too). The sea, blended
    // over all of it, comes last.
    renderer.UseShader(phongShader);
    duck->draw(renderer);
    renderer.UseShader(phongSpecularShader);
    DrawList(rocks, renderer);
    DrawList(models, renderer);
    if (showcaseActive->value) {
        renderer.UseShader(phongAlphaSpecularShader);
        DrawList(showcaseModels, renderer);
    }
    if (!underwater)
        drawTrees();
    drawTerrain();
    drawSky();
    drawWater();
    renderer.cullVolume = nullptr;
    renderer.detailRanges = nullptr;

    if (eruptionActive->value) {
        const ProfileScope scope(profiler, int(Pass::Particles));
        UseSpriteProgram(renderer, volcanoDrawShader, showTime);
        glDepthMask(GL_FALSE);
        glEnable(GL_BLEND);
        volcano->draw(renderer);
        glDisable(GL_BLEND);
        glDepthMask(GL_TRUE);
    }
}

void DemoApp::drawSky()
{
    // Behind everything: drawn after the opaque scene at the far end of the depth range, so that only
    // the pixels nothing covers are shaded, as they would be were it drawn first and covered.
    glDepthRange(1.0, 1.0);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE); // seen from inside
    renderer.UseShader(cubeShader);
    skybox->draw(renderer);
    renderer.UseShader(sunShader);
    renderer.uploadCameraMatrices();
    glEnable(GL_BLEND);
    sun->draw(renderer);
    glDisable(GL_BLEND);
    if (cullingEnabled)
        glEnable(GL_CULL_FACE);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LESS);
    glDepthRange(0.0, 1.0);
}

void DemoApp::drawTerrain()
{
    // Ground beyond the shadow map's reach is lit throughout: the program without the map's taps
    // draws it the same, for less. Culled tiles only, so that --drawAll draws as before.
    if (!shadowsEnabled || !renderer.cullVolume || !groundBeyondShadowsUnshadowed) {
        drawTerrainParts(shadowsEnabled ? terrainShadowShader : terrainShader,
                         shadowsEnabled ? terrainFlatSandShadowShader : terrainFlatSandShader);
        return;
    }
    const ViewVolume sunlit(renderer.shadowReach(), false);
    renderer.chunkSide = {&sunlit, true};
    drawTerrainParts(terrainShadowShader, terrainFlatSandShadowShader);
    renderer.chunkSide = {&sunlit, false};
    drawTerrainParts(terrainShader, terrainFlatSandShader);
    renderer.chunkSide = {};
}

void DemoApp::drawTerrainParts(const std::shared_ptr<Shader>& program, const std::shared_ptr<Shader>& flatSandProgram)
{
    // The flat sand that leads each tile's run needs only the reads from above.
    drawLeadAndRest(flatSandProgram, program, [this](const auto& chosen) { drawTerrainWith(chosen); });
}

void DemoApp::drawLeadAndRest(const std::shared_ptr<Shader>& leadProgram, const std::shared_ptr<Shader>& program,
                              const std::function<void(const std::shared_ptr<Shader>&)>& drawWith)
{
    // Culled chunks only, so that --drawAll draws as before.
    if (!renderer.cullVolume || !surfaceVariants) {
        drawWith(program);
        return;
    }
    renderer.chunkPart = RunPart::Lead;
    drawWith(leadProgram);
    renderer.chunkPart = RunPart::Rest;
    drawWith(program);
    renderer.chunkPart = RunPart::Whole;
}

void DemoApp::drawTerrainWith(const std::shared_ptr<Shader>& program)
{
    renderer.UseShader(program);
    renderer.uploadCameraVectors();
    if (program->uni_WaterHeight != -1)
        glUniform1f(program->uni_WaterHeight, terrain->waterHeight);
    terrainDrawable->draw(renderer);
}

void DemoApp::drawWater()
{
    // The sea's coarser grids begin further out than the ground's; restored for what follows.
    const glm::vec4* groundDetail = renderer.detailRanges;
    const glm::vec4 waterDetail = groundDetail ? WaterDetailRanges(*groundDetail) : glm::vec4(0.0f);
    if (groundDetail)
        renderer.detailRanges = &waterDetail;
    glEnable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    // The open water that leads each tile's run has no foam to draw.
    drawLeadAndRest(openWaterShader, waterShader, [this](const auto& chosen) { drawWaterWith(chosen); });
    if (cullingEnabled)
        glEnable(GL_CULL_FACE);
    glDisable(GL_BLEND);

    if (debugWaterNormals) {
        renderer.UseShader(waterNormalShader);
        glDisable(GL_DEPTH_TEST);
        glUniform1f(waterNormalShader->uni_WaterHeight, terrain->waterHeight);
        glUniform1f(waterNormalShader->uni_Time, showTime);
        TexturedMesh& mesh = *waterDrawable->meshes[0];
        mesh.primitiveMode = GL_POINTS; // the program turns each vertex into a normal marker
        waterDrawable->draw(renderer);
        mesh.primitiveMode = GL_TRIANGLES;
        glEnable(GL_DEPTH_TEST);
    }
    renderer.detailRanges = groundDetail;
}

void DemoApp::drawWaterWith(const std::shared_ptr<Shader>& program)
{
    renderer.UseShader(program);
    renderer.uploadCameraVectors();
    glUniform1f(program->uni_WaterHeight, terrain->waterHeight);
    glUniform1f(program->uni_Time, showTime); // the waves rest while the show is paused
    waterDrawable->draw(renderer);
}

void DemoApp::drawTrees()
{
    if (combinedTrees) {
        renderer.UseShader(phongSpecularShader);
        combinedTreesA->draw(renderer);
        renderer.UseShader(phongAlphaSpecularShader);
        combinedTreesB->draw(renderer);
    } else {
        renderer.UseShader(phongAlphaSpecularShader);
        DrawList(treesA, renderer);
        DrawList(treesB, renderer);
    }
}

void DemoApp::drawQuad(const std::shared_ptr<Shader>& program)
{
    renderer.screenQuad->bind(*program);
    DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void DemoApp::postProcess()
{
    if (input.keyHeld('N')) {
        renderer.UseShader(depthViewShader);
        glUniform1i(depthViewShader->uni_RTT_Texture, TextureUnit::ShadowMap);
        shadowDepthSampler->bind(TextureUnit::ShadowMap);
        drawQuad(depthViewShader);
        DepthValueSampler::Unbind(TextureUnit::ShadowMap);
    } else if (input.keyHeld('V')) {
        renderer.UseShader(passthroughShader);
        renderer.prepareSceneTextures();
        glUniform1i(passthroughShader->uni_RTT_Texture, TextureUnit::LightScatter);
        drawQuad(passthroughShader);
    } else if (underwater) {
        renderer.UseShader(underwaterShader);
        renderer.uploadViewProjection();
        renderer.uploadCameraVectors();
        renderer.uploadCameraMatrices();
        renderer.prepareBlurredSceneTexture();
        glUniform1f(underwaterShader->uni_Time, showTime);
        renderer.drawScreenQuad();
    } else {
        renderer.drawLightShafts(lightShaftShader, sunScreenPosition());
        renderer.UseShader(lightScatterShader);
        renderer.drawScreenQuad();
    }
}

glm::vec2 DemoApp::sunScreenPosition() const
{
    const glm::vec4 c = renderer.projection * currentCamera->viewMatrix * scaleColumns(sun->transform, sun->scale) *
                        glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
    // Behind the viewer the division mirrors the sun into the frame; shafts towards it would be
    // wrong, so it is put far outside, where the pass fades them out.
    if (c.w <= 0.0f)
        return {-10.0f, -10.0f};
    return {c.x / c.w * 0.5f + 0.5f, c.y / c.w * 0.5f + 0.5f};
}

void DemoApp::drawIntro()
{
    const ProfileScope scope(profiler, int(Pass::Overlays));
    glEnable(GL_BLEND); // stays on for the later overlays
    renderer.UseShader(introShader);
    glUniform2f(introShader->uni_Screensize, float(renderer.width), float(renderer.height));
    glUniform1f(introShader->uni_IntroBlend, introBlend->value);
    glUniform1f(introShader->uni_IntroFadeIn, introFadeIn->value);
    glUniform1f(introShader->uni_IntroFadeOut, introFadeOut->value);
    glUniform1f(introShader->uni_IntroWavyness, introWavyness->value);
    glUniform1f(introShader->uni_Time, showTime);
    glActiveTexture(GL_TEXTURE0 + TextureUnit::Diffuse);
    glBindTexture(GL_TEXTURE_2D, logoTexture->textureName);
    glUniform1i(introShader->uni_DiffuseMap, TextureUnit::Diffuse);
    drawQuad(introShader);
}

void DemoApp::drawClosing()
{
    {
        const ProfileScope scope(profiler, int(Pass::Overlays));
        glEnable(GL_BLEND);
        renderer.UseShader(fadeShader);
        glUniform2f(fadeShader->uni_Screensize, float(renderer.width), float(renderer.height));
        glUniform1f(fadeShader->uni_IntroFadeOut, outroFade->value);
        drawQuad(fadeShader);
    }

    const float v = creditsFade->value;
    if (v <= 0.0f)
        return;
    const ProfileScope scope(profiler, int(Pass::Text));
    renderer.UseShader(textShader);
    glEnable(GL_BLEND);
    soundtrack.setMusicVolume(std::max(0.0f, soundtrack.musicVolume() - v / 3.0f));
    const glm::vec4 white(1.0f, 1.0f, 1.0f, v);
    const struct {
        glm::vec2 anchor;
        int offsetY;
    } layout[] = {{{0.0f, 0.6f}, 0}, {{0.0f, 0.1f}, 0}, {{0.0f, -0.1f}, 0}, {{0.0f, -0.6f}, 0},
                  {{0.0f, -0.6f}, ScaledPixels(-5) - textFont->data->pixelSize}};
    for (size_t i = 0; i < creditTexts.size(); ++i) {
        const int centred = -int(creditTexts[i]->width * 0.5f);
        renderer.drawString(white, creditTexts[i], layout[i].anchor, {centred, layout[i].offsetY});
    }
    glDisable(GL_BLEND);
}

void DemoApp::drawBubbles()
{
    SetPolygonMode(wireframe);
    if (!particlesEnabled || !underwater)
        return;
    const ProfileScope scope(profiler, int(Pass::Particles));
    UseSpriteProgram(renderer, bubbleDrawShader, showTime);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    bubbles->draw(renderer);
    splash->draw(renderer);
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    glDisable(GL_DEPTH_TEST);
}

void DemoApp::drawDebugView()
{
    renderer.UseShader(colorShader);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glDisable(GL_CULL_FACE);
    cinematicFrustumDrawable->draw(renderer);
    lightFrustumDrawable->draw(renderer);
    duckBoundsDrawable->draw(renderer);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glEnable(GL_CULL_FACE);

    const glm::vec3 centre = cinematicFrustumDrawable->frustum->center();
    const glm::mat4 gizmos[] = {scaleColumns(cinematicCamera->transform, cinematicCamera->scale),
                                scaleColumns(light->getCamera()->transform, light->getCamera()->scale),
                                translate(glm::mat4(1.0f), centre)};
    for (const glm::mat4& model : gizmos) {
        renderer.uploadModelMatrices(model, renderer.view, *renderer.currentProjection);
        renderer.axesMesh->bind(*colorShader);
        DrawElements(renderer.axesMesh->primitiveMode, GLsizei(renderer.axesMesh->indexCount), GL_UNSIGNED_INT,
                       nullptr);
    }
    cameraPath->draw(renderer);
    duckPath->draw(renderer);
    renderer.addLine(glm::vec3(0.0f), {0.0f, 1.0f, 1.0f}, -200.0f * light->direction, {1.0f, 0.0f, 0.0f});
    renderer.flushLines();
}

void DemoApp::drawHud()
{
    renderer.UseShader(textShader);
    glEnable(GL_BLEND);
    const glm::vec3 rateColour = fps >= 60.0f  ? glm::vec3(0.1f, 0.3f, 0.1f)
                                 : fps < 30.0f ? glm::vec3(1.0f, 0.1f, 0.1f)
                                               : glm::vec3(0.8f, 0.8f, 0.3f);
    renderer.drawString(glm::vec4(rateColour, 1.0f), fpsText, {1.0f, 1.0f}, {ScaledPixels(-55), ScaledPixels(-30)});
    renderer.drawString({0.7f, 0.2f, 0.1f, 1.0f}, clockText, {-1.0f, -1.0f}, {ScaledPixels(20), ScaledPixels(20)});
    renderer.drawLogConsole();
    glDisable(GL_BLEND);
}
