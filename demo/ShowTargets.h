#pragma once
// The show's render targets and what its post-processing does with them: the scene (its colour,
// the light-scattering occlusion beside it, its depth), the sun's shafts traced at a quarter of the
// window a side (the whole window when everything is drawn at full detail), the eruption's glow and
// its blur at a size of their own, and the shadow map.
#include "render/QuenloRenderer.h"

#include <glm/vec2.hpp>

class ShowTargets {
public:
    // The held map's texels a side: twice the fitted map's, at most the driver's largest and 8192.
    static int HeldShadowMapSize(const Renderer& renderer);
    // Texels a side of what is kept from beneath what moves.
    static constexpr int SavedUnderSize = 512;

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
    // Binds the glow target, cleared to black, for what glows to be drawn into.
    void beginGlow();
    // Blurs the glow target across with the one program ("pp_glowblur") and down with the other
    // ("pp_glowblur" with VERTICAL), through the second target and back, then binds the window again.
    void blurGlow(const DrawContext& across, const DrawContext& down);
    // The screen quad with the context's program reading the scene's targets.
    void drawSceneQuad(const DrawContext& context);

    // The target the scene is drawn into: of the window's size, or of ReducedScale of it a side
    // while live frames run late (see LiveResolution).
    RenderTarget& scene() const { return *sceneInUse; }
    // Draws the next scenes into the reduced target or the whole one, and reads them from it.
    void useScene(bool reduced);
    static constexpr float ReducedScale = 0.55f;

    RenderTarget& fullScene;
    RenderTarget& reducedScene;
    RenderTarget& lightShafts;
    RenderTarget& glow;
    RenderTarget& glowBlur;
    RenderTarget& shadowMap;
    // Half as many texels a side, for live frames that run late (with the reduced scene).
    RenderTarget& reducedShadowMap;
    // While the sun stands still: the map held over a larger part of the world (read on the shadow
    // map's unit in its stead), and the texels of it that what moves is drawn over, kept to be put
    // back.
    RenderTarget& heldShadowMap;
    RenderTarget& shadowSavedUnder;

private:
    // Makes the bound scene image read at its level `levelAtDesignRows` as a scene of
    // BlurDesignRows rows, the size the blurs were chosen at, would be.
    void readBlurred(float levelAtDesignRows) const;
    static constexpr int BlurDesignRows = 600;

    Renderer& renderer;
    RenderTarget* sceneInUse;
};
