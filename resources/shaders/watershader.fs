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
uniform float uni_Amplitude[4];
uniform float uni_Frequency[4];
uniform float uni_Phase[4];
uniform vec2 uni_Direction[4];
uniform samplerCube uni_CubeMap; // the sky, on unit 0 where the sky left it
uniform vec3 uni_ParallelLightDirection; // direction the light travels, view space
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

float hash(vec2 p)
{
    vec3 q = fract(vec3(p.xyx) * 0.1031);
    q += dot(q, q.yzx + 33.33);
    return fract((q.x + q.y) * q.z);
}

float valueNoise(vec2 p)
{
    vec2 cell = floor(p);
    vec2 f = fract(p);
    f = f * f * (3.0 - 2.0 * f);
    return mix(mix(hash(cell), hash(cell + vec2(1.0, 0.0)), f.x),
               mix(hash(cell + vec2(0.0, 1.0)), hash(cell + vec2(1.0, 1.0)), f.x), f.y);
}

// The slope (dh/dx, dh/dz) of the four trains.
vec2 waveSlope(vec2 p)
{
    vec2 slope = vec2(0.0);
    for (int i = 0; i < 4; ++i) {
        float theta = uni_Frequency[i] * dot(uni_Direction[i], p) + uni_Phase[i] * uni_Time;
        slope += uni_Amplitude[i] * uni_Frequency[i] * cos(theta) * uni_Direction[i];
    }
    return slope;
}

// Wind ripples too short for the mesh: a few small trains in fixed directions, each moving at the
// speed of a deep-water wave of its length. `fade` removes them before they shimmer in the
// distance.
vec2 rippleSlope(vec2 p, float fade)
{
    const vec3 ripples[6] = vec3[](vec3(0.96, 0.28, 9.0), vec3(-0.42, 0.91, 6.3), vec3(0.62, -0.78, 4.4),
                                   vec3(-0.88, -0.47, 3.1), vec3(0.17, 0.99, 2.2), vec3(0.79, 0.61, 13.0));
    vec2 slope = vec2(0.0);
    for (int i = 0; i < 6; ++i) {
        vec2 d = ripples[i].xy;
        float k = 6.2831853 / ripples[i].z;
        float speed = sqrt(9.81 / k);
        float steepness = 0.09 * fade;
        slope += steepness * cos(k * (dot(d, p) - speed * uni_Time) + float(i) * 1.7) * d;
    }
    return slope;
}

void main()
{
    vec3 toEye = uni_CameraPos - worldPosition;
    float distance = length(toEye);
    toEye /= distance;
    float fade = 1.0 - smoothstep(120.0, 1100.0, distance);
    vec2 slope = waveSlope(worldPosition.xz) + rippleSlope(worldPosition.xz, fade);
    vec3 n = normalize(vec3(-slope.x, 1.0, -slope.y));
    // The water mesh has no model transform of its own, so view space turns back into world space
    // by the transposed view rotation.
    vec3 toSun = -normalize(transpose(mat3(uni_ModelViewMatrix)) * uni_ParallelLightDirection);
    vec3 bodyLight = uni_ParallelLightAmbient * 5.0 + uni_ParallelLightDiffuse * (0.25 + 0.75 * max(toSun.y, 0.0));

    if (uni_CameraPos.y < worldPosition.y) {
        // From below: the sky through the refracting window, the deep reflected beyond it.
        vec3 down = -n;
        vec3 through = refract(-toEye, down, WaterIndex);
        float window = dot(through, through) > 0.0 ? 1.0 : 0.0;
        float cosine = max(dot(toEye, down), 0.0);
        float transmitted = window * (1.0 - pow(1.0 - cosine, 5.0));
        vec3 sky = window > 0.0 ? texture(uni_CubeMap, through).rgb : vec3(0.0);
        vec3 color = mix(Deep * bodyLight, sky * 1.2, transmitted);
        frag_Color = vec4(color, 0.92);
        frag_LSOcclusion = vec4(0.0, 0.0, 0.0, 0.92);
        return;
    }

    // Light from the water body, and how much of the ground it hides.
    float still = max(depth, 0.0);
    vec3 body = mix(Shallow, Deep, 1.0 - exp(-still / ColourDepth)) * bodyLight;
    float bodyAlpha = mix(0.28, 0.96, 1.0 - exp(-still / ClearDepth));

    // The sky by the Fresnel law; reflections that would point into the sea look at the horizon.
    float cosine = max(dot(n, toEye), 0.0);
    float fresnel = 0.02 + 0.98 * pow(1.0 - cosine, 5.0);
    vec3 reflected = reflect(-toEye, n);
    reflected.y = max(reflected.y, 0.02);
    vec3 sky = texture(uni_CubeMap, normalize(reflected)).rgb;

    // Sun glitter: a tight core on every facet turned right, and a broad sheen around it.
    vec3 halfway = normalize(toSun + toEye);
    float facing = max(dot(n, halfway), 0.0);
    float glitter = (pow(facing, 700.0) * 9.0 + pow(facing, 60.0) * 0.25) * step(0.0, toSun.y);

    // Foam on the shore: the wash where the water is a few units deep, broken by drifting noise and
    // by surf lines that run up the beach.
    vec2 drift = vec2(uni_Time * 0.35, -uni_Time * 0.22);
    float noise = 0.6 * valueNoise(worldPosition.xz * 0.23 + drift) + 0.4 * valueNoise(worldPosition.xz * 0.71 - drift);
    float wash = 1.0 - smoothstep(0.0, 2.6, depth - waveHeight * 0.35);
    float surf = smoothstep(0.6, 0.95, 0.5 + 0.5 * sin(depth * 1.3 + uni_Time * 1.7)) * (1.0 - smoothstep(0.5, 7.0, depth));
    float foam = clamp(smoothstep(0.25, 0.75, noise + wash * 0.5) * max(wash, surf * 0.7), 0.0, 1.0);

    // Premultiplied sum of body, reflection and glitter, then the foam over it.
    float alpha = 1.0 - (1.0 - bodyAlpha) * (1.0 - fresnel);
    vec3 premultiplied = body * bodyAlpha * (1.0 - fresnel) + sky * fresnel + glitter * uni_ParallelLightSpecular;
    vec3 foamColor = Foam * (uni_ParallelLightAmbient * 3.0 + uni_ParallelLightDiffuse * max(dot(n, toSun), 0.0) * 0.8 + 0.15);
    premultiplied = mix(premultiplied, foamColor, foam);
    alpha = mix(alpha, 1.0, foam);
    frag_Color = vec4(premultiplied / max(alpha, 0.001), alpha);
    frag_LSOcclusion = vec4(0.0, 0.0, 0.0, alpha); // the sea hides the sun in proportion
}
