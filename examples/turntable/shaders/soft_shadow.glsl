// How much of the light reaches a point: the share of 7 × 7 comparisons, a texel and a half apart,
// each the hardware's bilinear 2 × 2, that find the point in front of the caster. A wide filter on a
// small map gives a soft edge. Beyond the map's far end nothing is known, so it counts as lit; beside
// the map its border does the same.
float sunlight(sampler2DShadow map, vec4 coord, float bias)
{
    vec3 p = coord.xyz / coord.w;
    if (p.z >= 1.0)
        return 1.0;
    vec2 texel = 1.0 / vec2(textureSize(map, 0));
    float lit = 0.0;
    for (int y = -3; y <= 3; ++y)
        for (int x = -3; x <= 3; ++x)
            lit += texture(map, vec3(p.xy + vec2(x, y) * 1.5 * texel, p.z - bias));
    return lit / 49.0;
}
