#include "ShowPrograms.h"

#include "render/QuenloRenderer.h"
#include "terrain/Terrain.h"

void ShowPrograms::load(Renderer& renderer)
{
    const struct {
        std::shared_ptr<Shader>* member;
        const char* name;
    } catalogue[] = {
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
    };
    for (const auto& program : catalogue) {
        *program.member = Shader::LoadFromFile(program.name, false);
        if (program.member == &colorShader)
            renderer.initLineBuffer(colorShader);
    }
    volcanoShader = Shader::LoadFromFile("ps_volcano", true);
    splashShader = Shader::LoadFromFile("ps_splash", true);
    bubbleShader = Shader::LoadFromFile("ps_bubble", true);
    terrainFlatSandShader = Shader::LoadFromFile("triplanartextureshaderphongvertexlighting", false, {"GROUND_FLAT_SAND"});
    terrainFlatSandShadowShader =
        Shader::LoadFromFile("triplanartextureshaderphongvertexlightingshadowmap", false, {"GROUND_FLAT_SAND"});
    openWaterShader = Shader::LoadFromFile("watershader", false, {"OPEN_WATER"});
    depthViewShader = Shader::LoadFromFile("pp_passthrough", false, {"DEPTH_AS_GREY"});
    for (int id = 0; id < QUENLO_MAX_SHADERS; ++id)
        if (const auto program = Shader::Registered(id))
            program->checkLoaded();
}

void ShowPrograms::uploadWaves(const Terrain& terrain) const
{
    for (const auto& program : {waterShader, openWaterShader, waterNormalShader})
        setWaveUniforms(terrain, *program);
}
