#version 330 core

// Textured Phong lighting with a specular map, cut-outs by alpha test (leaves and fronds, lit from both sides).
in vec3 viewPosition;
in vec3 viewNormal;
in vec2 texCoord;
uniform sampler2D uni_DiffuseMap;
uniform sampler2D uni_SpecularMap;
uniform vec3 uni_ParallelLightDirection; // direction the light travels, view space
uniform vec3 uni_ParallelLightAmbient;
uniform vec3 uni_ParallelLightDiffuse;
uniform vec3 uni_ParallelLightSpecular;
out vec4 frag_Color;
out vec4 frag_LSOcclusion;

#include "point_light.glsl"
#include "footprint.glsl"

const float Shininess = 24.0;

void main()
{
    vec4 albedo = texture(uni_DiffuseMap, texCoord);
#ifdef ALPHA_TO_COVERAGE
    // Into samples: the cut-out's edge, where alpha crosses the test's 0.5, is made one pixel's
    // footprint wide, and the pixel's samples cover as much of it as lies inside.
    float coverage = edgeCoverage(albedo.a);
    if (coverage <= 0.0)
        discard;
#elif defined(BLENDED_COVERAGE)
    // Blended over what is behind it: the share of the pixel the cut-out covers, from four alpha
    // tests spread over the pixel's footprint (a rotated grid), each read at the level of a pixel
    // about three times as fine (sharpest against four times the size, measured) and made one
    // footprint wide. Leaflets thinner than a pixel then show as the share of it they take, not as
    // all or nothing.
    vec2 acrossX = dFdx(texCoord), acrossY = dFdy(texCoord);
    float coverage = 0.0;
    for (int i = 0; i < 4; ++i) {
        vec2 at = texCoord + FootprintTaps[i].x * acrossX + FootprintTaps[i].y * acrossY;
        coverage += 0.25 * edgeCoverage(textureGrad(uni_DiffuseMap, at, 0.35 * acrossX, 0.35 * acrossY).a);
    }
    if (coverage <= 0.0)
        discard;
#else
    const float coverage = 1.0;
    if (albedo.a < 0.5) // CutoutAlphaThreshold, which cut-out mip levels keep coverage at
        discard;
#endif
    vec3 n = normalize(viewNormal);
    if (!gl_FrontFacing)
        n = -n;
    vec3 toLight = -normalize(uni_ParallelLightDirection);
    vec3 toEye = normalize(-viewPosition);
    float diffuse = max(dot(n, toLight), 0.0);
    float specular = diffuse > 0.0 ? pow(max(dot(reflect(-toLight, n), toEye), 0.0), Shininess) : 0.0;
    specular *= texture(uni_SpecularMap, texCoord).r;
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
    frag_Color = vec4(color, coverage);
#ifdef BLENDED_COVERAGE
    frag_LSOcclusion = vec4(0.0, 0.0, 0.0, coverage); // hides the sun as much as it covers the pixel
#else
    frag_LSOcclusion = vec4(0.0); // solid geometry hides the sun from the light-scattering pass
#endif
}
