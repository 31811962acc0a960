#pragma once
// The show's models: each one is built in memory (meshes, materials and the textures they name) and
// then written by the model jobs. Building is deterministic and touches no shared state.
#include "AssetGen.h"
#include "ModelFormats.h"

#include <functional>
#include <string>
#include <vector>

namespace assetgen::models {

struct ModelTexture {
    std::string path; // relative to textures/models/
    Image image;
};

struct Model {
    std::string file; // below models/; ".ase" files are written in the ASCII scene format
    std::vector<Part> parts;
    std::vector<ModelTexture> textures;
};

Model BuildDuck();
Model BuildPalm(bool tall); // false: "adipalme.DAE", true: "palme.DAE"
Model BuildRock(int variant); // 0: "rock_small_a.ase", 1: "rock_small_b.ase"
Model BuildMoai(int variant); // 1: "moai_1.ase", 2: "moai_2.ase"
Model BuildPlant(int variant); // 1: "plant1.dae" (kelp), 2: "plant2.dae" (fan coral)

// Writes the model file, its textures and a preview picture (below `context.preview`).
void WriteModel(const Context& context, const Model& model);

// Shared shape helpers.

// A deformed sphere: rows run from the bottom pole (-Y) to the top, columns turn from +X towards -Z.
// `shape` maps the unit-sphere point to the model; texture coordinates span `uvMin`…`uvMax`
// (u around, v from bottom to top).
Mesh SphereGrid(int rings, int segments, const std::function<Vec3(Vec3)>& shape, Vec2 uvMin, Vec2 uvMax);
// The unit-sphere point of the grid parameters (u, v in 0…1), for painting textures in object space.
Vec3 SpherePoint(float u, float v);

// Gradient noise over the unit square that tiles with it: `cellsX` × `cellsY` lattice cells across
// (different counts stretch it, e.g. for fibres), octaves doubling both. About -1…1.
double TileFbm(double u, double v, int cellsX, int cellsY, uint32_t seed, int octaves, double gain = 0.5);

float Smoothstep(float edge0, float edge1, float x);

// Paints `image` texel by texel; `paint` gets texture coordinates (texel centres) and returns RGBA in
// 0…1 (grey images take the red channel, RGB ignores alpha) and a specular intensity, which goes to
// `specular` (a grey image of the same size) when that is given: one pass paints both.
using Painter = std::function<void(float u, float v, float rgba[4], float& specular)>;
void Paint(Image& image, Image* specular, const Painter& paint);

// Gives the transparent texels of an RGBA cut-out the colours of the visible ones around them, and the
// same to those texels of `specular` (grey, of the same size) when given: filtering mixes texels
// across the outline, at every mip level, so what lies outside must look like what lies inside or
// it shows as a fringe. Push-pull: the visible texels averaged down a pyramid, the averages read
// back up wherever a level has none of its own. Visible texels keep their values. Filled rather than
// premultiplied: the programs test alpha and shade straight colour, the shine map has no alpha of its
// own, and cut-out mip levels rescale alpha, which premultiplied colour would not follow.
void FillTransparent(Image& image, Image* specular);

} // namespace assetgen::models
