#version 330 core
in vec3 in_Vertex;
uniform mat4 uni_ModelViewProjMatrix;

void main()
{
    gl_Position = uni_ModelViewProjMatrix * vec4(in_Vertex, 1.0);
}
