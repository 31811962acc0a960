#version 330 core
// Terrain, unlit: sand and stone projected along the three world axes, as they are.
in vec3 worldPosition;
in vec3 worldNormal;
out vec4 frag_Color;
out vec4 frag_LSOcclusion;

#include "terrain_surface.glsl"

void main()
{
    Surface s = terrainSurface(worldPosition, normalize(worldNormal));
    frag_Color = vec4(s.albedo, 1.0);
    frag_LSOcclusion = vec4(0.0); // solid ground hides the sun from the light-scattering pass
}
