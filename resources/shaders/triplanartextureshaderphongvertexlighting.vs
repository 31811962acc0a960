#version 330 core
// Terrain with the Phong lighting model evaluated per vertex; the textures stay per fragment.
in vec3 in_Vertex;
in vec3 in_Normal;
uniform mat4 uni_ModelViewProjMatrix;
uniform mat4 uni_ModelViewMatrix;
uniform mat4 uni_ModelMatrix;
uniform mat3 uni_NormalMatrix;
uniform vec3 uni_ParallelLightDirection; // direction the light travels, view space
uniform float uni_WaterHeight;
out vec3 worldPosition;
out vec3 worldNormal;
out float diffuseLight;
out float specularLight;
// Both terrain programs draw tiles side by side: their positions must agree to the bit.
invariant gl_Position;

#include "terrain_detail.glsl"

void main()
{
    vec3 vertex = detailedVertex(in_Vertex, uni_ModelMatrix);
    worldPosition = vec3(uni_ModelMatrix * vec4(vertex, 1.0));
    worldNormal = mat3(uni_ModelMatrix) * in_Normal;
    vec3 viewPosition = vec3(uni_ModelViewMatrix * vec4(vertex, 1.0));
    vec3 n = normalize(uni_NormalMatrix * in_Normal);
    vec3 toLight = -normalize(uni_ParallelLightDirection);
    vec3 toEye = normalize(-viewPosition);
    // Wet sand at the waterline shines more narrowly, as the fragment stage assumes.
    float wet = 1.0 - smoothstep(0.5, 9.0, worldPosition.y - uni_WaterHeight);
    diffuseLight = max(dot(n, toLight), 0.0);
    specularLight = diffuseLight > 0.0 ? pow(max(dot(reflect(-toLight, n), toEye), 0.0), mix(20.0, 70.0, wet)) : 0.0;
    gl_Position = uni_ModelViewProjMatrix * vec4(vertex, 1.0);
}
