#version 330 core
in vec3 color;
out vec4 frag_Color;
out vec4 frag_LSOcclusion;

void main()
{
    frag_Color = vec4(color, 1.0);
    frag_LSOcclusion = vec4(0.0); // solid geometry hides the sun from the light-scattering pass
}
