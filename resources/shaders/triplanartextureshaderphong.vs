#version 330 core
// Terrain with Phong lighting per fragment: world position and normal for the texture
// projections, view position and normal for the light.
in vec3 in_Vertex;
in vec3 in_Normal;
uniform mat4 uni_ModelViewProjMatrix;
uniform mat4 uni_ModelViewMatrix;
uniform mat4 uni_ModelMatrix;
uniform mat3 uni_NormalMatrix;
out vec3 worldPosition;
out vec3 worldNormal;
out vec3 viewPosition;
out vec3 viewNormal;

#include "terrain_detail.glsl"

void main()
{
    vec3 vertex = detailedVertex(in_Vertex, uni_ModelMatrix);
    worldPosition = vec3(uni_ModelMatrix * vec4(vertex, 1.0));
    worldNormal = mat3(uni_ModelMatrix) * in_Normal;
    viewPosition = vec3(uni_ModelViewMatrix * vec4(vertex, 1.0));
    viewNormal = uni_NormalMatrix * in_Normal;
    gl_Position = uni_ModelViewProjMatrix * vec4(vertex, 1.0);
}
