// The stone figures: a block-like torso with arms and hands carved in low relief under a long head with
// a heavy brow, deep eye sockets, a long nose, pouting lips, a jutting chin and long ears. The shape is
// lofted from rounded-rectangle rings around the vertical axis, the face carved into their front; the
// texture is painted over the whole figure once, so recesses can be darkened where the carving is.
// They face +Z. The foot continues below the base line so a figure never floats on uneven ground.
#include "ModelCatalog.h"

#include <algorithm>
#include <cmath>

namespace assetgen::models {

namespace {

constexpr float kPi = 3.14159265f;

struct MoaiStyle {
    std::string name;
    float height;  // from the base line to the top of the head
    float base;    // y of the base line (the origin sits above it)
    float buried;  // how far the stone continues below the base line, as a fraction of the height
    float breadth; // widens the whole figure
    float brow;    // depth of the brow ridge
    float weathering;
    Vec3 stone, weathered;
    uint32_t seed;
};

MoaiStyle Style(int variant)
{
    if (variant == 1) // the large leaning figure in the middle of the ring: broad and worn
        return {"moai_1", 140.0f, -25.0f, 0.32f, 1.12f, 1.25f, 1.6f, {0.55f, 0.50f, 0.44f}, {0.41f, 0.41f, 0.39f}, 11};
    return {"moai_2", 260.0f, -80.0f, 0.10f, 1.0f, 1.0f, 1.0f, {0.60f, 0.55f, 0.47f}, {0.45f, 0.44f, 0.41f}, 22};
}

float Bump(float x, float centre, float width)
{
    const float d = (x - centre) / width;
    return std::exp(-d * d);
}

// Relief carved into the rings, in units of the height: `front` pushes the front face out along +Z,
// `side` the flanks out along ±X. xn runs across the front (-1…1), zn along the flanks (-1 back, 1 front).
struct Relief {
    float front = 0, side = 0;
};

Relief Carving(const MoaiStyle& s, float xn, float zn, float h)
{
    Relief r;
    const float ax = std::fabs(xn);
    const float sHead = (h - 0.48f) / 0.52f; // 0 at the chin, 1 at the top of the head
    if (sHead > -0.1f) {
        // Chin and pouting lips with the mouth line between them.
        r.front += 0.045f * Bump(sHead, 0.05f, 0.07f) * std::max(0.0f, 1.0f - xn * xn);
        r.front += 0.03f * Bump(sHead, 0.18f, 0.05f) * std::max(0.0f, 1.0f - (xn / 0.55f) * (xn / 0.55f));
        r.front -= 0.012f * Bump(sHead, 0.2f, 0.014f) * (1.0f - Smoothstep(0.4f, 0.55f, ax));
        // The long nose: widest at the nostrils, narrowing to the bridge under the brow.
        if (sHead > 0.26f && sHead < 0.78f) {
            const float along = (sHead - 0.3f) / 0.45f;
            const float halfWidth = 0.32f - 0.18f * std::clamp(along, 0.0f, 1.0f);
            const float depth = 0.075f - 0.05f * std::clamp(along, 0.0f, 1.0f);
            const float rise = Smoothstep(0.26f, 0.31f, sHead) * (1.0f - Smoothstep(0.72f, 0.78f, sHead));
            if (ax < halfWidth)
                r.front += depth * rise * std::sqrt(1.0f - (ax / halfWidth) * (ax / halfWidth));
        }
        // Deep eye sockets under a heavy brow, and a forehead sloping back.
        r.front -= 0.035f * Bump(ax, 0.48f, 0.2f) * Bump(sHead, 0.71f, 0.05f);
        r.front += 0.032f * s.brow * Bump(sHead, 0.8f, 0.035f) * std::max(0.0f, 1.0f - std::pow(ax, 4.0f));
        r.front -= 0.05f * Smoothstep(0.83f, 1.0f, sHead);
        // Long ears on the flanks, from the brow down past the nose.
        const float ear = Smoothstep(0.3f, 0.4f, sHead) * (1.0f - Smoothstep(0.78f, 0.86f, sHead));
        r.side += 0.035f * ear * Bump(zn, 0.0f, 0.3f);
        r.side -= 0.015f * ear * Bump(zn, 0.0f, 0.08f) * Bump(sHead, 0.6f, 0.12f); // the ear's hollow
    }
    if (h < 0.46f) {
        // Arms down the flanks, forearms across the belly, long fingers meeting above the navel.
        const float upperArm = Smoothstep(0.1f, 0.14f, h) * (1.0f - Smoothstep(0.38f, 0.43f, h));
        r.side += 0.014f * upperArm * Bump(zn, 0.0f, 0.35f);
        const float forearm = Bump(h, 0.12f, 0.03f);
        const float reach = Smoothstep(0.18f, 0.3f, ax);
        float fingers = 1.0f;
        if (ax < 0.55f)
            fingers = 0.6f + 0.4f * std::fabs(std::cos(ax * 30.0f));
        r.front += 0.022f * forearm * reach * fingers;
        r.side += 0.012f * Bump(h, 0.12f, 0.04f) * Smoothstep(0.2f, 0.7f, zn);
        r.front -= 0.008f * Bump(ax, 0.0f, 0.06f) * Bump(h, 0.2f, 0.02f); // navel
        r.front += 0.012f * Bump(h, 0.22f, 0.1f) * (1.0f - ax * ax); // belly
    }
    return r;
}

struct Section {
    float halfWidth, halfDepth, forward; // fractions of the height
};

Section Profile(const MoaiStyle& s, float h)
{
    const float shoulders = Smoothstep(0.0f, 0.4f, h);
    const float head = Smoothstep(0.41f, 0.5f, h);
    float w = 0.20f + 0.035f * shoulders;
    w += (0.175f - w) * head;
    w -= 0.015f * Smoothstep(0.8f, 1.0f, h); // the head narrows a little to the top
    const float d = 0.12f + (0.15f - 0.12f) * head;
    return {w * s.breadth, d * s.breadth, 0.03f * head};
}

// Angle around the figure for a column parameter x in -1…1: 0 faces +Z, columns crowd at the face.
float ColumnAngle(float x) { return kPi * x - 0.55f * std::sin(kPi * x); }

Vec3 Surface(const MoaiStyle& s, float theta, float h)
{
    const Section sec = Profile(s, h);
    const float st = std::sin(theta), ct = std::cos(theta);
    constexpr float e = 2.0f / 3.2f; // rounded-rectangle exponent
    const float x = sec.halfWidth * (st < 0 ? -1.0f : 1.0f) * std::pow(std::fabs(st), e);
    const float z = sec.halfDepth * (ct < 0 ? -1.0f : 1.0f) * std::pow(std::fabs(ct), e);
    const Relief r = Carving(s, x / sec.halfWidth, z / sec.halfDepth, h);
    const float frontWeight = Smoothstep(0.25f, 0.8f, ct);
    const float sideWeight = Smoothstep(0.5f, 0.9f, std::fabs(st));
    Vec3 p{x + (st < 0 ? -1.0f : 1.0f) * r.side * sideWeight * s.breadth, h,
        z + sec.forward + r.front * frontWeight * s.breadth};
    // Weathering: the stone has eroded unevenly.
    const float n = float(Fbm3(p.x * 9.0, p.y * 9.0, p.z * 9.0, s.seed, 3, 0.5));
    p.x *= 1.0f + 0.02f * s.weathering * n;
    p.z *= 1.0f + 0.02f * s.weathering * n;
    return {p.x * s.height, s.base + p.y * s.height, p.z * s.height};
}

std::vector<float> RowHeights(const MoaiStyle& s)
{
    std::vector<float> rows = {-s.buried, -s.buried * 0.5f, 0.0f, 0.04f, 0.08f, 0.1f, 0.12f, 0.14f, 0.17f,
                               0.21f, 0.25f, 0.3f, 0.35f, 0.39f, 0.42f, 0.445f};
    // The head, denser where the face changes fastest.
    for (float sHead : {0.0f, 0.03f, 0.06f, 0.1f, 0.14f, 0.17f, 0.2f, 0.23f, 0.27f, 0.3f, 0.33f, 0.37f, 0.42f, 0.48f,
                        0.54f, 0.6f, 0.65f, 0.69f, 0.72f, 0.75f, 0.78f, 0.81f, 0.85f, 0.9f, 0.95f, 0.985f})
        rows.push_back(0.48f + 0.52f * sHead);
    return rows;
}

Mesh Figure(const MoaiStyle& s)
{
    constexpr int columns = 40;
    const std::vector<float> heights = RowHeights(s);
    const int rings = int(heights.size());
    const float bottom = -s.buried;
    // Rows: the centre of the foot, the rings, a rounded top edge and the centre of the top.
    Mesh mesh = Grid(rings + 3, columns + 1, [&](int r, int c, Vec3& p, Vec2& uv) {
        const float x = 2.0f * float(c % columns) / float(columns) - 1.0f;
        const float theta = ColumnAngle(x);
        // u follows the angle (not the column), so the texture spreads evenly; the seam is at the back.
        uv.x = ColumnAngle(2.0f * float(c) / float(columns) - 1.0f) / (2.0f * kPi) + 0.5f;
        if (r == 0) {
            p = {0, s.base + bottom * s.height, (Profile(s, bottom).forward) * s.height};
            uv.y = 0.0f;
            return;
        }
        if (r == rings + 2) {
            p = {0, s.base + s.height, (Profile(s, 1.0f).forward - 0.02f) * s.height};
            uv.y = 1.0f;
            return;
        }
        const float h = r <= rings ? heights[size_t(r - 1)] : 0.995f;
        p = Surface(s, theta, h);
        if (r == rings + 1) { // pull the top edge in to round it
            const Vec3 centre{0, p.y, (Profile(s, 1.0f).forward - 0.02f) * s.height};
            p = centre + (p - centre) * 0.86f;
            p.y = s.base + s.height * 0.998f;
        }
        uv.y = (h - bottom) / (1.0f - bottom);
    });
    ComputeNormals(mesh);
    return mesh;
}

// Painted over the whole figure once: u around (0.5 at the face), v from the foot to the top.
void StoneTexture(const MoaiStyle& s, Image& image, Image& specular)
{
    image = Image(512, 1024, 3);
    specular = Image(512, 1024, 1);
    const float bottom = -s.buried;
    Paint(image, &specular, [&](float u, float v, float rgba[4], float& shine) {
        const float theta = (u - 0.5f) * 2.0f * kPi;
        const float h = bottom + v * (1.0f - bottom);
        // Noise on the figure's cylinder, so it runs seamlessly round the back.
        const double cx = std::sin(theta) * 0.2, cz = std::cos(theta) * 0.2, cy = h;
        const float broad = float(Fbm3(cx * 6, cy * 6, cz * 6, s.seed + 1, 3));
        const float pores = float(Noise3(cx * 90, cy * 90, cz * 90, s.seed + 2));
        const float streaks = float(Fbm3(cx * 25, cy * 1.5, cz * 25, s.seed + 3, 2));
        const float lichen = Smoothstep(0.2f, 0.45f, float(Fbm3(cx * 12, cy * 12, cz * 12, s.seed + 4, 3)) +
                                                          0.25f * Smoothstep(0.85f, 1.0f, h));
        // Darken the carving's recesses: sockets, mouth, nostrils, under the chin and brow.
        const float xn = std::clamp(std::sin(theta) * 1.2f, -1.0f, 1.0f);
        const float front = Smoothstep(0.3f, 0.8f, std::cos(theta));
        const float sHead = (h - 0.48f) / 0.52f;
        float cavity = 0.0f;
        cavity += 0.55f * Bump(std::fabs(xn), 0.45f, 0.18f) * Bump(sHead, 0.71f, 0.045f);
        cavity += 0.5f * Bump(sHead, 0.2f, 0.015f) * (1.0f - Smoothstep(0.35f, 0.5f, std::fabs(xn)));
        cavity += 0.4f * Bump(sHead, 0.29f, 0.02f) * Bump(std::fabs(xn), 0.2f, 0.1f);
        cavity += 0.35f * Bump(h, 0.455f, 0.02f);
        cavity *= front;
        Vec3 c = s.stone + (s.weathered - s.stone) * Smoothstep(-0.4f, 0.5f, broad);
        c = c * (0.94f + 0.07f * streaks - 0.18f * Smoothstep(0.25f, 0.6f, pores));
        c = c + (Vec3{0.78f, 0.74f, 0.58f} - c) * (0.5f * lichen); // pale crusts of lichen
        c = c * (1.0f - 0.6f * std::min(cavity, 1.0f));
        rgba[0] = c.x, rgba[1] = c.y, rgba[2] = c.z;
        shine = (0.12f + 0.06f * streaks) * (1.0f - 0.7f * lichen) * (1.0f - std::min(cavity, 1.0f));
    });
}

} // namespace

Model BuildMoai(int variant)
{
    const MoaiStyle s = Style(variant);
    Model model;
    model.file = s.name + ".ase";
    model.textures.resize(2);
    model.textures[0].path = s.name + ".jpg";
    model.textures[1].path = s.name + "_spec.jpg";
    StoneTexture(s, model.textures[0].image, model.textures[1].image);
    model.parts.push_back({"figure", Figure(s),
        {"Stone", model.textures[0].path, model.textures[1].path, {0.2f, 0.2f, 0.2f}, 8.0f}});
    return model;
}

} // namespace assetgen::models
