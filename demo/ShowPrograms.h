#pragma once
// The show's programs: every drawing, particle-update and post-processing program and the variants
// that leave out what a surface cannot show, loaded in the order of their registry ids.
#include "gpu/QuenloShader.h"

#include <memory>

class Renderer;
class Terrain;

struct ShowPrograms {
    // Loads every program (and gives the renderer's line buffer the colour program); one that does
    // not load stops the show here, with its reason, not at the first frame that draws with it.
    void load(Renderer& renderer);
    // The terrain's wave trains to the water programs, after every load of the programs.
    void uploadWaves(const Terrain& terrain) const;

    std::shared_ptr<Shader> colorShader, blackShader, whiteShader, textureShader, phongShader, phongSpecularShader,
        phongAlphaShader, phongAlphaSpecularShader, triplanarShader, triplanarPhongShader, terrainShader,
        terrainShadowShader, textShader, checkerboardShader, cubeShader, sunShader, waterShader, waterNormalShader,
        transformShader, transformAlphaShader, bubbleDrawShader, volcanoDrawShader, passthroughShader,
        underwaterShader, lightShaftShader, lightScatterShader, introShader, fadeShader;
    // Their output captured: the particles' updates.
    std::shared_ptr<Shader> volcanoShader, splashShader, bubbleShader;
    // Variants: the flat sand of the ground, the open water, the shadow map's depths as greys, the
    // cut-outs' soft edges into a multisampled scene, the scene's edges smoothed as it is composed.
    std::shared_ptr<Shader> terrainFlatSandShader, terrainFlatSandShadowShader, openWaterShader, depthViewShader,
        phongAlphaSpecularCoverageShader, lightScatterSmoothShader, phongAlphaSpecularFringeShader;
};
