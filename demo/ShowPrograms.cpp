/*
 * Fills every program pointer of ShowPrograms from one table and hands the terrain's waves to the
 * programs that need them. The table pairs each member with a shader name and, for variants, the
 * words that set it apart, so several members can share one source. load comes first: until then
 * the pointers are empty, and uploadWaves dereferences four of them without a check.
 */
#include "ShowPrograms.h"

#include "render/QuenloRenderer.h"
#include "terrain/Terrain.h"

// The table holds the addresses of this object's own members, so the programs land directly in the
// fields the rest of the show reads. A new field needs its own row here, or its pointer stays
// empty.
void ShowPrograms::load(Renderer& renderer)
{
    // A row gives the member, the shader name, whether the output is captured (true just for the
    // three particle updates) and the variant's words; a variant must spell out false to reach the
    // words. For example, "pp_lightscatter" makes four programs: plain, GLOW, SMOOTH_EDGES and
    // both. Each sunlit row has a ventLit twin with POINT_LIGHT added. Keep the order, which the
    // header ties to the registry ids.
    LoadPrograms({
        {&colorShader, "colorshader"},
        {&blackShader, "blackshader"},
        {&whiteShader, "whiteshader"},
        {&textureShader, "textureshader"},
        {&sunlit.phong, "textureshaderphong"},
        {&sunlit.phongSpecular, "textureshaderphongspecularmap"},
        {&phongAlphaShader, "textureshaderphongalphatest"},
        {&sunlit.phongAlphaSpecular, "textureshaderphongalphatestspecularmap"},
        {&triplanarShader, "triplanartextureshader"},
        {&triplanarPhongShader, "triplanartextureshaderphong"},
        {&sunlit.terrain, "triplanartextureshaderphongvertexlighting"},
        {&sunlit.terrainShadow, "triplanartextureshaderphongvertexlightingshadowmap"},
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
        {&sunlit.terrainFlatSand, "triplanartextureshaderphongvertexlighting", false, {"GROUND_FLAT_SAND"}},
        {&sunlit.terrainFlatSandShadow, "triplanartextureshaderphongvertexlightingshadowmap", false, {"GROUND_FLAT_SAND"}},
        {&openWaterShader, "watershader", false, {"OPEN_WATER"}},
        {&depthViewShader, "pp_passthrough", false, {"DEPTH_AS_GREY"}},
        {&glowBlurAcrossShader, "pp_glowblur"},
        {&glowBlurDownShader, "pp_glowblur", false, {"VERTICAL"}},
        {&volcanoGlowShader, "ps_volcano_draw", false, {"GLOW"}},
        {&glowScatterShader, "pp_lightscatter", false, {"GLOW"}},
        {&ventLit.phong, "textureshaderphong", false, {"POINT_LIGHT"}},
        {&ventLit.phongSpecular, "textureshaderphongspecularmap", false, {"POINT_LIGHT"}},
        {&ventLit.phongAlphaSpecular, "textureshaderphongalphatestspecularmap", false, {"POINT_LIGHT"}},
        {&ventLit.terrain, "triplanartextureshaderphongvertexlighting", false, {"POINT_LIGHT"}},
        {&ventLit.terrainShadow, "triplanartextureshaderphongvertexlightingshadowmap", false, {"POINT_LIGHT"}},
        {&ventLit.terrainFlatSand, "triplanartextureshaderphongvertexlighting", false, {"GROUND_FLAT_SAND", "POINT_LIGHT"}},
        {&ventLit.terrainFlatSandShadow, "triplanartextureshaderphongvertexlightingshadowmap", false,
         {"GROUND_FLAT_SAND", "POINT_LIGHT"}},
        {&sunlit.phongAlphaSpecularCoverage, "textureshaderphongalphatestspecularmap", false, {"ALPHA_TO_COVERAGE"}},
        {&sunlit.phongAlphaSpecularBlended, "textureshaderphongalphatestspecularmap", false, {"BLENDED_COVERAGE"}},
        {&ventLit.phongAlphaSpecularCoverage, "textureshaderphongalphatestspecularmap", false,
         {"ALPHA_TO_COVERAGE", "POINT_LIGHT"}},
        {&ventLit.phongAlphaSpecularBlended, "textureshaderphongalphatestspecularmap", false, {"BLENDED_COVERAGE", "POINT_LIGHT"}},
        {&lightScatterSmoothShader, "pp_lightscatter", false, {"SMOOTH_EDGES"}},
        {&glowScatterSmoothShader, "pp_lightscatter", false, {"GLOW", "SMOOTH_EDGES"}},
    });
    // Has to follow the table's load, since colorShader is empty before the first one.
    renderer.initLineBuffer(colorShader);
}

void ShowPrograms::uploadWaves(const Terrain& terrain) const
{
    // Uniform values belong to a single program, so openWaterShader needs its own upload although
    // it shares its source with waterShader. bubbleShader is here as well, though it updates
    // particles and draws no water. The list copies the shared pointers, not the programs, so the
    // values reach the ones in use.
    for (const auto& program : {waterShader, openWaterShader, waterNormalShader, bubbleShader})
        setWaveUniforms(terrain, *program);
}
