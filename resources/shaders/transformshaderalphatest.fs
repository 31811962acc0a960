#version 330 core
in vec2 texCoord;
uniform sampler2D uni_DiffuseMap;

void main()
{
    if (texture(uni_DiffuseMap, texCoord).a < 0.5) // CutoutAlphaThreshold, which cut-out mip levels keep coverage at
        discard;
}
