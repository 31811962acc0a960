#version 330 core
// Bubbles and churned water: one point per record, expanded by the geometry stage into a sprite.
in vec3 in_Vertex;
in float in_Scale;
uniform mat4 uni_ModelViewMatrix;
out vec4 viewPosition;
out float size;

void main()
{
    viewPosition = uni_ModelViewMatrix * vec4(in_Vertex, 1.0);
    size = in_Scale;
}
