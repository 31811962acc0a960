#version 330 core
// Under water: the blurred scene seen through moving water, absorbed towards blue-green with the
// distance light travels through it, caustics shimmering on what lies near the surface, and a
// brighter glow from above.
in vec2 texCoord;
uniform sampler2D uni_RTT_Texture;      // the scene colour, sampled blurred
uniform sampler2D uni_RTT_DepthTexture; // the scene depth
uniform mat4 uni_InverseViewProjectionMatrix;
uniform vec3 uni_CameraPos;
uniform float uni_Time;
out vec4 frag_Color;
out vec4 frag_LSOcclusion;

const float SeaLevel = 200.0;
const vec3 DeepWater = vec3(0.004, 0.045, 0.06);
const vec3 Absorption = vec3(0.0065, 0.0022, 0.0016); // red goes first, then green, blue lasts

vec3 WorldPosition(vec2 uv, float depth)
{
    vec4 p = uni_InverseViewProjectionMatrix * vec4(vec3(uv, depth) * 2.0 - 1.0, 1.0);
    return p.xyz / p.w;
}

// Bright lines where light focused by the waves falls: a sum of crossing ridges.
float Caustics(vec2 p, float t)
{
    float c = 0.0;
    c += pow(0.5 + 0.5 * sin(dot(p, vec2(0.031, 0.017)) + t * 1.3 + sin(p.y * 0.021 + t * 0.7) * 2.0), 8.0);
    c += pow(0.5 + 0.5 * sin(dot(p, vec2(-0.013, 0.029)) + t * 1.1 + sin(p.x * 0.019 - t * 0.9) * 2.0), 8.0);
    c += pow(0.5 + 0.5 * sin(dot(p, vec2(0.023, -0.027)) - t * 1.7 + sin((p.x + p.y) * 0.013) * 2.0), 8.0);
    return c;
}

void main()
{
    // Refraction through the moving water bends the view a little.
    vec2 wobble = vec2(sin(texCoord.y * 23.0 + uni_Time * 1.7), cos(texCoord.x * 19.0 + uni_Time * 1.3)) * 0.0035;
    vec2 uv = clamp(texCoord + wobble, 0.001, 0.999);
    vec3 scene = texture(uni_RTT_Texture, uv).rgb;
    float depth = texture(uni_RTT_DepthTexture, uv).r;

    vec3 ray = WorldPosition(texCoord, 1.0) - uni_CameraPos;
    float distanceThrough;
    vec3 lit = scene;
    if (depth < 1.0) {
        vec3 p = WorldPosition(uv, depth);
        distanceThrough = length(p - uni_CameraPos);
        // Caustics on surfaces under the water, strongest near the surface.
        float below = SeaLevel - p.y;
        if (below > 0.0)
            lit += scene * Caustics(p.xz, uni_Time) * 0.55 * exp(-below * 0.012);
    } else {
        distanceThrough = 2500.0; // open water or the sky seen through the surface
    }

    vec3 transmitted = exp(-Absorption * distanceThrough);
    // Light from above: the water is brighter looking up towards the surface.
    float up = clamp(normalize(ray).y * 0.5 + 0.5, 0.0, 1.0);
    vec3 haze = mix(DeepWater, vec3(0.05, 0.25, 0.3), up * up);
    vec3 color = lit * transmitted + haze * (1.0 - transmitted);

    // Darker towards the frame's edges, as through a diving mask.
    float vignette = 1.0 - 0.35 * pow(length(texCoord - 0.5) * 1.4142, 2.5);
    frag_Color = vec4(color * vignette, 1.0);
    frag_LSOcclusion = vec4(0.0);
    // The scene's depth, so the bubbles drawn over this pass hide behind what stands in front.
    gl_FragDepth = texture(uni_RTT_DepthTexture, texCoord).r;
}
