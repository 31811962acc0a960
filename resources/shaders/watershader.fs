#version 330 core
// The sea: turquoise over shallow sand, deep blue offshore, foam where it meets the shore, the sky
// reflected by the Fresnel law and the sun glittering on waves and ripples. Seen from below, the
// sky shows through a window overhead and the rest reflects the deep.
in vec3 worldPosition;
in float depth;
in float waveHeight;
uniform mat4 uni_ModelViewMatrix;
uniform vec3 uni_CameraPos;
uniform float uni_Time;
uniform bool uni_EyeUnderwater; // the show's own test: the eye below the wave surface over it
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

// How far a pixel reaches, as the deviation of a Gaussian in pixels, about as far as a box over the
// pixel: a train a pixel sees as two pixels long keeps two thirds of its slope, one a pixel long a
// sixth. Measured against frames drawn four times finer and scaled down, 0.3 came closer than 0.4.
const float PixelReach = 0.3;

// The surface as a pixel sees it: the mean slope (dh/dx, dh/dz) over the pixel, and the variance
// of the slopes the pixel averages away (xx, xz, zz), which the sun's lobe and the sky's blur take
// up instead. Filtering the slope rather than sampling it keeps trains shorter than two pixels from
// aliasing into moiré and sparkle that changes from frame to frame, and keeps the look the same at
// any resolution: a finer window only resolves more of the same facets.
struct Facets {
    vec2 slope;
    vec3 spread;
};

// One train: slope amplitude `a` along the unit direction `d`, wavenumber `k`, phase `theta`;
// `stepX` and `stepY` are the world steps (x, z) from one pixel to the next.
void addTrain(inout Facets f, vec2 d, float k, float a, float theta, vec2 stepX, vec2 stepY)
{
    vec2 u = (k * PixelReach) * vec2(dot(d, stepX), dot(d, stepY));
    float kept = exp(-0.5 * dot(u, u));
    f.slope += (a * kept * cos(theta)) * d;
    f.spread += (0.5 * a * a * (1.0 - kept * kept)) * vec3(d.x * d.x, d.x * d.y, d.y * d.y);
}

// The four wave trains of the mesh, and wind ripples too short for it: a few small trains in fixed
// directions, each moving at the speed of a deep-water wave of its length.
Facets surfaceFacets(vec2 p, vec2 stepX, vec2 stepY)
{
    Facets f = Facets(vec2(0.0), vec3(0.0));
    for (int i = 0; i < 4; ++i)
        addTrain(f, uni_Direction[i], uni_Frequency[i], uni_Amplitude[i] * uni_Frequency[i], wavePhase(i, p, uni_Time),
                 stepX, stepY);
    const vec3 ripples[6] = vec3[](vec3(0.96, 0.28, 9.0), vec3(-0.42, 0.91, 6.3), vec3(0.62, -0.78, 4.4),
                                   vec3(-0.88, -0.47, 3.1), vec3(0.17, 0.99, 2.2), vec3(0.79, 0.61, 13.0));
    const float Steepness = 0.09;
    for (int i = 0; i < 6; ++i) {
        vec2 d = ripples[i].xy;
        float k = 6.2831853 / ripples[i].z;
        float speed = sqrt(9.81 / k);
        addTrain(f, d, k, Steepness, k * (dot(d, p) - speed * uni_Time) + float(i) * 1.7, stepX, stepY);
    }
    return f;
}

// The sun's glitter over slope space, a Gaussian lobe of peak 1: the facets whose slope lies
// `offset` from the mean mirror the sun, over a spread `width` of slopes. The slopes the pixel
// averages away widen the lobe and lower its peak by as much, so the light it sends back over the
// pixel stays the same.
float glitterLobe(vec2 offset, vec3 spread, float width)
{
    vec3 m = spread + vec3(width, 0.0, width);
    float det = m.x * m.z - m.y * m.y;
    float q = (m.z * offset.x * offset.x - 2.0 * m.y * offset.x * offset.y + m.x * offset.y * offset.y) / det;
    return exp(-0.5 * q) * width * inversesqrt(det);
}

// The width of a facet's highlight of Phong exponent `sharpness` and peak `peak` as the frame
// shows it: white wherever it is brighter than white. Spread over a pixel, many facets then add
// up to the share of them that glint, as they do in a frame drawn finer and scaled down.
float shownWidth(float peak, float sharpness)
{
    return (log(max(peak, 1.0)) + 1.0) / sharpness;
}

void main()
{
    vec3 toEye = uni_CameraPos - worldPosition;
    float distance = length(toEye);
    toEye /= distance;
    vec2 stepX = dFdx(worldPosition.xz), stepY = dFdy(worldPosition.xz);
    float footprint = max(length(stepX), length(stepY));
    Facets facets = surfaceFacets(worldPosition.xz, stepX, stepY);
    vec2 slope = facets.slope;
    vec3 n = normalize(vec3(-slope.x, 1.0, -slope.y));
    vec3 mirror = n;
    // The water mesh has no model transform of its own, so view space turns back into world space
    // by the transposed view rotation.
    vec3 toSun = towardsSun(mat3(uni_ModelViewMatrix));
    vec3 bodyLight = uni_ParallelLightAmbient * 5.0 + uni_ParallelLightDiffuse * (0.25 + 0.75 * max(toSun.y, 0.0));

    // The sky seen in the water: reflected from above; from below, refracted through the window
    // overhead, beyond which the surface reflects the deep (refract gives a zero vector there).
    // Below as the rest of the show decides it; the interpolated height of a triangle seen edge-on
    // is too unreliable to decide it here.
    bool below = uni_EyeUnderwater;
    vec3 reflected = reflect(-toEye, mirror);
    // Lifted a little: the blurred levels of the sky mix the sea painted below its horizon into
    // directions just above it, and reflections that point down would look straight at it.
    reflected.y = 0.09 + 0.91 * max(reflected.y, 0.0);
    vec3 through = refract(-toEye, -mirror, WaterIndex);
    bool window = dot(through, through) > 0.0;
    vec3 lookup = normalize(below ? (window ? through : -mirror) : reflected);
    // The sky blurred by the facets the pixel averages away: a reflection turns by twice the
    // normal's angle, and level L of the 1024-texel faces has texels of about 0.0015 · 2^L radians.
    // Level 2 at least: rough water blurs what it mirrors even where the ripples are resolved. The
    // level follows the footprint, smooth from pixel to pixel.
    float turn = 2.0 * sqrt(0.5 * (facets.spread.x + facets.spread.z));
    float level = clamp(log2(max(turn / 0.0015, 1.0)), 2.0, 6.0);
    vec3 sky = gradeSky(textureLod(uni_CubeMap, lookup, level).rgb, lookup, toSun);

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

    // Sun glitter: a tight core on every facet turned right, and a broad sheen around it. The
    // facets that mirror the sun have the slope that turns the normal onto the halfway vector.
    vec3 halfway = normalize(toSun + toEye);
    vec2 offset = -halfway.xz / max(halfway.y, 0.05) - slope;
    float glitter = (glitterLobe(offset, facets.spread, shownWidth(9.0, 700.0)) + glitterLobe(offset, facets.spread, 1.0 / 60.0) * 0.25) *
                    step(0.0, toSun.y) * step(0.0, halfway.y);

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
