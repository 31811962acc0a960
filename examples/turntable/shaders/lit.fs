#version 330 core
// Textured surfaces under the sun, its light filtered through the shadow map, with light from the
// sky above and the floor below in the shadows and a glaze's highlight; far away everything fades
// into the haze at the horizon.
in vec3 viewPosition;
in vec3 viewNormal;
in vec3 worldNormal;
in vec2 texCoord;
in vec4 shadowCoord;
uniform sampler2D uni_DiffuseMap;
uniform sampler2DShadow uni_ShadowMap;
uniform vec3 uni_ParallelLightDirection; // the way the light travels, in view space
uniform vec3 uni_ParallelLightAmbient;
uniform vec3 uni_ParallelLightDiffuse;
uniform vec3 uni_ParallelLightSpecular;
out vec4 frag_Color;

#include "palette.glsl"
#include "soft_shadow.glsl"

const float Shininess = 40.0;
const float HazeDistance = 9.0; // metres at which two thirds of the colour is haze

void main()
{
    vec3 albedo = texture(uni_DiffuseMap, texCoord).rgb;
    vec3 n = normalize(viewNormal);
    vec3 toLight = -normalize(uni_ParallelLightDirection);
    vec3 toEye = normalize(-viewPosition);
    float facing = dot(n, toLight);
    // Surfaces turned from the light need no map; grazing ones need a larger bias.
    float sun = facing > 0.0 ? sunlight(uni_ShadowMap, shadowCoord, 0.0015 + 0.003 * (1.0 - facing)) : 0.0;
    float diffuse = max(facing, 0.0) * sun;
    float specular = diffuse > 0.0 ? pow(max(dot(reflect(-toLight, n), toEye), 0.0), Shininess) * sun : 0.0;
    vec3 fill = uni_ParallelLightAmbient * mix(FloorFill, SkyFill, 0.5 + 0.5 * normalize(worldNormal).y);
    vec3 color = albedo * (fill + diffuse * uni_ParallelLightDiffuse) + specular * uni_ParallelLightSpecular;
    float haze = 1.0 - exp(-pow(length(viewPosition) / HazeDistance, 3.0));
    frag_Color = vec4(mix(color, Horizon, haze), 1.0);
}
