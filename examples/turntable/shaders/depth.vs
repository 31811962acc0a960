#version 330 core
// The shadow pass: the caster's depth as the light sees it.
in vec3 in_Vertex;
uniform mat4 uni_ModelViewProjMatrix;

void main()
{
    gl_Position = uni_ModelViewProjMatrix * vec4(in_Vertex, 1.0);
}
