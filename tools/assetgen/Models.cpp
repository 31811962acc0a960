/*
 * Holds the helpers that model builders use for geometry, noise and texture painting, and turns a
 * finished model into files. ModelJobs lists the work as deferred jobs: running one calls its
 * builder and passes the result to WriteModel. That writes the textures, then the model, then a
 * rendered preview that looks its textures up by path.
 */
#include "AssetGen.h"
#include "ModelCatalog.h"
#include "ModelPreview.h"
#include "TextureNoise.h"

#include <algorithm>
#include <cmath>

namespace assetgen {

namespace models {

// Rows run from the bottom pole to the top one. The shape callback receives a unit direction and
// returns the final position, while uv is spread linearly over the given rectangle.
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

// v climbs from the bottom pole to the top, and u = 0.25 at mid-height gives (0, 0, -1). The poles
// are returned exactly, since sin of a rounded pi is not quite zero and the points of a pole row
// would not coincide.
Vec3 SpherePoint(float u, float v)
{
    const float theta = v * 3.14159265f, phi = u * 6.28318531f;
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

// The edges must differ, as their distance is a divisor. Smoothstep(0.3, 0.55, 0.425) is halfway
// and gives 0.5.
float Smoothstep(float edge0, float edge1, float x)
{
    const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// Calls the painter at texel centres, with opaque black and no shine as defaults. The image may
// have at most four channels, and a specular image must be at least as large.
void Paint(Image& image, Image* specular, const Painter& paint)
{
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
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

void WriteModel(const Context& context, const Model& model)
{
    for (const ModelTexture& texture : model.textures)
        WriteImage(context.resources / "textures" / "models" / texture.path, texture.image);
    const bool ase = model.file.ends_with(".ase");
    // An ASE file takes just the first part, whereas COLLADA takes the whole list. A model without
    // parts makes at() throw in the ASE case.
    WriteText(context.resources / "models" / model.file,
              ase ? AseText(model.parts.at(0)) : ColladaText(model.parts));

    std::vector<PreviewItem> items;
    for (const Part& part : model.parts) {
        // A part whose texture path matches none of the model's textures is previewed in plain
        // grey. The items point into the model, which outlives them here.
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
    // The builder runs inside the job, so making the list costs almost nothing.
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
