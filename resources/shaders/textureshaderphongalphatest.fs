#version 330 core
// Textured Phong lighting, cut-outs by alpha test (leaves and fronds, lit from both sides).
in vec3 viewPosition;
in vec3 viewNormal;
in vec2 texCoord;
uniform sampler2D uni_DiffuseMap;
uniform vec3 uni_ParallelLightDirection; // direction the light travels, view space
uniform vec3 uni_ParallelLightAmbient;
uniform vec3 uni_ParallelLightDiffuse;
uniform vec3 uni_ParallelLightSpecular;
out vec4 frag_Color;
out vec4 frag_LSOcclusion;

#include "point_light.glsl"

const float Shininess = 24.0;
const float SpecularStrength = 0.15; // a faint sheen where no map says more

void main()
{
    vec4 albedo = texture(uni_DiffuseMap, texCoord);
    if (albedo.a < 0.5) // CutoutAlphaThreshold, which cut-out mip levels keep coverage at
        discard;
    vec3 n = normalize(viewNormal);
    if (!gl_FrontFacing)
        n = -n;
    vec3 toLight = -normalize(uni_ParallelLightDirection);
    vec3 toEye = normalize(-viewPosition);
    float diffuse = max(dot(n, toLight), 0.0);
    float specular = diffuse > 0.0 ? pow(max(dot(reflect(-toLight, n), toEye), 0.0), Shininess) : 0.0;
    specular *= SpecularStrength;
    // A thin sheet is mostly seen at a slant against the sun: weighed by the light it receives, its
    // highlight fades with the sun's grazing angle instead of lighting the whole frond white; and
    // where the shading normal turns away from the eye (seen edge-on, across its fold), the eye sees
    // the side the sun does not reach.
    specular *= diffuse * smoothstep(0.0, 0.2, dot(n, toEye));
    vec3 color = albedo.rgb * (uni_ParallelLightAmbient + diffuse * uni_ParallelLightDiffuse)
               + specular * uni_ParallelLightSpecular;
#ifdef POINT_LIGHT
    color += albedo.rgb * pointLight(uni_PointLightViewPosition, viewPosition, n);
#endif
    frag_Color = vec4(color, 1.0);
    frag_LSOcclusion = vec4(0.0); // solid geometry hides the sun from the light-scattering pass
}
