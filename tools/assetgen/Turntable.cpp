// The turntable example's content, a set of its own: a glazed amphora about a metre tall standing on a
// slate plate, the studio floor it stands on, and a music-box loop. Sizes are in metres, Y up, the
// amphora's foot at the origin.
#include "AssetGen.h"
#include "ModelCatalog.h"
#include "SoundFile.h"
#include "Synth.h"

#include <algorithm>
#include <cmath>

namespace assetgen {

namespace {

using namespace models;

constexpr float kPi = 3.14159265f;

// The amphora's outline from the middle of its foot round the lip and down the inside of the neck:
// (radius, height) points that a Catmull-Rom curve passes through.
const Vec2 Outline[] = {{0.0f, 0.0f},    {0.13f, 0.0f},   {0.155f, 0.015f}, {0.15f, 0.045f}, {0.125f, 0.075f},
                        {0.19f, 0.17f},  {0.265f, 0.30f}, {0.29f, 0.40f},   {0.275f, 0.50f}, {0.23f, 0.61f},
                        {0.16f, 0.70f},  {0.112f, 0.78f}, {0.105f, 0.86f},  {0.125f, 0.935f}, {0.155f, 0.975f},
                        {0.148f, 0.998f}, {0.128f, 0.99f}, {0.095f, 0.93f},  {0.085f, 0.80f},  {0.0f, 0.79f}};
// Where the outside ends on the outline (the lip's top): texture rows above it are the inside's.
constexpr int LipPoint = 15;

Vec2 OutlineAt(float s)
{
    constexpr int n = int(std::size(Outline));
    const float x = std::clamp(s, 0.0f, 1.0f) * float(n - 1);
    const int i = std::min(int(x), n - 2);
    const float t = x - float(i);
    const auto at = [&](int k) { return Outline[std::clamp(k, 0, n - 1)]; };
    const Vec2 p0 = at(i - 1), p1 = at(i), p2 = at(i + 1), p3 = at(i + 2);
    const auto cr = [t](float a, float b, float c, float d) {
        return 0.5f * (2 * b + (c - a) * t + (2 * a - 5 * b + 4 * c - d) * t * t + (3 * b - a - 3 * c + d) * t * t * t);
    };
    return {std::max(0.0f, cr(p0.x, p1.x, p2.x, p3.x)), cr(p0.y, p1.y, p2.y, p3.y)};
}

// The body turned about Y: rows follow the outline, columns turn from +X towards -Z. Texture v runs
// up the outside to 0.9 at the lip and on over the inside.
Mesh Body()
{
    constexpr int rows = 120, columns = 72;
    Mesh mesh = Grid(rows, columns + 1, [](int r, int c, Vec3& p, Vec2& uv) {
        const float s = float(r) / float(rows - 1);
        const Vec2 o = OutlineAt(s);
        const float phi = 2.0f * kPi * float(c % columns) / float(columns);
        p = {o.x * std::cos(phi), o.y, -o.x * std::sin(phi)};
        const float lip = float(LipPoint) / float(std::size(Outline) - 1);
        const float v = s <= lip ? 0.9f * s / lip : 0.9f + 0.1f * (s - lip) / (1.0f - lip);
        uv = {float(c) / float(columns), v};
    });
    ComputeNormals(mesh);
    return mesh;
}

// A handle: a tube along a cubic curve in the plane of the Y axis at `azimuth`, from the shoulder out,
// up and into the neck, its ends sunk into the body. It takes the colour of the dark band.
Mesh Handle(float azimuth)
{
    const Vec3 out{std::cos(azimuth), 0, -std::sin(azimuth)};
    const Vec3 side{std::sin(azimuth), 0, std::cos(azimuth)}; // perpendicular to the curve's plane
    const auto point = [&](float radius, float height) { return out * radius + Vec3{0, height, 0}; };
    const Vec3 b0 = point(0.19f, 0.60f), b1 = point(0.40f, 0.64f), b2 = point(0.36f, 0.95f), b3 = point(0.095f, 0.86f);
    const auto bezier = [&](float t) {
        const float u = 1 - t;
        return b0 * (u * u * u) + b1 * (3 * u * u * t) + b2 * (3 * u * t * t) + b3 * (t * t * t);
    };
    constexpr int rows = 40, columns = 16;
    Mesh mesh = Grid(rows, columns + 1, [&](int r, int c, Vec3& p, Vec2& uv) {
        const float t = float(r) / float(rows - 1);
        const Vec3 tangent = Normalize(bezier(std::min(t + 0.01f, 1.0f)) - bezier(std::max(t - 0.01f, 0.0f)));
        const Vec3 normal = Cross(side, tangent); // outward at angle 0, so the faces look out
        const float a = 2.0f * kPi * float(c % columns) / float(columns);
        const float thickness = 0.024f - 0.006f * std::sin(kPi * t);
        p = bezier(t) + (normal * std::cos(a) + side * std::sin(a)) * thickness;
        uv = {0.25f * t, 0.32f};
    });
    ComputeNormals(mesh);
    return mesh;
}

// The plate the amphora stands on: a slate disc 6 cm thick with a rounded edge. Its top maps the
// texture's disc, its edge the texture's rim.
Mesh Plate()
{
    constexpr float radius = 0.55f, height = 0.06f, round = 0.015f;
    constexpr int rings = 24, columns = 96;
    // The profile from the middle of the top out over the edge to the underside's rim.
    const auto profile = [&](int r, float& x, float& y) {
        if (r < rings) {
            x = (radius - round) * float(r) / float(rings - 1);
            y = height;
            return;
        }
        const float a = 0.5f * kPi * float(r - rings + 1) / 6.0f; // a quarter round, then straight down
        if (r - rings < 6) {
            x = radius - round + round * std::sin(a);
            y = height - round + round * std::cos(a);
        } else {
            x = radius;
            y = 0.0f;
        }
    };
    Mesh mesh = Grid(rings + 7, columns + 1, [&](int r, int c, Vec3& p, Vec2& uv) {
        float x = 0, y = 0;
        profile(r, x, y);
        const float phi = 2.0f * kPi * float(c % columns) / float(columns);
        // Rows go outward, so the columns turn from +X towards +Z to face up.
        p = {x * std::cos(phi), y, x * std::sin(phi)};
        const float reach = std::min(x / radius, 1.0f) * 0.5f;
        uv = {0.5f + reach * std::cos(phi), 0.5f + reach * std::sin(phi)};
    });
    ComputeNormals(mesh);
    return mesh;
}

// Terracotta with a black band low on the body, a bare belly, a running wave on the shoulder between
// thin lines, and a turquoise glaze that runs down from the neck over the lip and the inside. The
// outside's rows: v 0.30 at 23 cm, 0.42 at the belly, 0.54 at the handles' foot, 0.66 at the neck.
void AmphoraTexture(Image& image)
{
    image = Image(512, 512, 3);
    const Vec3 clay{0.78f, 0.40f, 0.21f}, darkClay{0.64f, 0.30f, 0.15f}, black{0.09f, 0.06f, 0.05f},
        glaze{0.18f, 0.58f, 0.60f}, deepGlaze{0.08f, 0.36f, 0.42f};
    Paint(image, nullptr, [&](float u, float v, float rgba[4], float&) {
        const float grain = float(TileFbm(u, v, 16, 16, 901, 4));
        Vec3 c = Lerp(clay, darkClay, 0.3f + 0.3f * grain + 0.4f * (1 - Smoothstep(0.0f, 0.1f, v)));
        const auto band = [v](float from, float to) {
            return Smoothstep(from - 0.003f, from, v) * (1 - Smoothstep(to, to + 0.003f, v));
        };
        // The wave: black below a crest that rises and falls twelve times round.
        const float crest = 0.545f + 0.022f * std::sin(2.0f * kPi * 12.0f * u + 1.3f);
        const float wave = band(0.52f, 0.58f) * (1 - Smoothstep(crest, crest + 0.003f, v));
        const float ink = std::max({band(0.20f, 0.207f), band(0.22f, 0.227f), band(0.29f, 0.345f), band(0.50f, 0.507f),
                                    wave, band(0.59f, 0.597f)});
        c = Lerp(c, black, ink * (0.92f + 0.08f * grain));
        // The glaze's edge runs down in drips.
        const float drip = 0.66f - 0.035f * (0.5f + 0.5f * std::sin(2.0f * kPi * 7.0f * u)) *
                                       (0.5f + 0.5f * float(TileFbm(u, 0.0, 9, 1, 902, 2)));
        const float glazed = Smoothstep(drip - 0.006f, drip + 0.006f, v);
        c = Lerp(c, Lerp(glaze, deepGlaze, std::clamp(Smoothstep(0.90f, 1.0f, v) + 0.25f * grain, 0.0f, 1.0f)), glazed);
        rgba[0] = c.x, rgba[1] = c.y, rgba[2] = c.z;
    });
}

// Dark slate with the fine rings of a lathe and a pale rim.
void PlateTexture(Image& image)
{
    image = Image(256, 256, 3);
    const Vec3 slate{0.24f, 0.26f, 0.29f}, rim{0.52f, 0.53f, 0.55f};
    Paint(image, nullptr, [&](float u, float v, float rgba[4], float&) {
        const float r = 2.0f * std::sqrt((u - 0.5f) * (u - 0.5f) + (v - 0.5f) * (v - 0.5f));
        const float rings = 0.5f + 0.5f * std::sin(r * 180.0f);
        const float tone = float(TileFbm(u, v, 8, 8, 903, 3));
        Vec3 c = slate * (0.92f + 0.06f * rings + 0.08f * tone);
        c = Lerp(c, rim, Smoothstep(0.93f, 0.97f, r));
        rgba[0] = c.x, rgba[1] = c.y, rgba[2] = c.z;
    });
}

// A studio floor of large pale stone tiles: the texture is two metres square, four tiles.
void FloorTexture(Image& image)
{
    image = Image(512, 512, 3);
    const Vec3 stone{0.70f, 0.67f, 0.62f}, grout{0.50f, 0.47f, 0.43f};
    Paint(image, nullptr, [&](float u, float v, float rgba[4], float&) {
        const float x = u * 2.0f, y = v * 2.0f;
        const int tile = int(x) + 2 * int(y);
        const float fx = x - std::floor(x), fy = y - std::floor(y);
        const float edge = std::min({fx, 1 - fx, fy, 1 - fy});
        const float tone = float(TileFbm(u, v, 6, 6, 904, 4)) * 0.05f + 0.02f * float(tile % 3);
        Vec3 c = stone * (0.97f + tone);
        c = Lerp(grout, c, Smoothstep(0.004f, 0.008f, edge));
        rgba[0] = c.x, rgba[1] = c.y, rgba[2] = c.z;
    });
}

// A disc of floor 14 m across, its texture repeating every two metres; rings close together near the
// middle, where the shadow falls.
Mesh Floor()
{
    constexpr int rings = 32, columns = 64;
    Mesh mesh = Grid(rings, columns + 1, [](int r, int c, Vec3& p, Vec2& uv) {
        const float t = float(r) / float(rings - 1);
        const float radius = 14.0f * t * t;
        const float phi = 2.0f * kPi * float(c % columns) / float(columns);
        p = {radius * std::cos(phi), 0.0f, radius * std::sin(phi)};
        uv = {p.x / 2.0f, p.z / 2.0f};
    });
    mesh.normals.assign(mesh.positions.size(), Vec3{0, 1, 0});
    return mesh;
}

Model BuildAmphora()
{
    Model model{.file = "amphora.dae"};
    model.textures = {{"amphora.png", {}}, {"plate.png", {}}};
    AmphoraTexture(model.textures[0].image);
    PlateTexture(model.textures[1].image);
    Mesh body = Body();
    for (const float azimuth : {0.5f * kPi, 1.5f * kPi})
        body.append(Handle(azimuth));
    // The amphora stands on the plate.
    Transform(body, [](Vec3 p) { return p + Vec3{0, 0.06f, 0}; }, [](Vec3 n) { return n; });
    model.parts.push_back({"amphora", std::move(body), {"Glaze", "amphora.png", "", {0.6f, 0.6f, 0.6f}, 40.0f}});
    model.parts.push_back({"plate", Plate(), {"Slate", "plate.png", "", {0.3f, 0.3f, 0.3f}, 20.0f}});
    return model;
}

Model BuildFloor()
{
    Model model{.file = "floor.dae"};
    model.textures = {{"floor.png", {}}};
    FloorTexture(model.textures[0].image);
    model.parts.push_back({"floor", Floor(), {"Stone", "floor.png", "", {0.1f, 0.1f, 0.1f}, 8.0f}});
    return model;
}

// Eight seconds of a music box that loop without a seam: arpeggios over four chords, the tails of the
// last notes ringing on over the first.
synth::Stereo MusicBox()
{
    using namespace synth;
    constexpr double loop = 8.0, eighth = 0.25;
    const int chords[4][4] = {{60, 64, 67, 71}, {57, 60, 64, 67}, {53, 57, 60, 64}, {55, 59, 62, 65}};
    const int pattern[8] = {0, 1, 2, 3, 4, 3, 2, 1}; // 4: the root an octave up
    Stereo tails(Frames(loop + 3.0));
    for (int chord = 0; chord < 4; ++chord) {
        const auto& notes = chords[chord];
        RenderFm(tails, Frames(chord * 2.0), {.note = double(notes[0] - 12), .ratio = 1.0, .index = 0.8,
                                              .indexDecay = 0.3, .decay = 1.2, .hold = 2.0, .release = 0.6, .gain = 0.10});
        for (int k = 0; k < 8; ++k) {
            const int step = pattern[k];
            const double note = step == 4 ? notes[0] + 24 : notes[step] + 12;
            RenderFm(tails, Frames(chord * 2.0 + k * eighth),
                     {.note = note, .ratio = 3.0, .index = 1.4, .indexDecay = 0.12, .attack = 0.002, .decay = 0.7,
                      .hold = 1.6, .release = 0.4, .gain = 0.09, .pan = (k % 2 ? 0.35 : -0.35)});
        }
    }
    Stereo sound(Frames(loop));
    for (size_t i = 0; i < tails.frames(); ++i)
        sound.addWrapped(i, tails.left[i], tails.right[i]);
    Stereo wet = sound;
    Reverb(1.6, 5000.0).processLoop(wet, 1.0f);
    sound.mix(wet, 0.25f);
    Limit(sound, 0.6f);
    return sound;
}

} // namespace

std::vector<Job> TurntableJobs()
{
    return {
        {"turntable/amphora", [](const Context& c) { WriteModel(c, BuildAmphora()); }},
        {"turntable/floor", [](const Context& c) { WriteModel(c, BuildFloor()); }},
        {"turntable/music-box", [](const Context& c) { WriteSound(c.resources / "sounds" / "music-box.ogg", MusicBox()); }},
    };
}

} // namespace assetgen
