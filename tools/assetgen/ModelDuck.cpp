// The rubber duck: a yellow body sweeping up into a tail, a big round head, a flat orange beak and
// two glossy eyes, all in one mesh with one painted texture. It faces +X; its waterline is at y = 20.
#include "ModelCatalog.h"

#include <algorithm>
#include <cmath>

namespace assetgen::models {

namespace {

constexpr float kWaterline = 20.0f;
const Vec3 kHeadCentre{6.0f, kWaterline + 14.0f, 0.0f};
constexpr float kHeadRadius = 6.6f;
constexpr float kEyeRadius = 1.55f;

// Texture regions of the atlas: body, head, beak, eye.
struct Region {
    Vec2 min, max;
};
constexpr Region kBody{{0.01f, 0.01f}, {0.49f, 0.99f}};
constexpr Region kHead{{0.51f, 0.01f}, {0.99f, 0.49f}};
constexpr Region kBeak{{0.51f, 0.51f}, {0.74f, 0.99f}};
constexpr Region kEye{{0.76f, 0.51f}, {0.99f, 0.99f}};

// The folded wing on each side of the body: below 1 inside, 1 on its rim (unit-sphere coordinates).
float WingDistance(Vec3 s)
{
    const float wx = (s.x + 0.15f) / 0.52f;
    const float wy = (s.y - 0.40f) / (0.30f - 0.14f * std::max(0.0f, -wx)); // narrows to a point at the back
    return (wx * wx + wy * wy) * (std::fabs(s.z) > 0.25f ? 1.0f : 20.0f);
}

Vec3 Body(Vec3 s)
{
    float x = s.x * 12.5f, y = s.y * 7.5f, z = s.z * 9.5f;
    if (s.y < 0)
        y *= 0.72f; // a flatter bottom floats steadier
    const float back = Smoothstep(0.1f, -1.0f, s.x);
    const float up = Smoothstep(-0.6f, 1.0f, s.y);
    const float tail = back * back * up;
    y += 7.0f * tail; // the rear sweeps up into a pointed tail
    x -= 2.5f * tail;
    z *= 1.0f - 0.55f * tail;
    const float chest = Smoothstep(0.2f, 1.0f, s.x) * Smoothstep(-0.8f, 0.3f, s.y);
    x += 1.0f * chest;
    const float wing = 1.0f - Smoothstep(0.3f, 1.05f, WingDistance(s));
    z += (s.z < 0 ? -0.9f : 0.9f) * wing;
    return {x, y + kWaterline + 1.5f, z};
}

Vec3 Head(Vec3 s)
{
    return kHeadCentre + Vec3{s.x * kHeadRadius, s.y * kHeadRadius * 0.94f, s.z * kHeadRadius * 1.04f};
}

Vec3 Beak(Vec3 s)
{
    float x = s.x * 4.3f, y = s.y * 1.8f, z = s.z * 3.4f;
    const float front = std::max(0.0f, s.x);
    y += 0.7f * front * front; // a slight upturn at the tip
    z *= 1.0f - 0.25f * front * front;
    return Vec3{x, y, z} + Vec3{kHeadCentre.x + 6.2f, kHeadCentre.y - 2.0f, 0};
}

// An eye sits on the head surface; its local +Y (the sphere's pole) looks outward.
struct EyeFrame {
    Vec3 centre, up, out, side;
};
EyeFrame Eye(float sideSign)
{
    const Vec3 out = Normalize({0.55f, 0.36f, 0.75f * sideSign});
    const Vec3 up = Normalize(Vec3{0, 1, 0} - out * Dot(out, {0, 1, 0}));
    return {kHeadCentre + out * (kHeadRadius * 0.93f), up, out, Cross(up, out)};
}

Vec3 ToRegion(const Region& r, float u, float v)
{
    return {(u - r.min.x) / (r.max.x - r.min.x), (v - r.min.y) / (r.max.y - r.min.y), 0};
}
bool Inside(const Region& r, float u, float v, float margin)
{
    return u > r.min.x - margin && u < r.max.x + margin && v > r.min.y - margin && v < r.max.y + margin;
}

void Mix(float rgb[4], Vec3 colour, float amount)
{
    rgb[0] += (colour.x - rgb[0]) * amount;
    rgb[1] += (colour.y - rgb[1]) * amount;
    rgb[2] += (colour.z - rgb[2]) * amount;
}

void PaintDuck(float u, float v, float rgba[4], float&)
{
    const Vec3 yellow{1.0f, 0.80f, 0.12f};
    const float grain = float(Fbm2(u * 40.0, v * 40.0, 71, 3)) * 0.03f;
    rgba[0] = yellow.x + grain, rgba[1] = yellow.y + grain, rgba[2] = yellow.z;
    const float margin = 0.01f;
    if (Inside(kBody, u, v, margin)) {
        const Vec3 q = ToRegion(kBody, u, v);
        const Vec3 s = SpherePoint(std::clamp(q.x, 0.0f, 1.0f), std::clamp(q.y, 0.0f, 1.0f));
        // The wing: a slightly deeper yellow with a darker rim and two feather lines at the back.
        const float wing = WingDistance(s);
        if (wing < 1.0f)
            Mix(rgba, {1.0f, 0.74f, 0.08f}, 0.6f);
        const float rim = std::fabs(wing - 1.0f);
        if (rim < 0.08f)
            Mix(rgba, {0.92f, 0.58f, 0.05f}, 1.0f - rim / 0.08f);
        for (float feather : {0.35f, 0.65f}) {
            const float d = std::fabs(wing - feather);
            if (d < 0.045f && s.x < -0.2f)
                Mix(rgba, {0.95f, 0.64f, 0.06f}, (1.0f - d / 0.045f) * 0.8f);
        }
    } else if (Inside(kHead, u, v, margin)) {
        const Vec3 q = ToRegion(kHead, u, v);
        const Vec3 s = SpherePoint(std::clamp(q.x, 0.0f, 1.0f), std::clamp(q.y, 0.0f, 1.0f));
        // Soft orange cheeks below the eyes.
        const Vec3 cheek = Normalize({0.62f, -0.05f, 0.78f * (s.z < 0 ? -1.0f : 1.0f)});
        const float c = Dot(s, cheek);
        Mix(rgba, {1.0f, 0.55f, 0.25f}, 0.55f * Smoothstep(0.90f, 0.98f, c));
    } else if (Inside(kBeak, u, v, margin)) {
        const Vec3 q = ToRegion(kBeak, u, v);
        const Vec3 s = SpherePoint(std::clamp(q.x, 0.0f, 1.0f), std::clamp(q.y, 0.0f, 1.0f));
        rgba[0] = 1.0f, rgba[1] = 0.47f + grain, rgba[2] = 0.06f;
        const float mouth = std::fabs(s.y + 0.05f - 0.1f * s.x * s.x);
        if (s.x > -0.3f)
            Mix(rgba, {0.55f, 0.16f, 0.03f}, 1.0f - Smoothstep(0.03f, 0.09f, mouth));
        for (float side : {-1.0f, 1.0f}) {
            const float d = Length(s - Normalize({0.35f, 0.82f, 0.28f * side}));
            Mix(rgba, {0.6f, 0.2f, 0.03f}, 1.0f - Smoothstep(0.07f, 0.11f, d));
        }
    } else if (Inside(kEye, u, v, margin)) {
        const Vec3 q = ToRegion(kEye, u, v);
        const Vec3 s = SpherePoint(std::clamp(q.x, 0.0f, 1.0f), std::clamp(q.y, 0.0f, 1.0f));
        rgba[0] = rgba[1] = rgba[2] = 0.96f;
        const float pupil = Smoothstep(0.62f, 0.70f, s.y);
        Mix(rgba, {0.03f, 0.03f, 0.05f}, pupil);
        const float glint = Length(s - Normalize({0.0f, 0.9f, -0.42f}));
        Mix(rgba, {1, 1, 1}, 1.0f - Smoothstep(0.10f, 0.14f, glint));
    }
}

} // namespace

Model BuildDuck()
{
    Mesh mesh = SphereGrid(20, 28, Body, kBody.min, kBody.max);
    mesh.append(SphereGrid(16, 22, Head, kHead.min, kHead.max));
    mesh.append(SphereGrid(10, 16, Beak, kBeak.min, kBeak.max));
    for (float side : {-1.0f, 1.0f}) {
        const EyeFrame e = Eye(side);
        auto eye = [&](Vec3 s) {
            return e.centre + e.side * (s.x * kEyeRadius) + e.out * (s.y * kEyeRadius * 0.55f) +
                   e.up * (-s.z * kEyeRadius);
        };
        mesh.append(SphereGrid(8, 12, eye, kEye.min, kEye.max));
    }

    Model model;
    model.file = "duck.dae";
    Image texture(512, 512, 3);
    Paint(texture, nullptr, PaintDuck);
    model.textures.push_back({"duck.jpg", std::move(texture)});
    Surface surface{"Duck", "duck.jpg", "", {0.6f, 0.6f, 0.6f}, 40.0f};
    model.parts.push_back({"duck", std::move(mesh), surface});
    return model;
}

} // namespace assetgen::models
