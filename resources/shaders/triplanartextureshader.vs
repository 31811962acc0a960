#version 330 core
// Terrain, unlit: passes the world position and normal on for the texture projections.
in vec3 in_Vertex;
in vec3 in_Normal;
uniform mat4 uni_ModelViewProjMatrix;
uniform mat4 uni_ModelMatrix;
out vec3 worldPosition;
out vec3 worldNormal;

#include "terrain_detail.glsl"

void main()
{
    vec3 vertex = detailedVertex(in_Vertex, uni_ModelMatrix);
    worldPosition = vec3(uni_ModelMatrix * vec4(vertex, 1.0));
    worldNormal = mat3(uni_ModelMatrix) * in_Normal;
    gl_Position = uni_ModelViewProjMatrix * vec4(vertex, 1.0);
}
