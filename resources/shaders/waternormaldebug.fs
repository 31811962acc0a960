#version 330 core
in float along;
out vec4 frag_Color;
out vec4 frag_LSOcclusion;

void main()
{
    frag_Color = vec4(mix(vec3(0.1, 0.3, 1.0), vec3(1.0, 0.9, 0.2), along), 1.0);
    frag_LSOcclusion = vec4(0.0);
}
