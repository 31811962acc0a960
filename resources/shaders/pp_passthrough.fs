#version 330 core
// Shows a render target as it is.
in vec2 texCoord;
uniform sampler2D uni_RTT_Texture;
out vec4 frag_Color;
out vec4 frag_LSOcclusion;

void main()
{
    frag_Color = vec4(texture(uni_RTT_Texture, texCoord).rgb, 1.0);
    frag_LSOcclusion = vec4(0.0);
}
