#version 330 core
// The glyph atlas samples as black with the coverage in alpha; the colour is linear, and the
// framebuffer's sRGB encoding happens after blending.
in vec2 texCoord;
uniform sampler2D uni_TextAtlas;
uniform vec4 uni_TextColor;
out vec4 frag_Color;
out vec4 frag_LSOcclusion;

// The mean of the atlas texels the pixel covers. Small fonts have 2 or 4 texels a pixel a side and
// their quads start on texel corners: four bilinear taps a quarter of the pixel from its centre
// then read each of them exactly once.
float coverage()
{
    vec2 atlas = vec2(textureSize(uni_TextAtlas, 0));
    float texels = abs(dFdx(texCoord.x)) * atlas.x;
    if (texels < 1.5)
        return texture(uni_TextAtlas, texCoord).a;
    vec2 quarter = 0.25 * texels / atlas;
    return 0.25 * (texture(uni_TextAtlas, texCoord + vec2(-quarter.x, -quarter.y)).a +
                   texture(uni_TextAtlas, texCoord + vec2(quarter.x, -quarter.y)).a +
                   texture(uni_TextAtlas, texCoord + vec2(-quarter.x, quarter.y)).a +
                   texture(uni_TextAtlas, texCoord + vec2(quarter.x, quarter.y)).a);
}

void main()
{
    float alpha = uni_TextColor.a * coverage();
    frag_Color = vec4(uni_TextColor.rgb, alpha);
    frag_LSOcclusion = vec4(0.0, 0.0, 0.0, alpha);
}
