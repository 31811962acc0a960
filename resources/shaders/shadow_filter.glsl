// The sun's shadow map, filtered: the share of its comparisons around a point that see the sun,
// over 5 × 5 texels weighted ½, 1, 1, 1, ½ a side — what 16 bilinear taps one texel apart give,
// from 9. Along each axis one tap between the first two texels weighs them 1 − f : 1, one between
// the next two 1 : 1, one on the fifth f, each tap's comparison the hardware's bilinear 2 × 2.
// Beyond the far end of the map nothing is known, so it counts as lit; beside it the border depth
// does the same, and so does everything outside the reach of the view's shadows (a held map covers
// more than the view's shadows, which would otherwise reach further on some tiles than on others).
uniform vec4 uni_ShadowReach; // texture coordinates of the map: lowest (xy), highest (zw); none if empty

float sunlight(sampler2DShadow map, vec4 coord)
{
    vec3 p = coord.xyz / coord.w;
    bool outside = any(lessThan(p.xy, uni_ShadowReach.xy)) || any(greaterThan(p.xy, uni_ShadowReach.zw));
    if (p.z >= 1.0 || (outside && uni_ShadowReach.z > uni_ShadowReach.x))
        return 1.0;
    vec2 size = vec2(textureSize(map, 0));
    vec2 first = p.xy * size - 2.0; // texel coordinates of the first tap, centres on whole numbers
    vec2 cell = floor(first);
    vec2 f = first - cell;
    vec2 weight[3] = vec2[](2.0 - f, vec2(2.0), f);
    vec2 at[3] = vec2[](cell + 1.0 / (2.0 - f), cell + 2.5, cell + 4.0);
    float lit = 0.0;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            lit += weight[x].x * weight[y].y * texture(map, vec3((vec2(at[x].x, at[y].y) + 0.5) / size, p.z));
    return lit / 16.0;
}
