#version 330 core
// Terrain: triplanar sand and stone under lighting interpolated from the vertices; the sun's light
// is filtered through the shadow map over 5 × 5 texels.
in vec3 worldPosition;
in vec3 worldNormal;
in float diffuseLight;
in float specularLight;
uniform vec3 uni_ParallelLightAmbient;
uniform vec3 uni_ParallelLightDiffuse;
uniform vec3 uni_ParallelLightSpecular;
in vec4 shadowCoord;
uniform sampler2DShadow uni_ShadowMap;
out vec4 frag_Color;
out vec4 frag_LSOcclusion;

#include "terrain_surface.glsl"
#include "point_light.glsl"
#include "shadow_filter.glsl"

void main()
{
    vec3 n = normalize(worldNormal);
    Surface s = terrainSurface(worldPosition, n);
    float sun = sunlight(uni_ShadowMap, shadowCoord);
    vec3 color = s.albedo * (skyFill(uni_ParallelLightAmbient, n) + sun * diffuseLight * uni_ParallelLightDiffuse)
               + sun * specularLight * s.specular * uni_ParallelLightSpecular;
#ifdef POINT_LIGHT
    color += s.albedo * pointLight(uni_PointLightPosition, worldPosition, n);
#endif
    frag_Color = vec4(color, 1.0);
    frag_LSOcclusion = vec4(0.0); // solid ground hides the sun from the light-scattering pass
}
