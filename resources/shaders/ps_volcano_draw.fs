#version 330 core
// The look comes from the size (see ps_volcano). Lava and embers are round soft sprites that give
// light: a hot core, white-yellow when fresh, orange and then dark red as they shrink and cool,
// added to what is behind them with a little cover, so they stay fiery over a bright sky. Smoke is
// large: warm where it leaves the crater lit by the lava, grey above, thinning out as it grows, and
// lit by the eruption's flickering light. The colour leaves premultiplied by its cover (blended by
// BlendFunction::Premultiplied), and everything occludes the sun in proportion to its cover.
// Built with GLOW, for the glow target: the lava and the embers alone, where the scene's depths show
// them.
in vec2 texCoord;
in float spriteSize;
in float coverage;
flat in float twinkle;
in vec3 light;
uniform sampler2D uni_DiffuseMap;
#ifdef GLOW
uniform sampler2D uni_RTT_DepthTexture;
uniform vec2 uni_Screensize; // of the glow target
#endif
out vec4 frag_Color;
out vec4 frag_LSOcclusion;

const float SmokeSize = 64.0;
const float SmokeEndSize = 380.0;
const float CoolSize = 8.0;     // the smallest a bomb gets, the largest an ember (see ps_volcano)
const float EmberSize = 7.5;
const float EmberEndSize = 1.5;
// Of the light behind a glowing body, the share it hides, and the light it gives for that: where
// many crowd, the colour tends to their light over their cover, a little over their own colour,
// rather than adding up to white.
const float LavaCover = 0.8;
const float LavaLight = 1.0;

// Glowing rock by its heat, 0 (the coolest crust) to 1 (fresh from the vent).
vec3 glowColour(float heat)
{
    vec3 c = mix(vec3(0.3, 0.015, 0.0), vec3(1.0, 0.28, 0.02), smoothstep(0.0, 0.45, heat));
    c = mix(c, vec3(1.0, 0.68, 0.18), smoothstep(0.4, 0.8, heat));
    return mix(c, vec3(1.0, 0.95, 0.78), smoothstep(0.8, 1.0, heat));
}

void main()
{
    vec3 color;
    float alpha;
    if (spriteSize < SmokeSize) {
        vec2 q = texCoord * 2.0 - 1.0;
        float r2 = dot(q, q);
        float body = max(1.0 - r2, 0.0);
        body *= body;
        float core = body * body;
        float heat, strength;
        if (spriteSize < CoolSize) {
            heat = smoothstep(EmberEndSize, EmberSize, spriteSize);
            strength = twinkle * (0.35 + 0.65 * heat);
        } else {
            // The coolest crust fades from view.
            heat = smoothstep(CoolSize, 56.0, spriteSize);
            strength = smoothstep(CoolSize, 16.0, spriteSize);
        }
        // Hotter at the heart than at the rim.
        vec3 rim = glowColour(heat * 0.45);
        vec3 heart = glowColour(heat * 0.78);
        strength *= coverage;
        color = (rim * body + heart * core * (0.4 + 0.6 * heat)) * (LavaLight * strength);
        alpha = body * LavaCover * strength;
#ifdef GLOW
        // The halo is the rims' redder light, without the hearts' white.
        color = rim * body * (LavaLight * strength);
        float scene = texture(uni_RTT_DepthTexture, gl_FragCoord.xy / uni_Screensize).r;
        if (scene < gl_FragCoord.z)
            discard; // behind the ground
        frag_Color = vec4(color, alpha);
        frag_LSOcclusion = vec4(0.0);
        return;
#endif
    } else {
        vec4 puff = texture(uni_DiffuseMap, texCoord);
        float shade = dot(puff.rgb, vec3(0.2126, 0.7152, 0.0722));
        float thin = clamp((spriteSize - SmokeSize) / (SmokeEndSize - SmokeSize), 0.0, 1.0);
        // Dark with ash where it leaves the crater, paler as it spreads; it gathers over the first
        // hundred units or so, so the lava jet shows through at the vent.
        vec3 grey = mix(vec3(0.07, 0.065, 0.06), vec3(0.3, 0.29, 0.28), smoothstep(0.05, 0.6, thin));
        grey *= 0.6 + 0.8 * shade;
        color = mix(vec3(0.55, 0.17, 0.04) * (0.6 + shade), grey, smoothstep(0.02, 0.15, thin));
        // The fire below lights the underside of the plume, the more the nearer.
        color += light * (0.06 + 0.2 * shade);
        alpha = puff.a * 0.75 * (1.0 - thin) * smoothstep(0.0, 0.08, thin) * coverage;
        color = min(color, vec3(1.0)) * alpha;
    }
    frag_Color = vec4(color, alpha);
    frag_LSOcclusion = vec4(0.0, 0.0, 0.0, alpha);
}
