#version 330 core
// Flat black, for silhouettes and masks.
out vec4 frag_Color;
out vec4 frag_LSOcclusion;

void main()
{
    frag_Color = vec4(vec3(0.0), 1.0);
    frag_LSOcclusion = vec4(0.0);
}
