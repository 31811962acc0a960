#version 330 core
// The look comes from the size (see ps_volcano): small sprites are glowing lava, white-yellow when
// fresh and dark red as they shrink and cool; large ones are smoke, warm where it leaves the crater
// lit by the lava, grey above, thinning out as it grows. Everything occludes the sun in proportion
// to its opacity.
in vec2 texCoord;
in float spriteSize;
in float coverage;
uniform sampler2D uni_DiffuseMap;
out vec4 frag_Color;
out vec4 frag_LSOcclusion;

const float SmokeSize = 64.0;
const float SmokeEndSize = 380.0;
const float CoolSize = 8.0; // the smallest a bomb gets (see ps_volcano)

void main()
{
    vec4 puff = texture(uni_DiffuseMap, texCoord);
    float shade = dot(puff.rgb, vec3(0.2126, 0.7152, 0.0722));
    vec3 color;
    float alpha;
    if (spriteSize < SmokeSize) {
        float heat = smoothstep(8.0, 56.0, spriteSize);
        color = mix(vec3(0.25, 0.01, 0.0), vec3(1.0, 0.25, 0.02), smoothstep(0.0, 0.5, heat));
        color = mix(color, vec3(1.0, 0.62, 0.12), smoothstep(0.5, 1.0, heat));
        color *= 0.8 + 0.8 * shade;
        // A solid glowing body; the coolest crust fades from view.
        alpha = smoothstep(0.0, 0.6, puff.a) * smoothstep(CoolSize, 16.0, spriteSize);
    } else {
        float thin = clamp((spriteSize - SmokeSize) / (SmokeEndSize - SmokeSize), 0.0, 1.0);
        // Dark with ash where it leaves the crater, paler as it spreads; it gathers over the first
        // hundred units or so, so the lava jet shows through at the vent.
        vec3 grey = mix(vec3(0.07, 0.065, 0.06), vec3(0.3, 0.29, 0.28), smoothstep(0.05, 0.6, thin));
        grey *= 0.6 + 0.8 * shade;
        color = mix(vec3(0.55, 0.17, 0.04) * (0.6 + shade), grey, smoothstep(0.02, 0.15, thin));
        alpha = puff.a * 0.75 * (1.0 - thin) * smoothstep(0.0, 0.08, thin);
    }
    alpha *= coverage;
    frag_Color = vec4(min(color, vec3(1.0)), alpha);
    frag_LSOcclusion = vec4(0.0, 0.0, 0.0, alpha);
}
