#pragma once
// The show's render targets and what its post-processing does with them: the scene (its colour,
// the light-scattering occlusion beside it, its depth), the sun's shafts traced at a quarter of the
// window a side (the whole window when everything is drawn at full detail), and the shadow map.
#include "render/QuenloRenderer.h"

#include <glm/vec2.hpp>

class ShowTargets {
public:
    // Made before any other texture, so that they hold their units from the start.
    ShowTargets(Renderer& renderer, bool fullSizeShafts, int sceneSamples = 1);

    // The scene's colour at its own sharpness (the underwater pass blurs it), for the passes after.
    void prepareSharpSceneTexture();
    // That, and the occlusion image's levels for the light shafts.
    void prepareSceneTextures();
    void prepareBlurredSceneTexture();
    // Traces the sun's shafts with the context's program ("pp_lightshafts") into their own target,
    // then binds the window again. With the sun so far off the screen that the program fades them
    // out entirely, the target is only cleared.
    void drawLightShafts(const DrawContext& context, const glm::vec2& sunOnScreen);
    // The screen quad with the context's program reading the scene's targets.
    void drawSceneQuad(const DrawContext& context);

    RenderTarget& scene;
    RenderTarget& lightShafts;
    RenderTarget& shadowMap;

private:
    Renderer& renderer;
};
