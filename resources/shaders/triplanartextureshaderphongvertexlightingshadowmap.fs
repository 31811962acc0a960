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
uniform vec2 uni_ShadowSampleOffsets[16];
out vec4 frag_Color;
out vec4 frag_LSOcclusion;

#include "terrain_surface.glsl"

// The share of the 16 shadow-map samples around this point that see the sun. Beyond the far end
// of the map nothing is known, so it counts as lit; beside it the border depth does the same.
float sunlight()
{
    vec3 p = shadowCoord.xyz / shadowCoord.w;
    if (p.z >= 1.0)
        return 1.0;
    float lit = 0.0;
    for (int i = 0; i < 16; ++i)
        lit += texture(uni_ShadowMap, vec3(p.xy + uni_ShadowSampleOffsets[i], p.z));
    return lit / 16.0;
}

void main()
{
    vec3 n = normalize(worldNormal);
    Surface s = terrainSurface(worldPosition, n);
    float sun = sunlight();
    vec3 color = s.albedo * (skyFill(uni_ParallelLightAmbient, n) + sun * diffuseLight * uni_ParallelLightDiffuse)
               + sun * specularLight * s.specular * uni_ParallelLightSpecular;
    frag_Color = vec4(color, 1.0);
    frag_LSOcclusion = vec4(0.0); // solid ground hides the sun from the light-scattering pass
}
