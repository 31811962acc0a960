#version 330 core
// The sun: one point, expanded by the geometry stage into a camera-facing quad.
in vec3 in_Vertex;
uniform mat4 uni_ModelViewMatrix;

void main()
{
    gl_Position = uni_ModelViewMatrix * vec4(in_Vertex, 1.0); // view space
}
