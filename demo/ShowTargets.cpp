#include "ShowTargets.h"

#include "gpu/QuenloShader.h"

#include <algorithm>
#include <cmath>

namespace {

TargetDescription SceneTargets(int samples, float scale = 1.0f)
{
    // Read to the frame's edges, blurred and bent under water: clamped, or the bottom rows would take
    // in the top ones.
    TargetDescription scene = {"RTT",
            {{.attachment = GL_COLOR_ATTACHMENT0, .unit = TextureUnit::SceneColor, .internalFormat = GL_RGBA8,
              .format = GL_BGRA, .minFilter = GL_LINEAR_MIPMAP_NEAREST, .maxLevel = 3},
             {.attachment = GL_COLOR_ATTACHMENT1, .unit = TextureUnit::LightScatter, .internalFormat = GL_R8,
              .format = GL_RED, .type = GL_FLOAT, .minFilter = GL_LINEAR_MIPMAP_NEAREST, .maxLevel = 6,
              .greyAsColour = true},
             {.attachment = GL_DEPTH_ATTACHMENT, .unit = TextureUnit::SceneDepth, .internalFormat = GL_DEPTH_COMPONENT24,
              .format = GL_DEPTH_COMPONENT, .type = GL_FLOAT, .minFilter = GL_NEAREST, .magFilter = GL_NEAREST,
              .compareNone = true}}};
    scene.samples = samples;
    scene.scale = scale;
    if (scale != 1.0f)
        scene.name = "RTT reduced";
    return scene;
}

TargetDescription LightShaftTarget(bool fullSize)
{
    return {"light shafts",
            {{.unit = TextureUnit::LightShafts, .internalFormat = GL_R16F, .format = GL_RED, .type = GL_FLOAT}},
            fullSize ? 1 : 4};
}

// The light of the glowing sprites, to be blurred: a halo needs no more texels than a quarter of
// the default window's, and with as many at any window size it spreads as far over the frame.
constexpr int GlowSize = 256;

TargetDescription GlowTarget(const char* name, int unit)
{
    return {name, {{.unit = unit, .internalFormat = GL_RGBA8, .format = GL_RGBA}}, 1, GlowSize};
}

} // namespace

ShowTargets::ShowTargets(Renderer& appRenderer, bool fullSizeShafts, int samples)
    : fullScene(appRenderer.makeTarget(SceneTargets(samples))),
      reducedScene(appRenderer.makeTarget(SceneTargets(samples, ReducedScale))), lightShafts(appRenderer.makeTarget(LightShaftTarget(fullSizeShafts))),
      glow(appRenderer.makeTarget(GlowTarget("glow", TextureUnit::Glow))),
      glowBlur(appRenderer.makeTarget(GlowTarget("glow blur", TextureUnit::GlowBlur))),
      shadowMap(appRenderer.makeTarget(ShadowMapTarget(appRenderer.shadowMapSize))),
      reducedShadowMap(appRenderer.makeTarget(ShadowMapTarget(std::max(1, appRenderer.shadowMapSize / 2)))),
      heldShadowMap(appRenderer.makeTarget(
          ShadowMapTarget(HeldShadowMapSize(appRenderer), TextureUnit::ShadowMap, " for the sun standing still"))),
      shadowSavedUnder(appRenderer.makeTarget(
          ShadowMapTarget(SavedUnderSize, TextureUnit::ShadowMap, " to keep what lies beneath what moves"))),
      renderer(appRenderer), sceneInUse(&fullScene)
{
    fullScene.bindTextures();
    // The fitted map is read until the sun stands still; the others are not read.
    shadowMap.bindTextures();
}

void ShowTargets::useScene(bool reduced)
{
    sceneInUse = reduced ? &reducedScene : &fullScene;
    sceneInUse->bindTextures();
}

int ShowTargets::HeldShadowMapSize(const Renderer& renderer)
{
    // At most 8192 (128 MB of depths); a map too small for the view leaves the shadows fitted.
    GLint largest = 0, viewport[2] = {0, 0};
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    return std::min({2 * renderer.shadowMapSize, int(largest), int(viewport[0]), int(viewport[1]), 8192});
}

void ShowTargets::drawSceneQuad(const DrawContext& context)
{
    const Shader& program = *context.program;
    glUniform1i(program.uni_RTT_Texture, TextureUnit::SceneColor);
    glUniform1i(program.uni_RTT_DepthTexture, TextureUnit::SceneDepth);
    glUniform1i(program.uni_LightScatterTexture, TextureUnit::LightScatter);
    glUniform1i(program.uni_LightShaftTexture, TextureUnit::LightShafts);
    if (program.uni_GlowTexture != -1)
        glUniform1i(program.uni_GlowTexture, TextureUnit::Glow);
    renderer.drawScreenQuad(context);
}

void ShowTargets::prepareSharpSceneTexture()
{
    glActiveTexture(GL_TEXTURE0 + TextureUnit::SceneColor);
    glBindTexture(GL_TEXTURE_2D, scene().textures[0]);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_LOD, -1000.0f); // GL's defaults: any level
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_LOD, 1000.0f);
}

void ShowTargets::prepareSceneTextures()
{
    prepareSharpSceneTexture();
    glActiveTexture(GL_TEXTURE0 + TextureUnit::LightScatter);
    glBindTexture(GL_TEXTURE_2D, scene().textures[1]);
    glGenerateMipmap(GL_TEXTURE_2D);
    // The light-scattering pass samples a strongly blurred occlusion image.
    readBlurred(4.0f);
}

void ShowTargets::prepareBlurredSceneTexture()
{
    glActiveTexture(GL_TEXTURE0 + TextureUnit::SceneColor);
    glBindTexture(GL_TEXTURE_2D, scene().textures[0]);
    glGenerateMipmap(GL_TEXTURE_2D);
    readBlurred(1.0f);
}

void ShowTargets::readBlurred(float levelAtDesignRows) const
{
    // One level coarser for every doubling of the scene's rows, whatever size it is drawn at, so
    // that a blur spans the same share of the frame at every size (a recording at 1920 × 1080 blurs
    // as the 800 × 600 show does, and so does the reduced live scene).
    const float level = levelAtDesignRows + std::log2(float(scene().height) / float(BlurDesignRows));
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_LOD, level);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_LOD, level);
}

void ShowTargets::drawLightShafts(const DrawContext& context, const glm::vec2& sunOnScreen)
{
    renderer.begin(lightShafts.whole());
    // As "pp_lightshafts.fs" fades the shafts: to nothing 0.6 of the screen beyond its edge (with a
    // margin for rounding), where its fifty taps towards the sun would only add up zeros.
    const glm::vec2 outside = glm::max(glm::abs(sunOnScreen - 0.5f) - 0.5f, 0.0f);
    if (glm::length(outside) >= 0.601f) {
        const GLfloat none[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        glClearBufferfv(GL_COLOR, 0, none);
        prepareSharpSceneTexture();
    } else {
        renderer.UseShader(context);
        prepareSceneTextures();
        glUniform2fv(context.program->uni_LightPosScreenSpace, 1, &sunOnScreen[0]);
        drawSceneQuad(context);
    }
    renderer.begin({0, {0, 0, renderer.width, renderer.height}});
}

void ShowTargets::beginGlow()
{
    renderer.begin(glow.whole());
    const GLfloat none[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    glClearBufferfv(GL_COLOR, 0, none);
}

void ShowTargets::blurGlow(const DrawContext& across, const DrawContext& down)
{
    renderer.begin(glowBlur.whole());
    renderer.UseShader(across);
    glUniform1i(across.program->uni_RTT_Texture, TextureUnit::Glow);
    renderer.drawScreenQuad(across);
    renderer.begin(glow.whole());
    renderer.UseShader(down);
    glUniform1i(down.program->uni_RTT_Texture, TextureUnit::GlowBlur);
    renderer.drawScreenQuad(down);
    renderer.begin({0, {0, 0, renderer.width, renderer.height}});
}
