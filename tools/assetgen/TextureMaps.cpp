#include "TextureMaps.h"
#include "TextureNoise.h"

namespace assetgen {

using namespace tex;

namespace {

// A square field of floats that wraps at its borders.
struct Field {
    int size = 0;
    std::vector<float> values;

    explicit Field(int n) : size(n), values(size_t(n) * size_t(n)) {}
    float& at(int x, int y) { return values[size_t(y) * size_t(size) + size_t(x)]; }
    float wrapped(int x, int y) const
    {
        x = (x % size + size) % size;
        y = (y % size + size) % size;
        return values[size_t(y) * size_t(size) + size_t(x)];
    }
    // Relief lighting of the field seen as a height map (heights in texels), light from the upper
    // left of the picture; 1 on flat ground.
    double shade(int x, int y, double strength) const
    {
        const double dx = 0.5 * (wrapped(x + 1, y) - wrapped(x - 1, y)) * strength;
        const double dy = 0.5 * (wrapped(x, y + 1) - wrapped(x, y - 1)) * strength;
        const Vec3 n = Normalize({-dx, -dy, 1.0});
        const Vec3 light = Normalize({-0.6, 0.6, 0.55});
        return std::max(0.0, Dot(n, light)) / light.z;
    }
};

void Put(Image& image, int x, int y, Vec3 linear)
{
    uint8_t* p = image.at(x, y);
    p[0] = LinearToSrgb(linear.x);
    p[1] = LinearToSrgb(linear.y);
    p[2] = LinearToSrgb(linear.z);
}

// Specular maps are loaded as sRGB like every colour texture, so `value` is perceptual: 0.5 reads
// back as about 0.21.
void PutGrey(Image& image, int x, int y, double value)
{
    uint8_t* p = image.at(x, y);
    p[0] = p[1] = p[2] = uint8_t(std::clamp(std::floor(value * 255.0 + 0.5), 0.0, 255.0));
}

// Asymmetric ripple profile over one period: a long gentle windward slope, a short steep lee.
double RippleProfile(double phase)
{
    const double r = phase - std::floor(phase);
    constexpr double crest = 0.72;
    const double h = r < crest ? r / crest : (1.0 - r) / (1.0 - crest);
    return h * h * (3.0 - 2.0 * h);
}

} // namespace

MaterialMaps MakeSand(int size)
{
    constexpr uint32_t seed = 0x5A4D00u;
    const double n = size;
    Field height(size), trough(size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double u = x / n, v = y / n;
            // Wind ripples: crests across the tile, bent and forked by smooth noise; whole numbers
            // of periods keep the tile seamless.
            const double bend = 1.1 * Fractal(u * 3, v * 3, seed + 1, 3, 0.5, 3, 3);
            const double wobble = 0.18 * Fractal(u * 12, v * 12, seed + 2, 2, 0.5, 12, 12);
            const double phase = 15.0 * u + 3.0 * v + bend + wobble;
            const double strength = 0.55 + 0.45 * SmoothStep(-0.5, 0.4, Fractal(u * 2, v * 2, seed + 3, 3, 0.5, 2, 2));
            const double ripple = RippleProfile(phase);
            const double bumps = Fractal(u * 48, v * 48, seed + 4, 3, 0.5, 48, 48);
            height.at(x, y) = float(7.0 * strength * ripple + 0.9 * bumps);
            trough.at(x, y) = float(strength * (1.0 - ripple));
        }

    MaterialMaps maps{Image(size, size, 3), Image(size, size, 3)};
    const Vec3 sand = Srgb(218, 194, 152), damp = Srgb(196, 170, 128), pale = Srgb(234, 218, 182);
    const Vec3 darkGrain = Srgb(96, 86, 76), redGrain = Srgb(176, 118, 86), shell = Srgb(248, 244, 232);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double u = x / n, v = y / n;
            const double tone = Fractal(u * 3, v * 3, seed + 5, 4, 0.5, 3, 3);
            Vec3 colour = tone < 0 ? Mix(sand, damp, SmoothStep(0.0, 0.6, -tone)) : Mix(sand, pale, SmoothStep(0.0, 0.6, tone));
            // Heavier, darker grains settle in the troughs.
            colour = colour * (1.0 - 0.08 * trough.at(x, y));

            // Grains of two or three texels, a few of them dark, reddish or bits of shell.
            const int grains = size / 3; // across the tile
            const Cells grain = Cellular(u * grains, v * grains, seed + 6, grains, grains, 0.8);
            const double inGrain = 1.0 - SmoothStep(0.25, 0.5, grain.f1);
            const double kind = grain.id;
            const double troughBias = 0.05 * trough.at(x, y);
            if (kind < 0.03 + troughBias)
                colour = Mix(colour, darkGrain, 0.75 * inGrain);
            else if (kind < 0.06 + troughBias)
                colour = Mix(colour, redGrain, 0.6 * inGrain);
            else if (kind > 0.985)
                colour = Mix(colour, shell, 0.8 * inGrain);
            const double speckle = Hash01(x, y, seed + 7) - 0.5;
            colour = colour * (1.0 + 0.3 * (kind - 0.5) * inGrain + 0.07 * speckle);
            colour = colour * height.shade(x, y, 0.5);
            Put(maps.diffuse, x, y, colour);

            // Mostly matt; quartz grains glint, ripple crests are a little smoother.
            double shine = 0.2 + 0.08 * (1.0 - trough.at(x, y)) + 0.05 * speckle;
            if (kind > 0.86 && kind < 0.9)
                shine += 0.62 * inGrain;
            PutGrey(maps.specular, x, y, shine);
        }
    return maps;
}

MaterialMaps MakeStone(int size)
{
    constexpr uint32_t seed = 0x570E00u;
    const double n = size;
    constexpr int layers = 14; // strata over the tile
    const Vec3 palette[] = {Srgb(122, 118, 112), Srgb(132, 124, 112), Srgb(100, 97, 94),
                            Srgb(146, 140, 128), Srgb(114, 106, 98), Srgb(130, 118, 106)};

    Field height(size), crackField(size), tone(size);
    std::vector<Vec3> base(size_t(size) * size_t(size));
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double u = x / n, v = y / n;
            // Strata along the rows, gently folded, of uneven thickness (the offset along v stays
            // monotonic, so layers never cross).
            const double thickness = 1.1 * Fractal(0.5, v * 3, seed + 1, 3, 0.45, 0, 3);
            const double fold = 1.6 * Fractal(u * 2, v * 2, seed + 2, 3, 0.5, 2, 2);
            const double level = v * layers + thickness + fold + 0.1 * Fractal(u * 16, v * 16, seed + 3, 2, 0.5, 16, 16);
            const int layer = int(std::floor(level));
            const int wrapped = ((layer % layers) + layers) % layers;
            const double pick = Hash01(wrapped, 0, seed + 4);
            const Vec3 tint = palette[std::min(5, int(pick * 6.0))];
            const double within = level - layer;
            // Bedding planes: thin seams between layers, open in places.
            const double seamWidth = 0.03 + 0.035 * Fractal(u * 8, v * 8, seed + 5, 2, 0.5, 8, 8);
            const double seam = 1.0 - SmoothStep(0.0, seamWidth, std::min(within, 1.0 - within));
            const double seamOpen = SmoothStep(-0.25, 0.2, Fractal(u * 5, v * 5, seed + 6, 3, 0.5, 5, 5));

            // Joints: a few roughly upright cracks across a layer, at irregular places, partly closed.
            const int jointsAcross = 3 + int(Hash(wrapped, 1, seed + 7) % 5u);
            const double jx = u * jointsAcross + Hash01(wrapped, 2, seed + 7) + 0.35 * within * (pick - 0.5) +
                              0.1 * Fractal(u * 8, v * 16, seed + 8, 4, 0.55, 8, 16);
            const double toJoint = std::abs(jx - std::floor(jx + 0.5)) / jointsAcross * n; // texels
            const double jointOpen = SmoothStep(-0.1, 0.15, Fractal(u * 4, v * 10, seed + 9, 3, 0.5, 4, 10) + 0.2 * (pick - 0.5));
            const double joint = jointOpen * (1.0 - SmoothStep(0.6, 2.2, toJoint));
            const double cracks = std::max(joint, 0.8 * seam * seamOpen);

            // Relief: weathered ridges, chipped facets and grit, broken along the cracks.
            const double ridged = 1.0 - std::abs(Fractal(u * 6, v * 10, seed + 10, 5, 0.5, 6, 10));
            const Cells facet = Cellular(u * 12, v * 18, seed + 11, 12, 18, 0.9);
            const double rough = Fractal(u * 32, v * 32, seed + 12, 4, 0.55, 32, 32);
            height.at(x, y) = float(9.0 * ridged * ridged + 4.0 * facet.f1 + 3.0 * rough - 7.0 * cracks);
            crackField.at(x, y) = float(cracks);
            const double streak = Fractal(u * 4, v * 40, seed + 13, 3, 0.5, 4, 40);
            const double patches = Fractal(u * 5, v * 5, seed + 14, 4, 0.5, 5, 5);
            // Rain leaves darker runs down the face.
            const double runs = SmoothStep(0.1, 0.5, Fractal(u * 40, v * 2, seed + 15, 3, 0.5, 40, 2));
            tone.at(x, y) = float(0.12 * streak + 0.2 * patches + 0.06 * (facet.id - 0.5) + 0.14 * (ridged - 0.7) -
                                  0.12 * runs);
            base[size_t(y) * size_t(size) + size_t(x)] = tint;
        }

    MaterialMaps maps{Image(size, size, 3), Image(size, size, 3)};
    const Vec3 crackColour = Srgb(42, 39, 37), lichen = Srgb(168, 166, 138);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double u = x / n, v = y / n;
            const double grain = Fractal(u * 128, v * 128, seed + 16, 2, 0.5, 128, 128);
            const double speck = Hash01(x, y, seed + 17);
            Vec3 colour = base[size_t(y) * size_t(size) + size_t(x)];
            colour = colour * (1.0 + tone.at(x, y) + 0.1 * grain + 0.12 * (speck - 0.5));
            // Pale lichen crusts in small colonies.
            const double colony = Fractal(u * 12, v * 12, seed + 18, 4, 0.6, 12, 12);
            colour = Mix(colour, lichen, 0.3 * SmoothStep(0.3, 0.42, colony) * (0.6 + 0.4 * grain) *
                                             (1.0 - crackField.at(x, y)));
            colour = Mix(colour, crackColour, 0.8 * crackField.at(x, y));
            colour = colour * height.shade(x, y, 0.5);
            Put(maps.diffuse, x, y, colour);

            double shine = 0.26 + 0.12 * (0.5 - std::abs(grain)) - 0.2 * crackField.at(x, y);
            if (speck > 0.994)
                shine += 0.5; // mica flecks
            PutGrey(maps.specular, x, y, shine);
        }
    return maps;
}

Image MakeBrickWall(int size)
{
    constexpr uint32_t seed = 0xB41C00u;
    constexpr int bricksAcross = 4, courses = 12; // bricks three times as long as high
    const double n = size;
    const double brickLength = n / bricksAcross, courseHeight = n / courses;
    constexpr double mortar = 0.045; // half the joint, as a fraction of a course

    Field height(size), inBrick(size);
    std::vector<double> brickId(size_t(size) * size_t(size));
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double u = x / n, v = y / n;
            const double cy = (y + 0.5) / courseHeight;
            const int course = int(std::floor(cy));
            const double bx = (x + 0.5 + (course % 2) * 0.5 * brickLength) / brickLength;
            const int column = int(std::floor(bx)) % bricksAcross;
            // Distance inside the brick, in course heights; edges chipped by noise.
            const double lx = (bx - std::floor(bx)) * brickLength / courseHeight;
            const double ly = cy - course;
            const double edge = std::min({lx, brickLength / courseHeight - lx, ly, 1.0 - ly}) - mortar;
            const double chip = 0.05 * Fractal(u * 32, v * 32, seed + 1, 3, 0.5, 32, 32);
            const double inside = SmoothStep(-0.02, 0.02, edge + chip);
            const double bevel = SmoothStep(0.0, 0.12, edge + chip);
            const double pitted = 0.6 * Fractal(u * 64, v * 64, seed + 2, 3, 0.5, 64, 64);
            const double mortarGrit = 0.5 * Fractal(u * 128, v * 128, seed + 3, 2, 0.5, 128, 128);
            height.at(x, y) = float(inside * (4.0 * bevel + pitted) + (1.0 - inside) * mortarGrit);
            inBrick.at(x, y) = float(inside);
            brickId[size_t(y) * size_t(size) + size_t(x)] = Hash01(column, course % courses, seed + 4);
        }

    Image image(size, size, 3);
    const Vec3 red = Srgb(146, 68, 50), orange = Srgb(164, 90, 60), burnt = Srgb(94, 50, 42), pale = Srgb(164, 118, 96);
    const Vec3 mortarColour = Srgb(176, 170, 158);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double u = x / n, v = y / n;
            const double id = brickId[size_t(y) * size_t(size) + size_t(x)];
            Vec3 brick = id < 0.6 ? Mix(red, orange, id / 0.6) : id < 0.85 ? Mix(red, burnt, (id - 0.6) / 0.25) : pale;
            const double mottle = Fractal(u * 24, v * 24, seed + 5, 4, 0.55, 24, 24);
            const double speck = Hash01(x, y, seed + 6);
            brick = brick * (1.0 + 0.22 * mottle + 0.1 * (speck - 0.5));
            if (speck > 0.985)
                brick = brick * 0.6; // dark inclusions of the clay
            Vec3 joint = mortarColour * (1.0 + 0.12 * Fractal(u * 96, v * 96, seed + 7, 2, 0.5, 96, 96) + 0.12 * (speck - 0.5));
            // The mortar sits back from the brick faces and lies in their shadow.
            joint = joint * 0.8;
            Vec3 colour = Mix(joint, brick, inBrick.at(x, y));
            colour = colour * height.shade(x, y, 0.55);
            Put(image, x, y, colour);
        }
    return image;
}

Image MakeEmberPuff(int size)
{
    constexpr uint32_t seed = 0xE3B000u;
    Image image(size, size, 4);
    const Vec3 smoke = Srgb(72, 64, 60), ember = Srgb(214, 74, 20), flame = Srgb(255, 168, 60), core = Srgb(255, 236, 170);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double px = (x + 0.5) / size * 2.0 - 1.0, py = (y + 0.5) / size * 2.0 - 1.0;
            const double r = std::hypot(px, py);
            const double billow = Fractal(px * 2.2, py * 2.2, seed + 1, 4, 0.5);
            const double swirl = Fractal(px * 4 + 0.8 * billow, py * 4 - 0.8 * billow, seed + 2, 3, 0.5);
            // A lumpy puff of smoke that always fades out well inside the sprite's square, around
            // a glowing core.
            const double body = SmoothStep(0.95, 0.3, r + 0.25 * billow) * SmoothStep(1.0, 0.85, r);
            const double heat = SmoothStep(0.75, 0.05, r + 0.22 * swirl + 0.12 * billow);
            Vec3 colour = Mix(ember, flame, SmoothStep(0.25, 0.7, heat));
            colour = Mix(colour, core, SmoothStep(0.75, 1.0, heat));
            colour = Mix(smoke * (0.85 + 0.5 * swirl), colour, SmoothStep(0.05, 0.4, heat));
            const double alpha = Clamp01(std::max(body * (0.7 + 0.3 * swirl), SmoothStep(0.1, 0.55, heat)) *
                                         SmoothStep(1.0, 0.85, r));
            uint8_t* p = image.at(x, y);
            p[0] = LinearToSrgb(colour.x);
            p[1] = LinearToSrgb(colour.y);
            p[2] = LinearToSrgb(colour.z);
            p[3] = uint8_t(std::floor(alpha * 255.0 + 0.5));
        }
    return image;
}

Image MakeBubble(int size)
{
    Image image(size, size, 4);
    const double radius = 0.5 * size - 2.0; // a clear margin keeps filtering from cutting the rim
    const Vec3 body = Srgb(200, 228, 250), rim = Srgb(236, 248, 255);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double dx = (x + 0.5 - 0.5 * size) / radius, dy = (y + 0.5 - 0.5 * size) / radius;
            const double r = std::hypot(dx, dy);
            const double edge = SmoothStep(1.0, 1.0 - 2.0 / radius, r); // anti-aliased outline
            // Thin film: nearly clear in the middle, bright where the eye looks along the surface.
            const double fresnel = std::pow(SmoothStep(0.55, 0.985, r), 2.0);
            double alpha = (0.1 + 0.7 * fresnel) * edge;
            Vec3 colour = Mix(body, rim, fresnel);
            // Window highlight up and to the left, a faint reflection opposite it.
            const double hx = dx + 0.36, hy = dy - 0.38;
            const double highlight = SmoothStep(0.22, 0.06, std::hypot(hx * 1.2, hy * 0.85 + hx * 0.3));
            const double bounce = SmoothStep(0.16, 0.0, std::abs(r - 0.8)) * SmoothStep(0.2, 0.75, -(dx + dy) * 0.7071);
            colour = Mix(colour, Vec3{1, 1, 1}, std::max(highlight, 0.6 * bounce));
            alpha = std::max(alpha, std::max(0.95 * highlight, 0.45 * bounce) * edge);
            uint8_t* p = image.at(x, y);
            p[0] = LinearToSrgb(colour.x);
            p[1] = LinearToSrgb(colour.y);
            p[2] = LinearToSrgb(colour.z);
            p[3] = uint8_t(std::floor(Clamp01(alpha) * 255.0 + 0.5));
        }
    return image;
}

} // namespace assetgen
