#include "ShowPrograms.h"

#include "render/QuenloRenderer.h"
#include "terrain/Terrain.h"

void ShowPrograms::load(Renderer& renderer)
{
    LoadPrograms({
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
        {&lightShaftShader, "pp_lightshafts"},
        {&lightScatterShader, "pp_lightscatter"},
        {&introShader, "pp_introblend"},
        {&fadeShader, "pp_fadetoblack"},
        {&volcanoShader, "ps_volcano", true},
        {&splashShader, "ps_splash", true},
        {&bubbleShader, "ps_bubble", true},
        {&terrainFlatSandShader, "triplanartextureshaderphongvertexlighting", false, {"GROUND_FLAT_SAND"}},
        {&terrainFlatSandShadowShader, "triplanartextureshaderphongvertexlightingshadowmap", false, {"GROUND_FLAT_SAND"}},
        {&openWaterShader, "watershader", false, {"OPEN_WATER"}},
        {&depthViewShader, "pp_passthrough", false, {"DEPTH_AS_GREY"}},
        {&phongAlphaSpecularCoverageShader, "textureshaderphongalphatestspecularmap", false, {"ALPHA_TO_COVERAGE"}},
        {&lightScatterSmoothShader, "pp_lightscatter", false, {"SMOOTH_EDGES"}},
        {&phongAlphaSpecularFringeShader, "textureshaderphongalphatestspecularmap", false, {"SOFT_FRINGE"}},
    });
    renderer.initLineBuffer(colorShader);
}

void ShowPrograms::uploadWaves(const Terrain& terrain) const
{
    for (const auto& program : {waterShader, openWaterShader, waterNormalShader})
        setWaveUniforms(terrain, *program);
}
