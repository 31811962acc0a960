#version 330 core
in vec2 texCoord;
uniform sampler2D uni_DiffuseMap;
out vec4 frag_Color;
out vec4 frag_LSOcclusion;

void main()
{
    frag_Color = texture(uni_DiffuseMap, texCoord);
    frag_LSOcclusion = vec4(0.0);
}
