// Sea-floor plants about 2 tall with their foot at the origin: a tuft of kelp blades and a pair of sea
// fans. Both are thin two-sided sheets whose outlines and holes come from the texture's alpha.
#include "ModelCatalog.h"

#include <algorithm>
#include <cmath>

namespace assetgen::models {

namespace {

// Builds a plant as a few simple grid sheets plus a colour image with alpha and a specular image.
// BuildPlant picks the recipe, paints both images, then joins the sheets into one mesh that
// becomes the model's only part. Meshes and painters share one convention: u crosses a sheet from
// 0 to 1 and v climbs from 0 at the foot to 1 at the top, so a change to one side must be matched
// on the other. Random draws come from a shared sequence, so adding or moving one alters whatever
// is drawn after it.
constexpr float kPi = 3.14159265f;

// Bends a strip of two columns around a curved centre line. The caller's generator is taken by
// reference and advanced, so each blade gets its own shape and depends on the blades built before
// it.
Mesh KelpBlade(Rng& rng, float azimuth)
{
    constexpr int rows = 10;
    const float length = float(rng.uniform(1.55, 2.05));
    const float halfWidth = float(rng.uniform(0.11, 0.15));
    const float sway = float(rng.uniform(0.08, 0.16)), phase = float(rng.uniform(0.0, 6.28));
    const float lean = float(rng.uniform(0.08, 0.2));
    const float twist = float(rng.uniform(0.6, 1.4)) * (rng.uniform() < 0.5 ? -1.0f : 1.0f);
    const Vec3 out{std::cos(azimuth), 0, -std::sin(azimuth)};
    const Vec3 across{std::sin(azimuth), 0, std::cos(azimuth)};
    const Vec3 root = out * 0.04f;
    Mesh mesh = Grid(rows, 2, [&](int r, int c, Vec3& p, Vec2& uv) {
        const float t = float(r) / float(rows - 1);
        const float y = t * length;
        // Every lean and sway term carries a factor t, so at t = 0 the centre is exactly root and
        // the foot stays put whatever the phase. Lean grows with t squared, which keeps the lower
        // blade nearly upright.
        const Vec3 centre = root + out * (lean * t * t * length + sway * std::sin(3.0f * t + phase) * t) +
                            across * (0.5f * sway * std::sin(2.3f * t + phase * 0.7f) * t) + Vec3{0, y, 0};
        // The width direction turns from across towards out. A twist of 1.4 turns the tip by about
        // 80 degrees, while the foot keeps its orientation.
        const float angle = twist * t;
        const Vec3 width = across * std::cos(angle) + out * std::sin(angle);
        p = centre + width * (halfWidth * (c == 0 ? -1.0f : 1.0f));
        uv = {float(c), t};
    });
    ComputeNormals(mesh);
    MakeTwoSided(mesh);
    return mesh;
}

// A blade narrow at its stalk, with a gas bladder at the base, ruffled edges and a long tip.
void KelpTexture(Image& image, Image& specular)
{
    image = Image(128, 512, 4);
    specular = Image(128, 512, 1);
    const Vec3 gold{0.62f, 0.50f, 0.16f}, olive{0.36f, 0.34f, 0.10f};
    Paint(image, &specular, [&](float u, float v, float rgba[4], float& shine) {
        const float x = std::fabs(u - 0.5f) * 2.0f;
        // Widens from the stalk over v 0.02 to 0.18, then narrows from 0.55 on. At the tip 0.15 of
        // the outline is left, so edge ends near 0.1 + 0.85 * 0.15 = 0.23 before the ruffle.
        const float outline = Smoothstep(0.02f, 0.18f, v) * (1.0f - Smoothstep(0.55f, 1.0f, v) * 0.85f);
        // The two halves use different phases so the edges do not mirror each other; the last
        // factor keeps the ruffle off the stalk.
        const float ruffle = 0.08f * std::sin(v * 180.0f + (u < 0.5f ? 0.0f : 1.7f)) * Smoothstep(0.15f, 0.3f, v);
        const float edge = 0.1f + 0.85f * outline + ruffle;
        const float tone = float(Fbm2(u * 8.0, v * 32.0, 404, 3));
        Vec3 c = olive + (gold - olive) * (0.5f + 0.5f * tone);
        c = c * (1.0f - 0.25f * x * x);
        // Alpha starts at zero and only the bladder and blade tests below raise it, so whatever
        // they miss is cut out.
        rgba[0] = c.x, rgba[1] = c.y, rgba[2] = c.z, rgba[3] = 0.0f;
        shine = 0.0f;
        // An ellipse in texture space: the 0.45 limit reaches 0.225 to either side in u but only
        // 0.075 in v, covering v 0.025 to 0.175. It is tested first and returns, so it covers the
        // narrow stalk behind it.
        const float bladder = Length(Vec3{(u - 0.5f) * 2.0f, (v - 0.1f) * 6.0f, 0});
        if (bladder < 0.45f) {
            const Vec3 b = Vec3{0.45f, 0.38f, 0.12f} * (1.1f - 0.5f * bladder);
            rgba[0] = b.x, rgba[1] = b.y, rgba[2] = b.z, rgba[3] = 1.0f;
            shine = 0.7f;
            return;
        }
        if (x < 0.08f || x < edge) {
            if (x < 0.08f) // the midrib
                c = c * 0.8f;
            rgba[0] = c.x, rgba[1] = c.y, rgba[2] = c.z, rgba[3] = 1.0f;
            shine = 0.45f + 0.1f * tone;
        }
    });
    FillTransparent(image, &specular);
}

// Lays a grid along across and pushes it out along facing, two perpendicular horizontal
// directions. With azimuth 0 these are +X and +Z. The offset moves the foot, which sits at the
// middle of the bottom edge.
Mesh Fan(float height, float width, float azimuth, Vec3 offset, uint32_t seed)
{
    constexpr int rows = 8, columns = 9;
    const Vec3 across{std::cos(azimuth), 0, -std::sin(azimuth)};
    const Vec3 facing{std::sin(azimuth), 0, std::cos(azimuth)};
    Mesh mesh = Grid(rows, columns, [&](int r, int c, Vec3& p, Vec2& uv) {
        const float t = float(r) / float(rows - 1), s = float(c) / float(columns - 1);
        const float x = (s - 0.5f) * width;
        // Cupped across, leaning back a little, gently waved.
        const float bulge = 0.16f * width * (2.0f * s - 1.0f) * (2.0f * s - 1.0f) + 0.1f * t * t * height +
                            0.03f * height * float(Noise2(s * 2.0, t * 2.0, seed));
        p = offset + across * x + facing * bulge + Vec3{0, t * height, 0};
        uv = {s, t};
    });
    ComputeNormals(mesh);
    MakeTwoSided(mesh);
    return mesh;
}

// Sea fan: thick ribs branching up from the foot, and between them a net of fine branches grown
// together (the borders of cells scattered over the fan).
void FanTexture(Image& image, Image& specular)
{
    constexpr int size = 512;
    image = Image(size, size, 4);
    specular = Image(size, size, 1);
    // Ribs: a branching tree drawn as capsules into a coverage buffer.
    std::vector<float> rib(size_t(size) * size, 0.0f);
    // Positions and length are fractions of the image, but thickness is in pixels; the drawing
    // code scales only the former by size.
    struct Branch {
        Vec3 from;
        float angle, length, thickness;
        int depth;
    };
    Rng rng(505);
    // The stack makes growth depth-first. Visiting branches in another order would hand the random
    // draws to different branches and change the fan.
    std::vector<Branch> stack = {{{0.5f, 0.0f, 0}, kPi * 0.5f, 0.2f, 9.0f, 0}};
    while (!stack.empty()) {
        const Branch b = stack.back();
        stack.pop_back();
        const Vec3 to = b.from + Vec3{std::cos(b.angle), std::sin(b.angle), 0} * b.length;
        // The box is padded by the full thickness plus 2 pixels, more than the half thickness plus
        // 0.5 that can receive coverage, and clamped to the buffer because branches may leave the
        // image.
        const int x0 = std::max(0, int((std::min(b.from.x, to.x)) * size - b.thickness - 2));
        const int x1 = std::min(size - 1, int((std::max(b.from.x, to.x)) * size + b.thickness + 2));
        const int y0 = std::max(0, int((std::min(b.from.y, to.y)) * size - b.thickness - 2));
        const int y1 = std::min(size - 1, int((std::max(b.from.y, to.y)) * size + b.thickness + 2));
        const Vec3 d = (to - b.from) * float(size);
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const Vec3 q = Vec3{float(x) + 0.5f, float(y) + 0.5f, 0} - b.from * float(size);
                // Clamping the projection to the segment gives round ends that close the joints;
                // the lower bound on the divisor guards against a zero-length branch.
                const float t = std::clamp(Dot(q, d) / std::max(Dot(d, d), 1e-6f), 0.0f, 1.0f);
                const float dist = Length(q - d * t);
                float& cover = rib[size_t(y) * size + size_t(x)];
                // Coverage fades over one pixel: at thickness 9 it is 1 up to a distance of 4 and
                // 0 from 5. Taking the maximum lets overlapping branches merge without adding up.
                cover = std::max(cover, std::clamp(b.thickness * 0.5f - dist + 0.5f, 0.0f, 1.0f));
            }
        // Depths 0 to 6 give 127 branches. Both children share one spread of at least 0.25, and
        // their own jitter is at most 0.1, so they always part to opposite sides.
        if (b.depth < 6) {
            const float spread = float(rng.uniform(0.25, 0.5));
            for (float side : {-1.0f, 1.0f})
                stack.push_back({to, b.angle + side * spread + float(rng.uniform(-0.1, 0.1)),
                    b.length * float(rng.uniform(0.72, 0.88)), std::max(2.5f, b.thickness * 0.75f), b.depth + 1});
        }
    }
    // Cells for the net: one jittered point per grid cell.
    constexpr int cells = 28;
    // Offsets inside each cell, not image positions; the cell index is added when they are read.
    std::vector<Vec2> points(size_t(cells) * cells);
    for (auto& point : points)
        point = {float(rng.uniform(0.1, 0.9)), float(rng.uniform(0.1, 0.9))};
    const Vec3 purple{0.75f, 0.25f, 0.62f}, tips{0.95f, 0.55f, 0.80f};
    Paint(image, &specular, [&](float u, float v, float rgba[4], float& shine) {
        // The outline: a fan spreading from the stalk, in the sheet's proportions (0.9 wide per 1 tall).
        const float fx = (u - 0.5f) * 0.9f, fy = v;
        // Measured from the vertical through the foot, so 0 points straight up and the opening
        // ends 0.95 radians to either side.
        const float spread = std::atan2(fx, fy) / 0.95f; // -1…1 across the fan's opening
        const float reach
            = 0.96f * (1.0f - 0.45f * spread * spread) * (1.0f + 0.06f * float(Fbm2(u * 5.0, v * 5.0, 607, 3)));
        const float r = std::sqrt(fx * fx + fy * fy);
        // Positive only within the outline. The cut at 0.14 keeps the net away from the foot,
        // leaving a bare stalk there.
        const float inside = std::fabs(spread) < 1.0f && r > 0.14f ? reach - r : -1.0f;
        const float gx = u * cells, gy = v * cells;
        // Starting values only need to exceed any distance in the 3 by 3 block, which stays below
        // 2.7 cells.
        float first = 9, second = 9;
        for (int j = -1; j <= 1; ++j)
            for (int i = -1; i <= 1; ++i) {
                const int cx = int(gx) + i, cy = int(gy) + j;
                if (cx < 0 || cy < 0 || cx >= cells || cy >= cells)
                    continue;
                const Vec2 pt = points[size_t(cy) * cells + size_t(cx)];
                const float ddx = float(cx) + pt.x - gx, ddy = float(cy) + pt.y - gy;
                const float dist = std::sqrt(ddx * ddx + ddy * ddy);
                if (dist < first)
                    second = first, first = dist;
                else if (dist < second)
                    second = dist;
            }
        // The two nearest distances are equal on a border, so a small difference marks a wall. The
        // 0.5 alpha cut below falls at a difference of 0.30, roughly 0.15 cells or 2.7 pixels to
        // each side.
        const float wall = 1.0f - Smoothstep(0.26f, 0.34f, second - first); // cell borders
        const float ribCover
            = rib[size_t(std::min(size - 1, int(v * size))) * size + size_t(std::min(size - 1, int(u * size)))];
        // Outside the outline ribs survive only below v = 0.2, the height of the first branch, so
        // the stalk stays while twigs beyond the rim are trimmed.
        const float net = inside > 0.0f ? std::max(wall, ribCover) : (v < 0.2f ? ribCover : 0.0f);
        const float shade = 0.8f + 0.2f * float(Fbm2(u * 16.0, v * 16.0, 606, 2));
        Vec3 c = purple + (tips - purple) * (0.6f * Smoothstep(0.5f, 1.0f, v) * (1.0f - ribCover));
        c = c * (shade * (ribCover > 0.5f ? 0.8f : 1.0f));
        rgba[0] = c.x, rgba[1] = c.y, rgba[2] = c.z;
        rgba[3] = net > 0.5f ? 1.0f : 0.0f;
        shine = 0.2f * net;
    });
    FillTransparent(image, &specular);
}

} // namespace

// Variant 1 gives the kelp; any other value gives the sea fans.
Model BuildPlant(int variant)
{
    Model model;
    model.textures.resize(2);
    if (variant == 1) {
        model.file = "plant1.dae";
        model.textures[0].path = "kelp.png";
        model.textures[1].path = "kelp_spec.jpg";
        KelpTexture(model.textures[0].image, model.textures[1].image);
        Rng rng(303);
        Mesh mesh;
        constexpr int blades = 6;
        for (int i = 0; i < blades; ++i)
            mesh.append(KelpBlade(rng, 2.0f * kPi * (float(i) + float(rng.uniform(-0.3, 0.3))) / blades));
        model.parts.push_back(
            {"kelp", std::move(mesh), {"Kelp", "kelp.png", "kelp_spec.jpg", {0.5f, 0.5f, 0.5f}, 30.0f}});
    } else {
        model.file = "plant2.dae";
        model.textures[0].path = "seafan.png";
        model.textures[1].path = "seafan_spec.jpg";
        FanTexture(model.textures[0].image, model.textures[1].image);
        Mesh mesh = Fan(2.0f, 1.8f, 0.0f, {0, 0, 0}, 707);
        // A smaller fan turned by about 52 degrees joins the same mesh, so both share one material
        // and texture.
        mesh.append(Fan(1.3f, 1.2f, 0.9f, {0.15f, 0, -0.1f}, 708));
        model.parts.push_back(
            {"seafan", std::move(mesh), {"SeaFan", "seafan.png", "seafan_spec.jpg", {0.2f, 0.2f, 0.2f}, 10.0f}});
    }
    return model;
}

} // namespace assetgen::models
