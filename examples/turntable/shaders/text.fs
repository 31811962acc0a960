#version 330 core
// The glyph atlas holds each glyph's coverage in alpha; the colour is linear.
in vec2 texCoord;
uniform sampler2D uni_TextAtlas;
uniform vec4 uni_TextColor;
out vec4 frag_Color;

void main()
{
    frag_Color = vec4(uni_TextColor.rgb, uni_TextColor.a * texture(uni_TextAtlas, texCoord).a);
}
