/*
 * Supplies the shared steps for building generated models and turns each finished model into
 * files. Builders shape a sphere-like mesh with SphereGrid and paint textures texel by texel with
 * Paint, using tiling noise and soft thresholds. FillTransparent then gives the invisible texels
 * of a cut-out texture plausible colours. ModelJobs wraps each builder in a job, and running that
 * job builds the model and passes it to WriteModel, which writes textures, geometry and a preview
 * picture.
 */
#include "AssetGen.h"
#include "ModelCatalog.h"
#include "ModelPreview.h"
#include "TextureNoise.h"

#include <algorithm>
#include <cmath>

namespace assetgen {

namespace models {

// Rows run from the bottom pole to the top and columns once round, with one extra of each to close
// the shape. On the seam column only the position wraps to 0; u stays 1, so the texture reaches
// its far edge instead of running backwards across the last strip.
Mesh SphereGrid(int rings, int segments, const std::function<Vec3(Vec3)>& shape, Vec2 uvMin, Vec2 uvMax)
{
    Mesh mesh = Grid(rings + 1, segments + 1, [&](int r, int c, Vec3& p, Vec2& uv) {
        const float u = float(c) / float(segments), v = float(r) / float(rings);
        // The seam column repeats column 0 exactly, so normals can be welded across it.
        p = shape(SpherePoint(c == segments ? 0.0f : u, v));
        uv = {uvMin.x + (uvMax.x - uvMin.x) * u, uvMin.y + (uvMax.y - uvMin.y) * v};
    });
    ComputeNormals(mesh);
    return mesh;
}

// u goes round from +X towards -Z and v climbs from the bottom pole to the top. With columns along
// u and rows along v, column direction × row direction points outward, the same winding the
// boulder grid uses.
Vec3 SpherePoint(float u, float v)
{
    const float theta = v * 3.14159265f, phi = u * 6.28318531f;
    // The poles are returned exactly because the sine of a rounded pi is not quite zero, which
    // would leave a pole's vertices slightly apart.
    if (v <= 0.0f)
        return {0, -1, 0};
    if (v >= 1.0f)
        return {0, 1, 0};
    return {std::sin(theta) * std::cos(phi), -std::cos(theta), -std::sin(theta) * std::sin(phi)};
}

double TileFbm(double u, double v, int cellsX, int cellsY, uint32_t seed, int octaves, double gain)
{
    return tex::Fractal(u * cellsX, v * cellsY, seed, octaves, gain, cellsX, cellsY);
}

// The edges must differ, as their difference is the divisor. With edges 0 and 1, x = 0.25 gives
// 0.0625 × 2.5 = 0.156.
float Smoothstep(float edge0, float edge1, float x)
{
    const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// The painter gets texel centres, so in a 512-wide image int(u * 512) recovers the column. A given
// specular image must cover at least the same width and height.
void Paint(Image& image, Image* specular, const Painter& paint)
{
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            // Reset for each texel: a painter that leaves alpha alone gets an opaque one, and
            // untouched shine stays 0.
            float rgba[4] = {0, 0, 0, 1};
            float shine = 0;
            paint((float(x) + 0.5f) / float(image.width), (float(y) + 0.5f) / float(image.height), rgba, shine);
            uint8_t* p = image.at(x, y);
            for (int c = 0; c < image.channels; ++c)
                p[c] = uint8_t(std::lround(std::clamp(rgba[c], 0.0f, 1.0f) * 255.0f));
            if (specular)
                *specular->at(x, y) = uint8_t(std::lround(std::clamp(shine, 0.0f, 1.0f) * 255.0f));
        }
}

// Needs an image with four channels, since alpha is read from the fourth. It builds a pyramid of
// coverage-weighted sums, then walks back down filling the gaps; only texels with alpha 0 are
// changed.
void FillTransparent(Image& image, Image* specular)
{
    // Colour in linear light (the texture is read as sRGB), the specular value as it is.
    const int channels = specular ? 4 : 3;
    struct Level {
        int width = 0, height = 0;
        std::vector<float> values; // weighted by coverage until filled, then the texels' own
        std::vector<float> weight; // how much of the level's footprint is visible
    };
    Level first;
    first.width = image.width, first.height = image.height;
    first.values.resize(size_t(image.width) * size_t(image.height) * size_t(channels));
    first.weight.resize(size_t(image.width) * size_t(image.height));
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const size_t i = size_t(y) * size_t(image.width) + size_t(x);
            const uint8_t* p = image.at(x, y);
            const float w = float(p[3]) / 255.0f;
            first.weight[i] = w;
            for (int c = 0; c < 3; ++c)
                first.values[i * size_t(channels) + size_t(c)] = w * float(tex::SrgbToLinear(p[c]));
            if (specular)
                first.values[i * 4 + 3] = w * float(*specular->at(x, y)) / 255.0f;
        }
    std::vector<Level> levels;
    levels.push_back(std::move(first));
    // Push: sums of 2 × 2 blocks (the last row or column alone on an odd side) down to one texel.
    while (levels.back().width > 1 || levels.back().height > 1) {
        const Level& fine = levels.back();
        Level coarse;
        // Rounding up keeps an odd last row or column: a width of 5 shrinks to 3, 2, then 1.
        coarse.width = (fine.width + 1) / 2, coarse.height = (fine.height + 1) / 2;
        coarse.values.assign(size_t(coarse.width) * size_t(coarse.height) * size_t(channels), 0.0f);
        coarse.weight.assign(size_t(coarse.width) * size_t(coarse.height), 0.0f);
        for (int y = 0; y < fine.height; ++y)
            for (int x = 0; x < fine.width; ++x) {
                const size_t from = size_t(y) * size_t(fine.width) + size_t(x);
                const size_t to = size_t(y / 2) * size_t(coarse.width) + size_t(x / 2);
                // Weights are summed along with the values, so dividing later ignores hidden
                // texels: one opaque texel of 0.8 beside three transparent ones yields 0.8 / 1,
                // not 0.2.
                coarse.weight[to] += fine.weight[from];
                for (int c = 0; c < channels; ++c)
                    coarse.values[to * size_t(channels) + size_t(c)] += fine.values[from * size_t(channels) + size_t(c)];
            }
        // Pushing may move the levels in memory and invalidate the reference to the finer one, so
        // it comes after the last read.
        levels.push_back(std::move(coarse));
    }
    // The top weight is the sum of all coverage. Returning on zero also keeps the division at the
    // top level below valid.
    if (levels.back().weight[0] <= 0.0f)
        return; // nothing visible to take colours from
    // Pull: from the top, each level's averages where it sees something, elsewhere the level above
    // read bilinearly at the texel's centre.
    for (size_t k = levels.size(); k-- > 0;) {
        Level& level = levels[k];
        const Level* above = k + 1 < levels.size() ? &levels[k + 1] : nullptr;
        std::vector<float> filled(level.values.size());
        for (int y = 0; y < level.height; ++y)
            for (int x = 0; x < level.width; ++x) {
                const size_t i = size_t(y) * size_t(level.width) + size_t(x);
                float* out = &filled[i * size_t(channels)];
                if (level.weight[i] > 0.0f || !above) {
                    for (int c = 0; c < channels; ++c)
                        out[c] = level.values[i * size_t(channels) + size_t(c)] / level.weight[i];
                    continue;
                }
                // Maps a texel centre into the coarser grid: x = 3 gives 1.25, a quarter of the
                // way from texel 1 to 2. At the borders the clamp repeats the edge texel.
                const float ax = std::clamp((float(x) + 0.5f) * 0.5f - 0.5f, 0.0f, float(above->width - 1));
                const float ay = std::clamp((float(y) + 0.5f) * 0.5f - 0.5f, 0.0f, float(above->height - 1));
                const int x0 = int(ax), y0 = int(ay);
                const int x1 = std::min(x0 + 1, above->width - 1), y1 = std::min(y0 + 1, above->height - 1);
                const float fx = ax - float(x0), fy = ay - float(y0);
                const auto read = [&](int sx, int sy, int c) {
                    return above->values[(size_t(sy) * size_t(above->width) + size_t(sx)) * size_t(channels) + size_t(c)];
                };
                for (int c = 0; c < channels; ++c)
                    out[c] = (read(x0, y0, c) * (1 - fx) + read(x1, y0, c) * fx) * (1 - fy) +
                             (read(x0, y1, c) * (1 - fx) + read(x1, y1, c) * fx) * fy;
            }
        // From here the level holds plain colours instead of weighted sums, which is what the next
        // finer level reads.
        level.values = std::move(filled);
    }
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            uint8_t* p = image.at(x, y);
            // Even faintly visible texels keep their own colour and specular value.
            if (p[3] != 0)
                continue;
            const float* v = &levels[0].values[(size_t(y) * size_t(image.width) + size_t(x)) * size_t(channels)];
            for (int c = 0; c < 3; ++c)
                p[c] = tex::LinearToSrgb(v[c]);
            if (specular)
                *specular->at(x, y) = uint8_t(std::lround(std::clamp(v[3], 0.0f, 1.0f) * 255.0f));
        }
}

void WriteModel(const Context& context, const Model& model)
{
    for (const ModelTexture& texture : model.textures)
        WriteImage(context.resources / "textures" / "models" / texture.path, texture.image);
    const bool ase = model.file.ends_with(".ase");
    // The .ase branch writes the first part alone, and at() throws if the model has none; the
    // other branch receives every part.
    WriteText(context.resources / "models" / model.file,
              ase ? AseText(model.parts.at(0)) : ColladaText(model.parts));

    std::vector<PreviewItem> items;
    for (const Part& part : model.parts) {
        // Textures are matched by exact path; a part whose path is not found is previewed with a
        // null texture.
        const auto texture = std::find_if(model.textures.begin(), model.textures.end(),
                                          [&](const ModelTexture& t) { return t.path == part.surface.diffuseTexture; });
        items.push_back({&part.mesh, texture == model.textures.end() ? nullptr : &texture->image});
    }
    const Image preview = RenderPreview(items, {{0, 8}, {-90, 8}, {-35, 35}, {160, 15}}, 320);
    WriteImage(context.preview / "model-previews" / (model.file + ".png"), preview);
}

} // namespace models

std::vector<Job> ModelJobs()
{
    using namespace models;
    // The builder is only stored here and runs when the job does, so listing the jobs costs little
    // and each model lives only while its own job writes it.
    auto job = [](std::string name, std::function<Model()> build) {
        return Job{"models/" + std::move(name), [build](const Context& context) { WriteModel(context, build()); }};
    };
    // Heaviest first, so the two workers finish together.
    return {
        job("moai_2", [] { return BuildMoai(2); }),
        job("moai_1", [] { return BuildMoai(1); }),
        job("palme", [] { return BuildPalm(true); }),
        job("adipalme", [] { return BuildPalm(false); }),
        job("rock_small_a", [] { return BuildRock(0); }),
        job("rock_small_b", [] { return BuildRock(1); }),
        job("duck", [] { return BuildDuck(); }),
        job("plant1", [] { return BuildPlant(1); }),
        job("plant2", [] { return BuildPlant(2); }),
    };
}

} // namespace assetgen
