#version 330 core
// Volcano particles: one point per record, expanded by the geometry stage into a sprite. The
// eruption's own light, from the renderer's point light, warms each by where it is.
#ifndef POINT_LIGHT
#define POINT_LIGHT
#endif
in vec3 in_Vertex;
in float in_Scale;
in float in_Rotation;
uniform mat4 uni_ModelViewMatrix;
out vec4 viewPosition;
out float size;
out float turn;
out vec3 litBy;

#include "point_light.glsl"

void main()
{
    viewPosition = uni_ModelViewMatrix * vec4(in_Vertex, 1.0);
    size = in_Scale;
    turn = in_Rotation;
    litBy = pointLightAt(uni_PointLightPosition, in_Vertex);
}
