#version 330 core
// The sun's shafts, traced into their own smaller target, added over the scene; with GLOW, the
// eruption's blurred glow too.
in vec2 texCoord;
uniform sampler2D uni_RTT_Texture;        // the scene colour
uniform sampler2D uni_LightShaftTexture;  // the shafts' strength, stretched over the window
#ifdef GLOW
uniform sampler2D uni_GlowTexture;        // the light the lava gives, blurred, stretched likewise
#endif
out vec4 frag_Color;
out vec4 frag_LSOcclusion;

#include "edge_smoothing.glsl"

const float Exposure = 0.55;
const vec3 SunLight = vec3(1.0, 0.86, 0.64);
const float GlowStrength = 0.5;

void main()
{
#ifdef SMOOTH_EDGES
    vec3 scene = SmoothedEdges(uni_RTT_Texture, texCoord);
#else
    vec3 scene = texture(uni_RTT_Texture, texCoord).rgb;
#endif
    frag_LSOcclusion = vec4(0.0);
    float light = texture(uni_LightShaftTexture, texCoord).r;
#ifdef GLOW
    // Laid on like light through a screen: it warms the sky around the fountain without bleaching it.
    vec3 glow = texture(uni_GlowTexture, texCoord).rgb * GlowStrength;
    scene = scene + glow * (1.0 - scene);
#endif
    frag_Color = vec4(scene + SunLight * (light * Exposure), 1.0);
}
