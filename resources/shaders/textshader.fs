#version 330 core
// The glyph atlas samples as black with the coverage in alpha; the colour is linear, and the
// framebuffer's sRGB encoding happens after blending.
in vec2 texCoord;
uniform sampler2D uni_TextAtlas;
uniform vec4 uni_TextColor;
out vec4 frag_Color;
out vec4 frag_LSOcclusion;

void main()
{
    float alpha = uni_TextColor.a * texture(uni_TextAtlas, texCoord).a;
    frag_Color = vec4(uni_TextColor.rgb, alpha);
    frag_LSOcclusion = vec4(0.0, 0.0, 0.0, alpha);
}
