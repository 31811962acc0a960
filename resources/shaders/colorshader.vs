#version 330 core
// Vertex colours, unlit: debug lines, outlines and gizmos.
in vec3 in_Vertex;
in vec3 in_Color;
uniform mat4 uni_ModelViewProjMatrix;
out vec3 color;

void main()
{
    color = in_Color;
    gl_Position = uni_ModelViewProjMatrix * vec4(in_Vertex, 1.0);
}
