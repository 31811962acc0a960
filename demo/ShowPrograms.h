#pragma once
// The show's programs: every drawing, particle-update and post-processing program and the variants
// that leave out what a surface cannot show, loaded in the order of their registry ids.
#include "gpu/QuenloShader.h"

#include <memory>

class Renderer;
class Terrain;

// The programs of what stands on the ground and of the ground itself, with its flat-sand variants.
struct SurfacePrograms {
    std::shared_ptr<Shader> phong, phongSpecular, phongAlphaSpecular, terrain, terrainShadow, terrainFlatSand,
        terrainFlatSandShadow;
    // The cut-outs' soft edges: into a multisampled scene, and blended by their share of each pixel
    // over a plain one.
    std::shared_ptr<Shader> phongAlphaSpecularCoverage, phongAlphaSpecularBlended;
};

struct ShowPrograms {
    // Loads every program (and gives the renderer's line buffer the colour program); one that does
    // not load stops the show here, with its reason, not at the first frame that draws with it.
    void load(Renderer& renderer);
    // The terrain's wave trains to the water programs, after every load of the programs.
    void uploadWaves(const Terrain& terrain) const;

    std::shared_ptr<Shader> colorShader, blackShader, whiteShader, textureShader, phongAlphaShader, triplanarShader,
        triplanarPhongShader, textShader, checkerboardShader, cubeShader, sunShader, waterShader, waterNormalShader,
        transformShader, transformAlphaShader, bubbleDrawShader, volcanoDrawShader, passthroughShader,
        underwaterShader, lightShaftShader, lightScatterShader, introShader, fadeShader, glowBlurAcrossShader,
        glowBlurDownShader;
    // Their output captured: the particles' updates.
    std::shared_ptr<Shader> volcanoShader, splashShader, bubbleShader;
    // Lit by the sun; and by the eruption's light too (POINT_LIGHT), drawn only while it erupts.
    SurfacePrograms sunlit, ventLit;
    // Variants: the open water, the shadow map's depths as greys, the eruption's glowing sprites for
    // the glow target and the scene's post-processing with the glow added, and both post-processings
    // with the finished image's edges smoothed.
    std::shared_ptr<Shader> openWaterShader, depthViewShader, volcanoGlowShader, glowScatterShader,
        lightScatterSmoothShader, glowScatterSmoothShader;
};
