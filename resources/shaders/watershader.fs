#version 330 core
// The sea: turquoise over shallow sand, deep blue offshore, foam where it meets the shore, the sky
// reflected by the Fresnel law and the sun glittering on waves and ripples. Seen from below, the
// sky shows through a window overhead and the rest reflects the deep.
in vec3 worldPosition;
in float depth;
in float waveHeight;
uniform mat4 uni_ModelViewMatrix;
uniform vec3 uni_CameraPos;
uniform float uni_WaterHeight;
uniform float uni_Time;
uniform samplerCube uni_CubeMap; // the sky, on unit 0 where the sky left it
uniform vec3 uni_ParallelLightAmbient;
uniform vec3 uni_ParallelLightDiffuse;
uniform vec3 uni_ParallelLightSpecular;
out vec4 frag_Color;
out vec4 frag_LSOcclusion;

// Linear colours of the water body.
const vec3 Shallow = vec3(0.03, 0.48, 0.44);
const vec3 Deep = vec3(0.004, 0.04, 0.10);
const vec3 Foam = vec3(0.92, 0.95, 0.96);
const float ColourDepth = 28.0;  // depth over which shallow turns deep
const float ClearDepth = 7.0;    // depth over which the ground disappears from view
const float WaterIndex = 1.33;

#include "noise.glsl"
#include "waves.glsl"
#include "sky_grade.glsl"

// The slope (dh/dx, dh/dz) of the four trains as the pixel sees it: a train whose length a pixel
// of size `footprint` cannot resolve is left out, so that far water does not alias.
vec2 waveSlope(vec2 p, float footprint)
{
    vec2 slope = vec2(0.0);
    for (int i = 0; i < 4; ++i) {
        float theta = wavePhase(i, p, uni_Time);
        float resolved = 1.0 - smoothstep(0.1, 0.3, footprint * uni_Frequency[i] / 6.2831853);
        slope += uni_Amplitude[i] * uni_Frequency[i] * cos(theta) * uni_Direction[i] * resolved;
    }
    return slope;
}

// Wind ripples too short for the mesh: a few small trains in fixed directions, each moving at the
// speed of a deep-water wave of its length. Each fades out before a pixel covers half of its
// length, so that far water does not sparkle with aliasing; `footprint` is the pixel's size.
// `resolved` keeps only the ripples many pixels long: the sky is reflected by those, so that
// neighbouring pixels look at neighbouring parts of the sky.
vec2 rippleSlope(vec2 p, float footprint, out vec2 resolved)
{
    const vec3 ripples[6] = vec3[](vec3(0.96, 0.28, 9.0), vec3(-0.42, 0.91, 6.3), vec3(0.62, -0.78, 4.4),
                                   vec3(-0.88, -0.47, 3.1), vec3(0.17, 0.99, 2.2), vec3(0.79, 0.61, 13.0));
    const float Steepness = 0.09;
    vec2 slope = vec2(0.0);
    resolved = vec2(0.0);
    for (int i = 0; i < 6; ++i) {
        vec2 d = ripples[i].xy;
        float rippleLength = ripples[i].z;
        float k = 6.2831853 / rippleLength;
        float speed = sqrt(9.81 / k);
        vec2 ripple = Steepness * cos(k * (dot(d, p) - speed * uni_Time) + float(i) * 1.7) * d;
        slope += ripple * (1.0 - smoothstep(rippleLength * 0.1, rippleLength * 0.3, footprint));
        resolved += ripple * (1.0 - smoothstep(rippleLength * 0.03, rippleLength * 0.1, footprint));
    }
    return slope;
}

void main()
{
    vec3 toEye = uni_CameraPos - worldPosition;
    float distance = length(toEye);
    toEye /= distance;
    vec2 extent = max(abs(dFdx(worldPosition.xz)), abs(dFdy(worldPosition.xz)));
    float footprint = max(extent.x, extent.y);
    vec2 swell = waveSlope(worldPosition.xz, footprint);
    vec2 resolved;
    vec2 slope = swell + rippleSlope(worldPosition.xz, footprint, resolved);
    vec3 n = normalize(vec3(-slope.x, 1.0, -slope.y));
    vec3 mirror = normalize(vec3(-swell.x - resolved.x, 1.0, -swell.y - resolved.y));
    // The water mesh has no model transform of its own, so view space turns back into world space
    // by the transposed view rotation.
    vec3 toSun = towardsSun(mat3(uni_ModelViewMatrix));
    vec3 bodyLight = uni_ParallelLightAmbient * 5.0 + uni_ParallelLightDiffuse * (0.25 + 0.75 * max(toSun.y, 0.0));

    // The sky seen in the water: reflected from above; from below, refracted through the window
    // overhead, beyond which the surface reflects the deep (refract gives a zero vector there).
    // Below means below the still level, as for the rest of the show; the interpolated height of a
    // triangle seen edge-on is too unreliable to decide it.
    bool below = uni_CameraPos.y < uni_WaterHeight;
    vec3 reflected = reflect(-toEye, mirror);
    // Lifted a little: the blurred levels of the sky mix the sea painted below its horizon into
    // directions just above it, and reflections that point down would look straight at it.
    reflected.y = 0.09 + 0.91 * max(reflected.y, 0.0);
    vec3 through = refract(-toEye, -mirror, WaterIndex);
    bool window = dot(through, through) > 0.0;
    vec3 lookup = normalize(below ? (window ? through : -mirror) : reflected);
    // A fixed, slightly blurred level: rough water blurs what it mirrors, and the normals that
    // could alias are already smoothed away with distance. A level from screen-space derivatives
    // lands on far too sharp levels where the ripples turn the direction from pixel to pixel, and
    // a level that varies from pixel to pixel makes some drivers sample the wrong cube face.
    vec3 sky = gradeSky(textureLod(uni_CubeMap, lookup, 2.0).rgb, lookup, toSun);

    if (below) {
        // The window fades out towards its rim, where the refracted ray grazes the surface.
        float cosine = max(dot(toEye, -mirror), 0.0);
        float transmitted = smoothstep(0.0, 0.35, 1.0 - WaterIndex * WaterIndex * (1.0 - cosine * cosine));
        // Nothing above the water shows through other than by the window.
        frag_Color = vec4(mix(Deep * bodyLight, sky * 1.2, transmitted), 1.0);
        frag_LSOcclusion = vec4(0.0, 0.0, 0.0, 1.0);
        return;
    }

    // Light from the water body, and how much of the ground it hides.
    float still = max(depth, 0.0);
    vec3 body = mix(Shallow, Deep, 1.0 - exp(-still / ColourDepth)) * bodyLight;
    float bodyAlpha = mix(0.28, 0.96, 1.0 - exp(-still / ClearDepth));

    // The sky by the Fresnel law.
    float fresnel = 0.02 + 0.98 * pow(1.0 - max(dot(mirror, toEye), 0.0), 5.0);

    // Sun glitter: a tight core on every facet turned right, and a broad sheen around it.
    vec3 halfway = normalize(toSun + toEye);
    float facing = max(dot(n, halfway), 0.0);
    float glitter = (pow(facing, 700.0) * 9.0 + pow(facing, 60.0) * 0.25) * step(0.0, toSun.y);

#ifdef OPEN_WATER
    // The terrain gives this variant only water too deep for any foam.
    float foam = 0.0;
#else
    // Foam on the shore: a lace of drifting noise, densest where the water runs out, thinning over the
    // first units of depth and along surf lines that run up the beach. Its finest grain fades
    // where a pixel cannot resolve it.
    vec2 drift = vec2(uni_Time * 0.35, -uni_Time * 0.22);
    vec2 q = worldPosition.xz;
    float lace = 0.5 * valueNoise(q * 0.45 + drift) + 0.3 * valueNoise(q * 1.3 - drift * 1.3)
               + 0.2 * mix(valueNoise(q * 3.7 + drift * 0.7), 0.5, smoothstep(0.1, 0.3, footprint));
    float wash = 1.0 - smoothstep(0.0, 2.0, depth - waveHeight * 0.35);
    float surf = smoothstep(0.55, 0.95, 0.5 + 0.5 * sin(depth * 1.3 + uni_Time * 1.7)) * (1.0 - smoothstep(1.0, 8.0, depth));
    float cover = max(wash * 0.85, surf * 0.55);
    float foam = smoothstep(1.0 - cover, 1.1 - cover, lace) * smoothstep(0.0, 0.2, cover);
#endif

    // Premultiplied sum of body, reflection and glitter, then the foam over it.
    float alpha = 1.0 - (1.0 - bodyAlpha) * (1.0 - fresnel);
    vec3 premultiplied = body * bodyAlpha * (1.0 - fresnel) + sky * fresnel + glitter * uni_ParallelLightSpecular;
    vec3 foamColor = Foam * (uni_ParallelLightAmbient * 3.0 + uni_ParallelLightDiffuse * max(dot(n, toSun), 0.0) * 0.8 + 0.15);
    premultiplied = mix(premultiplied, foamColor, foam);
    alpha = mix(alpha, 1.0, foam);
    frag_Color = vec4(premultiplied / max(alpha, 0.001), alpha);
    frag_LSOcclusion = vec4(0.0, 0.0, 0.0, alpha); // the sea hides the sun in proportion
}
