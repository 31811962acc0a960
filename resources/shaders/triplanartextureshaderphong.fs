#version 330 core
// Terrain: triplanar sand and stone, Phong lighting per fragment.
in vec3 worldPosition;
in vec3 worldNormal;
in vec3 viewPosition;
in vec3 viewNormal;
uniform vec3 uni_ParallelLightDirection; // direction the light travels, view space
uniform vec3 uni_ParallelLightAmbient;
uniform vec3 uni_ParallelLightDiffuse;
uniform vec3 uni_ParallelLightSpecular;
out vec4 frag_Color;
out vec4 frag_LSOcclusion;

#include "terrain_surface.glsl"

void main()
{
    vec3 n = normalize(worldNormal);
    Surface s = terrainSurface(worldPosition, n);
    vec3 vn = normalize(viewNormal);
    vec3 toLight = -normalize(uni_ParallelLightDirection);
    vec3 toEye = normalize(-viewPosition);
    float diffuse = max(dot(vn, toLight), 0.0);
    float specular = diffuse > 0.0 ? pow(max(dot(reflect(-toLight, vn), toEye), 0.0), s.shininess) : 0.0;
    vec3 color = s.albedo * (skyFill(uni_ParallelLightAmbient, n) + diffuse * uni_ParallelLightDiffuse)
               + specular * s.specular * uni_ParallelLightSpecular;
    frag_Color = vec4(color, 1.0);
    frag_LSOcclusion = vec4(0.0); // solid ground hides the sun from the light-scattering pass
}
