// Two boulders ~2500 across: a cube-sphere squeezed to an ellipsoid, cut by a handful of fracture
// planes (softly, so edges stay rounded by weathering) and roughened with noise. Origin at the centre.
#include "ModelCatalog.h"

#include <algorithm>
#include <cmath>

namespace assetgen::models {

namespace {

struct RockStyle {
    std::string name;
    Vec3 radii;
    int cuts;
    float cutDepth;   // planes sit at this fraction of the ellipsoid's reach
    float edgeSoftness;
    float roughness;
    float size; // longest side
    Vec3 colour, secondColour, lichen;
    uint32_t seed;
};

RockStyle Style(int variant)
{
    if (variant == 0) // a weathered granite boulder
        return {"rock_a", {1350, 1000, 1150}, 11, 0.70f, 90.0f, 0.05f, 2500.0f,
                {0.58f, 0.55f, 0.51f}, {0.47f, 0.43f, 0.39f}, {0.66f, 0.66f, 0.50f}, 101};
    // a dark, angular block of lava rock
    return {"rock_b", {1400, 850, 1100}, 14, 0.70f, 40.0f, 0.04f, 2400.0f,
            {0.36f, 0.34f, 0.33f}, {0.44f, 0.34f, 0.28f}, {0.50f, 0.54f, 0.40f}, 202};
}

float SmoothMin(float a, float b, float k)
{
    const float h = std::max(k - std::fabs(a - b), 0.0f) / k;
    return std::min(a, b) - h * h * k * 0.25f;
}

struct Shape {
    const RockStyle& style;
    std::vector<Vec3> planeNormals;
    std::vector<float> planeDistances;

    explicit Shape(const RockStyle& s) : style(s)
    {
        Rng rng(s.seed);
        for (int k = 0; k < s.cuts; ++k) {
            // Even spread of directions, jittered: a rock is cut all round, not on one side.
            const float y = 1.0f - 2.0f * (float(k) + 0.5f) / float(s.cuts);
            const float ring = std::sqrt(std::max(0.0f, 1.0f - y * y));
            const float a = float(k) * 2.39996323f + float(rng.uniform(-0.4, 0.4));
            const Vec3 n = Normalize(Vec3{ring * std::cos(a), y, ring * std::sin(a)}
                + Vec3{float(rng.uniform(-0.2, 0.2)), float(rng.uniform(-0.2, 0.2)), float(rng.uniform(-0.2, 0.2))});
            const float reach = std::sqrt(n.x * n.x * s.radii.x * s.radii.x + n.y * n.y * s.radii.y * s.radii.y +
                                          n.z * n.z * s.radii.z * s.radii.z);
            planeNormals.push_back(n);
            planeDistances.push_back(reach * (s.cutDepth + float(rng.uniform(-0.06, 0.06))));
        }
    }

    Vec3 at(Vec3 dir) const
    {
        const Vec3 q{dir.x / style.radii.x, dir.y / style.radii.y, dir.z / style.radii.z};
        float r = 1.0f / Length(q);
        for (size_t k = 0; k < planeNormals.size(); ++k) {
            const float facing = Dot(dir, planeNormals[k]);
            if (facing > 1e-3f)
                r = SmoothMin(r, planeDistances[k] / facing, style.edgeSoftness);
        }
        const double x = dir.x * 1.7, y = dir.y * 1.7, z = dir.z * 1.7;
        const float bumps = float(Fbm3(x, y, z, style.seed + 1, 4, 0.5));
        const float pits = float(Fbm3(x * 4, y * 4, z * 4, style.seed + 2, 2, 0.5));
        r *= 1.0f + style.roughness * bumps + 0.02f * pits;
        return dir * r;
    }
};

Mesh Boulder(const RockStyle& s)
{
    constexpr int cells = 10; // 6 × 11 × 11 = 726 vertices
    const Shape shape(s);
    const Vec3 axes[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    Mesh mesh;
    for (int f = 0; f < 6; ++f) {
        const Vec3 n = axes[f];
        const Vec3 b = std::fabs(n.y) > 0.5f ? Vec3{0, 0, 1} : Vec3{0, 1, 0};
        const Vec3 a = Cross(b, n); // a × b = n: the grid faces outward
        const Vec2 offset{0.37f * float(f), 0.61f * float(f)};
        mesh.append(Grid(cells + 1, cells + 1, [&](int r, int c, Vec3& p, Vec2& uv) {
            // tan() spreads the cells evenly over the sphere instead of crowding the cube's corners.
            const float sa = std::tan(0.78539816f * (2.0f * float(c) / cells - 1.0f));
            const float sb = std::tan(0.78539816f * (2.0f * float(r) / cells - 1.0f));
            p = shape.at(Normalize(n + a * sa + b * sb));
            // Planar projection onto the face: the texture follows the surface, one tile per 1400 units.
            uv = {offset.x + Dot(p, a) / 1400.0f, offset.y + Dot(p, b) / 1400.0f};
        }));
    }
    // Centre it and bring its longest side to the size the scatter scales are made for.
    const Bounds bounds = BoundsOf(mesh);
    const Vec3 centre = (bounds.min + bounds.max) * 0.5f;
    const float longest
        = std::max({bounds.max.x - bounds.min.x, bounds.max.y - bounds.min.y, bounds.max.z - bounds.min.z});
    for (Vec3& p : mesh.positions)
        p = (p - centre) * (s.size / longest);
    ComputeNormals(mesh);
    return mesh;
}

void RockTexture(const RockStyle& s, Image& image, Image& specular)
{
    image = Image(512, 512, 3);
    specular = Image(512, 512, 1);
    Paint(image, &specular, [&](float u, float v, float rgba[4], float& shine) {
        const float broad = float(TileFbm(u, v, 4, 4, s.seed, 4));
        const float fine = float(TileFbm(u, v, 32, 32, s.seed + 1, 2));
        const float veins = float(TileFbm(u, v, 5, 5, s.seed + 2, 3));
        const float crackMask = Smoothstep(-0.1f, 0.2f, float(TileFbm(u, v, 3, 3, s.seed + 3, 2)));
        const float crack = (1.0f - Smoothstep(0.0f, 0.025f, std::fabs(veins))) * crackMask;
        const float lichen = Smoothstep(0.3f, 0.55f, float(TileFbm(u, v, 6, 6, s.seed + 4, 3)));
        // Grains: one hashed value per texel tiles trivially.
        const int x = int(u * 512.0f), y = int(v * 512.0f);
        Rng grainRng(uint64_t(x) * 7919u + uint64_t(y) * 104729u + s.seed);
        const float grain = float(grainRng.uniform()) - 0.5f;

        Vec3 c = s.colour + (s.secondColour - s.colour) * Smoothstep(-0.3f, 0.4f, broad);
        c = c * (0.9f + 0.25f * fine + 0.12f * grain);
        c = c + (s.lichen * (0.9f + 0.3f * fine) - c) * (0.6f * lichen);
        c = c * (1.0f - 0.35f * crack);
        rgba[0] = c.x, rgba[1] = c.y, rgba[2] = c.z;
        shine = (0.22f + 0.1f * fine + 0.1f * grain) * (1.0f - 0.8f * lichen) * (1.0f - crack);
    });
}

} // namespace

Model BuildRock(int variant)
{
    const RockStyle s = Style(variant);
    Model model;
    model.file = variant == 0 ? "rock_small_a.ase" : "rock_small_b.ase";
    model.textures.resize(2);
    model.textures[0].path = s.name + ".jpg";
    model.textures[1].path = s.name + "_spec.jpg";
    RockTexture(s, model.textures[0].image, model.textures[1].image);
    model.parts.push_back({"rock", Boulder(s),
        {"Rock", model.textures[0].path, model.textures[1].path, {0.3f, 0.3f, 0.3f}, 12.0f}});
    return model;
}

} // namespace assetgen::models
