#version 330 core
// Round bubbles from the bubble texture.
in vec2 texCoord;
in float opacity;
uniform sampler2D uni_DiffuseMap;
out vec4 frag_Color;
out vec4 frag_LSOcclusion;

#include "footprint.glsl"

// Four taps over the pixel's footprint, each read at the level of its quarter of it, averaged as
// the light they let through: the rim as a pixel four times as fine sees it. One tap at the pixel's
// own level blurs the rim of a small bubble into a halo around it.
void main()
{
    vec2 acrossX = dFdx(texCoord), acrossY = dFdy(texCoord);
    vec4 covered = vec4(0.0);
    for (int i = 0; i < 4; ++i) {
        vec4 tap = textureGrad(uni_DiffuseMap, texCoord + FootprintTaps[i].x * acrossX + FootprintTaps[i].y * acrossY,
                               0.5 * acrossX, 0.5 * acrossY);
        covered += 0.25 * vec4(tap.rgb * tap.a, tap.a);
    }
    vec3 colour = covered.a > 0.0 ? covered.rgb / covered.a : vec3(0.0);
    frag_Color = vec4(colour, covered.a * opacity);
    frag_LSOcclusion = vec4(0.0, 0.0, 0.0, covered.a * opacity);
}
