#version 330 core
// One direction of the glow's blur (across; down with VERTICAL): a binomial kernel read by pairs
// of bilinear taps, spread over every other texel of the small target for a wider halo.
in vec2 texCoord;
uniform sampler2D uni_RTT_Texture;
out vec4 frag_Color;
out vec4 frag_LSOcclusion;

const float Spread = 2.0;
const float Offsets[3] = float[](0.0, 1.3846154, 3.2307692);
const float Weights[3] = float[](0.2270270, 0.3162162, 0.0702703);

void main()
{
#ifdef VERTICAL
    vec2 step = vec2(0.0, Spread / float(textureSize(uni_RTT_Texture, 0).y));
#else
    vec2 step = vec2(Spread / float(textureSize(uni_RTT_Texture, 0).x), 0.0);
#endif
    vec3 sum = texture(uni_RTT_Texture, texCoord).rgb * Weights[0];
    for (int i = 1; i < 3; ++i) {
        vec2 d = step * Offsets[i];
        sum += (texture(uni_RTT_Texture, texCoord + d).rgb + texture(uni_RTT_Texture, texCoord - d).rgb) * Weights[i];
    }
    frag_Color = vec4(sum, 1.0);
    frag_LSOcclusion = vec4(0.0);
}
