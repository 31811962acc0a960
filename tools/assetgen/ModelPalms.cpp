// The two palms: a curved, ringed trunk and a crown of drooping fronds. A frond is a folded strip whose
// texture draws the leaflets and cuts out the gaps between them (alpha), so few vertices make a full
// crown; the strips are two-sided because culling would hide their undersides.
#include "ModelCatalog.h"

#include <algorithm>
#include <cmath>

namespace assetgen::models {

namespace {

constexpr float kPi = 3.14159265f;

struct PalmStyle {
    std::string name;
    float trunkHeight, baseRadius, topRadius, lean;
    int rings, frondCount;
    float frondLength, frondWidth;
    Vec3 leafColour, leafTip, barkColour;
    uint32_t seed;
};

PalmStyle Style(bool tall)
{
    if (tall) // a slender coconut palm with a long, leaning trunk
        return {"palme", 148.0f, 5.2f, 3.0f, 30.0f, 16, 10, 70.0f, 27.0f,
                {0.30f, 0.47f, 0.13f}, {0.62f, 0.56f, 0.24f}, {0.55f, 0.48f, 0.39f}, 31};
    return {"adipalme", 44.0f, 2.6f, 1.6f, 6.0f, 14, 9, 27.0f, 12.5f,
            {0.20f, 0.40f, 0.12f}, {0.55f, 0.50f, 0.22f}, {0.40f, 0.33f, 0.25f}, 17};
}

float Hash01(int a, int b, uint32_t seed)
{
    Rng rng((uint64_t(uint32_t(a)) << 32 | uint32_t(b)) ^ (uint64_t(seed) * 0x9E3779B97F4A7C15ull));
    return float(rng.uniform());
}

Vec3 TrunkCentre(const PalmStyle& s, float t)
{
    return {s.lean * t * t, s.trunkHeight * t, s.lean * 0.15f * std::sin(kPi * t)};
}

Mesh Trunk(const PalmStyle& s)
{
    constexpr int sides = 8;
    const int rings = s.rings;
    // One texture tile spans half a mean circumference (u wraps twice around) and as much up the trunk.
    const float tileLength = kPi * 0.5f * (s.baseRadius + s.topRadius) * 0.5f;
    // Arc length of every ring, for texture coordinates that do not stretch on the curve.
    std::vector<float> arc(size_t(rings) + 1, 0.0f);
    for (int r = 1; r <= rings; ++r) {
        const float t0 = float(r - 1) / float(rings - 1), t1 = std::min(1.0f, float(r) / float(rings - 1));
        arc[size_t(r)] = arc[size_t(r) - 1] + Length(TrunkCentre(s, t1) - TrunkCentre(s, t0));
    }
    Mesh mesh = Grid(rings + 1, sides + 1, [&](int r, int c, Vec3& p, Vec2& uv) {
        const bool apex = r == rings; // closes the top under the crown
        const float t = apex ? 1.0f : float(r) / float(rings - 1);
        const Vec3 centre = TrunkCentre(s, t) + Vec3{0, apex ? s.topRadius * 0.6f : 0.0f, 0};
        // The foot ring stays level so the trunk stands on its origin.
        const Vec3 tangent = r == 0 ? Vec3{0, 1, 0}
                                    : Normalize(TrunkCentre(s, std::min(1.0f, t + 0.01f)) -
                                                TrunkCentre(s, std::max(0.0f, t - 0.01f)));
        const Vec3 e1 = Normalize(Vec3{1, 0, 0} - tangent * tangent.x);
        const Vec3 e2 = Cross(tangent, e1);
        float radius = s.topRadius + (s.baseRadius - s.topRadius) * std::pow(1.0f - t, 1.5f) +
                       s.baseRadius * 0.4f * std::pow(1.0f - t, 10.0f);
        radius *= 1.0f + 0.05f * std::sin(float(r) * 2.3f);
        if (apex)
            radius = 0.0f;
        else if (r == rings - 1)
            radius *= 0.8f;
        const float phi = 2.0f * kPi * float(c % sides) / float(sides);
        p = centre + (e1 * std::cos(phi) + e2 * std::sin(phi)) * radius;
        uv = {2.0f * float(c) / float(sides), arc[size_t(r)] / tileLength};
    });
    ComputeNormals(mesh);
    return mesh;
}

// One frond: rows follow the rachis from the crown to the tip, columns cross it (u 0, 0.5, 1).
Mesh Frond(const PalmStyle& s, Vec3 start, float azimuth, float elevation, float droop, float lengthScale, float fold)
{
    constexpr int stations = 7;
    const float length = s.frondLength * lengthScale, width = s.frondWidth * lengthScale;
    const Vec3 side{std::sin(azimuth), 0, std::cos(azimuth)};
    const Vec3 out{std::cos(azimuth), 0, -std::sin(azimuth)};
    auto direction = [&](float x) {
        const float a = elevation - droop * std::pow(x, 1.4f);
        return out * std::cos(a) + Vec3{0, std::sin(a), 0};
    };
    // Integrate the rachis finely, then sample the stations.
    constexpr int steps = 64;
    std::vector<Vec3> rachis(steps + 1);
    rachis[0] = start;
    for (int i = 1; i <= steps; ++i)
        rachis[size_t(i)] = rachis[size_t(i) - 1] + direction((float(i) - 0.5f) / steps) * (length / steps);
    Mesh mesh = Grid(stations, 3, [&](int r, int c, Vec3& p, Vec2& uv) {
        const float x = float(r) / float(stations - 1);
        const Vec3 centre = rachis[size_t(std::lround(x * steps))];
        const Vec3 normal = Normalize(Cross(side, direction(x)));
        const float w = 0.5f * width
            * (0.06f + 0.94f * std::pow(std::max(0.0f, std::sin(kPi * std::min(1.0f, x * 1.15f))), 0.7f));
        const float sigma = float(c - 1);
        p = c == 1 ? centre : centre + (side * (sigma * std::cos(fold)) + normal * std::sin(fold)) * w;
        uv = {0.5f * float(c), x};
    });
    ComputeNormals(mesh);
    MakeTwoSided(mesh);
    return mesh;
}

Mesh Crown(const PalmStyle& s)
{
    const Vec3 top = TrunkCentre(s, 1.0f);
    Mesh mesh;
    for (int k = 0; k < s.frondCount; ++k) {
        const float jitter = Hash01(k, 1, s.seed) - 0.5f;
        const float azimuth = 2.0f * kPi * (float(k) + 0.35f * jitter) / float(s.frondCount);
        // Alternate young, upright fronds with older ones that hang lower.
        const float age = (k % 3 == 0) ? 0.1f : 0.45f + 0.55f * Hash01(k, 2, s.seed);
        const float elevation = (55.0f - 55.0f * age) * kPi / 180.0f;
        const float droop = (35.0f + 85.0f * age) * kPi / 180.0f;
        const float lengthScale = 0.8f + 0.25f * Hash01(k, 3, s.seed) + 0.1f * age;
        const float fold = (22.0f - 30.0f * age) * kPi / 180.0f; // young fronds fold up, old ones sag
        const Vec3 start = top + Vec3{std::cos(azimuth), 0, -std::sin(azimuth)} * (s.topRadius * 0.5f);
        mesh.append(Frond(s, start, azimuth, elevation, droop, lengthScale, fold));
    }
    return mesh;
}

void BarkTexture(const PalmStyle& s, Image& image, Image& specular)
{
    image = Image(512, 512, 3);
    specular = Image(512, 512, 1);
    Paint(image, &specular, [&](float u, float v, float rgba[4], float& shine) {
        const float fibres = float(TileFbm(u, v, 40, 4, s.seed, 4));
        const float grain = float(TileFbm(u, v, 16, 16, s.seed + 3, 3));
        const float patches = float(TileFbm(u, v, 4, 4, s.seed + 5, 3));
        // Three leaf scars per tile, wobbling around the trunk; above each scar the old leaf base
        // bulges out (lit), below the next one it lies in its shadow.
        const float wobble = 0.05f * float(TileFbm(u, v, 3, 1, s.seed + 9, 2));
        float ring = (v + wobble) * 3.0f;
        ring -= std::floor(ring);
        const float thickness = 0.025f + 0.02f * float(TileFbm(u, v, 6, 1, s.seed + 11, 2));
        const float scar = 1.0f - Smoothstep(thickness, thickness + 0.04f, std::min(ring, 1.0f - ring));
        const float bulge = Smoothstep(0.0f, 0.12f, ring) * (1.0f - ring);
        const float shadow = Smoothstep(0.75f, 0.98f, ring);
        const float shade = 0.78f + 0.22f * fibres + 0.1f * grain + 0.3f * bulge - 0.2f * shadow - 0.5f * scar;
        shine = 0.08f + 0.2f * bulge + 0.06f * fibres - 0.06f * scar;
        const float weathered = Smoothstep(-0.1f, 0.5f, patches);
        const Vec3 grey{0.60f, 0.58f, 0.54f};
        const Vec3 c = s.barkColour + (grey - s.barkColour) * (0.55f * weathered);
        rgba[0] = c.x * shade, rgba[1] = c.y * shade, rgba[2] = c.z * shade;
    });
}

// Leaflets leave the rachis (u = 0.5) at a slant towards the tip and reach for the strip's edges.
void FrondTexture(const PalmStyle& s, Image& image, Image& specular)
{
    constexpr int leaflets = 36;
    constexpr float first = 0.07f, last = 0.985f;
    constexpr float spacing = (last - first) / leaflets;
    image = Image(256, 1024, 4);
    specular = Image(256, 1024, 1);
    Paint(image, &specular, [&](float u, float v, float rgba[4], float& shine) {
        const float d = std::fabs(u - 0.5f) * 2.0f; // 0 on the rachis, 1 at the edge
        const int sideIndex = u < 0.5f ? 0 : 1;
        const float rachisWidth = 0.05f * (1.0f - 0.8f * v);
        const Vec3 leaf = s.leafColour;
        rgba[0] = leaf.x, rgba[1] = leaf.y, rgba[2] = leaf.z, rgba[3] = 0.0f;
        if (d < rachisWidth) {
            const float across = d / rachisWidth;
            const Vec3 c = Vec3{0.62f, 0.58f, 0.30f} * (1.0f - 0.25f * across * across);
            rgba[0] = c.x, rgba[1] = c.y, rgba[2] = c.z, rgba[3] = 1.0f;
            shine = 0.25f;
            return;
        }
        const float slant = 0.10f;
        const float guess = (v - slant * d - first) / spacing;
        for (int k = int(std::floor(guess)) - 1; k <= int(std::floor(guess)) + 1; ++k) {
            if (k < 0 || k >= leaflets)
                continue;
            const int id = k * 2 + sideIndex;
            if (Hash01(id, 10, s.seed) < 0.04f)
                continue; // a torn-off leaflet
            const float start = first + (float(k) + 0.3f * (Hash01(id, 11, s.seed) - 0.5f)) * spacing;
            const float reach = 0.72f + 0.28f * Hash01(id, 12, s.seed);
            const float t = (d - rachisWidth * 0.5f) / reach;
            if (t > 1.0f)
                continue;
            const float bend = 0.05f * Hash01(id, 13, s.seed);
            const float centre = start + slant * (0.8f + 0.4f * Hash01(id, 14, s.seed)) * d + bend * t * t;
            const float halfWidth = 0.38f * spacing
                * std::pow(std::max(0.0f, std::sin(kPi * std::clamp(0.15f + 0.85f * t, 0.0f, 1.0f))), 0.55f);
            const float across = std::fabs(v - centre) / std::max(halfWidth, 1e-6f);
            if (across >= 1.0f)
                continue;
            // Shade: darker by the rachis, a pale midrib, some tips dried to straw.
            const float tone = 0.85f + 0.3f * Hash01(id, 15, s.seed);
            Vec3 c = leaf * (tone * (0.8f + 0.3f * t));
            const float dry = Hash01(id, 16, s.seed) < 0.3f ? Smoothstep(0.7f, 1.0f, t) : 0.0f;
            c = c + (s.leafTip - c) * dry;
            if (across < 0.15f)
                c = c * 1.25f;
            c = c * (1.0f - 0.15f * across * across);
            rgba[0] = c.x, rgba[1] = c.y, rgba[2] = c.z, rgba[3] = 1.0f;
            shine = 0.35f * (1.0f - dry) + 0.1f;
            return;
        }
    });
    FillTransparent(image, &specular);
}

} // namespace

Model BuildPalm(bool tall)
{
    const PalmStyle s = Style(tall);
    Model model;
    model.file = s.name + ".DAE";
    const std::string bark = s.name + "_bark.jpg", barkSpecular = s.name + "_bark_spec.jpg";
    const std::string fronds = s.name + "_fronds.png", frondsSpecular = s.name + "_fronds_spec.jpg";
    model.textures.resize(4);
    model.textures[0].path = bark;
    model.textures[1].path = barkSpecular;
    model.textures[2].path = fronds;
    model.textures[3].path = frondsSpecular;
    BarkTexture(s, model.textures[0].image, model.textures[1].image);
    FrondTexture(s, model.textures[2].image, model.textures[3].image);
    Part trunk{"trunk", Trunk(s), {"Bark", bark, barkSpecular, {0.2f, 0.2f, 0.2f}, 10.0f}};
    Part crown{"fronds", Crown(s), {"Fronds", fronds, frondsSpecular, {0.4f, 0.4f, 0.4f}, 24.0f}};
    // The two palms keep their parts in opposite orders; the show pairs them up by index.
    if (tall)
        model.parts = {std::move(crown), std::move(trunk)};
    else
        model.parts = {std::move(trunk), std::move(crown)};
    return model;
}

} // namespace assetgen::models
