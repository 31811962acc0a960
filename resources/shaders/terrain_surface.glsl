// The terrain's surface, shared by its programs: sand and stone projected along the three world
// axes at two scales, chosen by slope and height, wet at the waterline and tinted under water.
// Expects `worldPosition` and `worldNormal` from the vertex stage.

// Colour in rgb, shine in alpha: one read gives both.
uniform sampler2D uni_DiffuseMap;  // sand
uniform sampler2D uni_DiffuseMap2; // stone
uniform float uni_WaterHeight;
uniform vec3 uni_CameraPos;

// World units per texture repeat. A second, coarser layer takes over with distance and hides the
// repetition of the fine one.
const float SandTile = 24.0;
const float StoneTile = 80.0;
const float CoarseScale = 6.5;

#include "noise.glsl"

// How much each axis' projection contributes: sharpened so that slopes do not look smeared, and
// nothing where it would add only a few percent.
vec3 projectionWeights(vec3 n)
{
    vec3 n2 = n * n;
    vec3 w = n2 * n2;
    w = max(w / (w.x + w.y + w.z) - 0.03, 0.0);
    return w / (w.x + w.y + w.z);
}

// The two projections that carry the most weight, each less the weight of the third, renormalised:
// where the third catches up with the second, the second fades out, so the pair changes without a
// seam. Two reads per map, whatever the slope, rather than a branch per axis: a software rasterizer
// pays for every read in a branch that any pixel of its block takes. The choice is made by selects,
// not by indexing with it, which such a rasterizer would do lane by lane. The side projections run
// v along world y, so the strata of the stone lie level; the gradients of the position, taken before
// the choice, keep the filtering right where the chosen axes change from one pixel to the next.
struct Projections {
    vec2 at[2], dx[2], dy[2];
    float weight[2];
};

Projections strongestProjections(vec3 p, vec3 n)
{
    vec3 w = projectionWeights(n);
    vec3 dx = dFdx(p), dy = dFdy(p);
    // The weakest axis leaves the other two: x → (y, z), y → (x, z), z → (x, y); along x a map
    // runs over (z, y), along y over (x, z), along z over (x, y).
    bool xWeakest = w.x <= w.y && w.x <= w.z;
    bool zWeakest = !xWeakest && w.z < w.y;
    float weakest = min(w.x, min(w.y, w.z));
    Projections q;
    q.at[0] = xWeakest ? p.xz : p.zy;
    q.dx[0] = xWeakest ? dx.xz : dx.zy;
    q.dy[0] = xWeakest ? dy.xz : dy.zy;
    q.at[1] = zWeakest ? p.xz : p.xy;
    q.dx[1] = zWeakest ? dx.xz : dx.xy;
    q.dy[1] = zWeakest ? dy.xz : dy.xy;
    // A hair more than the difference, so that three equal weights still share evenly.
    q.weight[0] = (xWeakest ? w.y : w.x) - weakest + 1e-4;
    q.weight[1] = (zWeakest ? w.y : w.z) - weakest + 1e-4;
    float total = q.weight[0] + q.weight[1];
    q.weight[0] /= total;
    q.weight[1] /= total;
    return q;
}

vec4 triplanar(sampler2D map, Projections q, float tile)
{
    return q.weight[0] * textureGrad(map, q.at[0] / tile, q.dx[0] / tile, q.dy[0] / tile)
         + q.weight[1] * textureGrad(map, q.at[1] / tile, q.dx[1] / tile, q.dy[1] / tile);
}

struct Surface {
    vec3 albedo;
    float specular;
    float shininess;
};

// Sand on flat and low ground, stone on steep and high ground, wet and darker at the waterline,
// and under water tinted by the water the light has come through.
Surface terrainSurface(vec3 p, vec3 n)
{
    float coarse = mix(0.3, 0.9, smoothstep(60.0, 1800.0, length(uni_CameraPos - p)));
    float variation = 0.65 * valueNoise(p.xz / 140.0) + 0.35 * valueNoise(p.xz / 31.0);
    float above = p.y - uni_WaterHeight;
#ifdef GROUND_FLAT_SAND
    // The terrain gives this variant only triangles where no slope or height calls for stone and the
    // side projections weigh nothing: sand seen from above, two reads instead of eight.
    vec2 dx = dFdx(p.xz), dy = dFdy(p.xz);
    vec4 fine = textureGrad(uni_DiffuseMap, p.xz / SandTile, dx / SandTile, dy / SandTile);
    const float CoarseTile = SandTile * CoarseScale;
    vec3 sand = mix(fine.rgb, textureGrad(uni_DiffuseMap, p.xz / CoarseTile, dx / CoarseTile, dy / CoarseTile).rgb, coarse);
    float sandShine = fine.a;
    vec3 stone = vec3(0.0);
    float stoneShine = 0.0, rock = 0.0;
#else
    Projections q = strongestProjections(p, n);
    float steep = smoothstep(0.2, 0.36, 1.0 - n.y + (variation - 0.5) * 0.14);
    float high = smoothstep(300.0, 430.0, above + (variation - 0.5) * 140.0);
    float stoneCall = max(steep, high);

    // Only the materials that can show here are sampled. A software rasterizer may run both sides
    // of these branches for a block of pixels all the same; the flat-sand variant spares the reads
    // by the triangle instead.
    vec3 sand = vec3(0.0), stone = vec3(0.0);
    float sandShine = 0.0, stoneShine = 0.0;
    if (stoneCall < 0.8) {
        vec4 fine = triplanar(uni_DiffuseMap, q, SandTile);
        sand = mix(fine.rgb, triplanar(uni_DiffuseMap, q, SandTile * CoarseScale).rgb, coarse);
        sandShine = fine.a;
    }
    if (stoneCall > 0.0) {
        vec4 fine = triplanar(uni_DiffuseMap2, q, StoneTile);
        stone = mix(fine.rgb, triplanar(uni_DiffuseMap2, q, StoneTile * CoarseScale).rgb, coarse);
        stoneShine = fine.a;
    }
    // Where the call is undecided the brighter parts of the stone come through first.
    float rock = clamp((stoneCall - 0.5) * 2.5 + 0.5 + (dot(stone, vec3(0.3, 0.6, 0.1)) - 0.2) * 1.5, 0.0, 1.0);
    rock = stoneCall >= 0.8 ? 1.0 : rock * smoothstep(0.0, 0.05, stoneCall);
#endif

    float wet = 1.0 - smoothstep(0.5, 9.0, above + (variation - 0.5) * 5.0);
    sand *= (0.86 + 0.28 * variation) * mix(vec3(1.0), vec3(0.5, 0.52, 0.55), wet);
    stone *= mix(1.0, 0.7, wet);

    Surface s;
    s.albedo = mix(sand, stone, rock);
    // Water swallows red first; what it scatters back is blue-green.
    vec3 through = exp(-max(-above, 0.0) * vec3(0.045, 0.018, 0.012));
    s.albedo = s.albedo * through + vec3(0.01, 0.06, 0.07) * (1.0 - through);
    s.specular = (mix(sandShine, stoneShine, rock) * 0.35 + wet * 0.3) * through.g;
    s.shininess = mix(20.0, 70.0, wet);
    return s;
}

// The ambient light, more of it where the ground faces the open sky.
vec3 skyFill(vec3 ambient, vec3 n)
{
    return ambient * (1.3 + 0.7 * n.y);
}
