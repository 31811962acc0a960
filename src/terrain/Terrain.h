#pragma once
// Heightmap terrain: a square grid of heights read from a grey image, its triangle mesh, height queries
// that follow the drawn triangles, and the sea around it (four wave trains, the water mesh, the
// wave queries used to float things on it and the underwater test).
#include "gpu/Mesh.h"
#include "gpu/QuenloShader.h"

#include <glm/glm.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Terrain {
public:
    // The waves settle over this last depth of still water towards the shore, so that the
    // waterline stays where the shore meets the still water.
    static constexpr float WaveSettleDepth = 12.0f;
    // The terrain and the water come in square tiles of this many cells a side, each a chunk of its
    // mesh that a view can leave out.
    static constexpr int TileCellCount = 32;
    // Far tiles of the ground are drawn from grids of 2, 4 and 8 samples' step as well; a sample
    // slides onto the next coarser grid's surface as it nears the end of its last level (see
    // "terrain_detail.glsl"). Its texture coordinates carry that height and that level, or this for a
    // sample that every level has.
    static constexpr int DetailLevels = 4;
    static constexpr int NeverMorphs = 99;

    // The largest heightmap a terrain is built from: its meshes take about 350 bytes a sample, so
    // 2048 × 2048 samples take about 1.5 GB, four times the show's island a side.
    static constexpr int MaxSamples = 2048;

    // Reads "<resourceFolder>/textures/<name>": the red channel / 256 of every pixel is a height.
    // A missing, unreadable, damaged, non-square or too large image is reported on standard error
    // and gives an empty handle; `problem`, when given, then says what is wrong with the file, in
    // words that follow its name.
    static std::shared_ptr<Terrain> LoadFromFile(const std::string& name, float spacing, float heightScale,
                                                 float waterHeight, std::string* problem = nullptr);

    // `heights` holds size × size normalised heights, row-major, row 0 at the smallest z. Builds
    // the terrain mesh and the water mesh at once. Throws for a grid smaller than 2 × 2, which has
    // no cell to draw or to answer height queries from.
    Terrain(int size, float spacing, float heightScale, float waterHeight, std::shared_ptr<float[]> heights);

    // Ground height under (x, z), on the drawn triangles; −1 off the map. Points up to one spacing
    // beyond the −x or −z edge are extrapolated from the first cell.
    float heightAt(float x, float z) const;

    // Whether the water's program draws no foam anywhere on a triangle of the water mesh with
    // corners like this one: the still water too deep there for the shore's foam and surf, however
    // high the waves. The runs of the water's chunks begin with such triangles, as the ground's
    // begin with flat sand (see IsFlatSandCorner).
    bool isOpenWaterCorner(const StructNormalTex3DVertex& vertex) const;

    std::shared_ptr<TexturedMesh> getTerrainMesh() const { return terrainMesh; }
    std::shared_ptr<TexturedMesh> getWaterMesh() const { return waterMesh; }

    // Wave trains, all four as the water program uses them.
    std::array<float, 4> waveLength{};
    std::array<float, 4> waveFrequency{};
    std::array<float, 4> waveAngle{};          // radians
    std::array<glm::vec2, 4> waveDirection{};  // (cos, sin) of the angle: world x, world z
    std::array<float, 4> waveAmplitude{};
    std::array<float, 4> waveSpeed{};
    std::array<float, 4> wavePhase{};          // frequency · speed: radians per second
    std::shared_ptr<TexturedMesh> terrainMesh;
    // Every vertex carries the ground height beneath it in y; the program places the surface.
    // Whole tiles have coarser grids too. A sample that the next coarser grid leaves out slides onto
    // that grid's surface as the ground's do: its normal holds the offset (x, z) to the two coarser
    // samples on either side and its last level (y), its texture coordinates their ground heights.
    std::shared_ptr<TexturedMesh> waterMesh;
    std::shared_ptr<float[]> heights;
    int32_t rows = 0;
    int32_t columns = 0;
    float spacing;
    float heightScale;
    float waterHeight;
    // The longest diagonal of a ground tile's box, heights included.
    float largestTileDiagonal = 0.0f;

private:
    void setupWaves();
    void buildTerrainMesh();
    void buildWaterMesh();
    // Appends each whole tile's coarser grids to the indices and to its chunk.
    void addCoarserLevels(std::vector<uint32_t>& indices, std::vector<MeshChunk>& chunks) const;
    void setMorphTargets(StructNormalTex3DVertex* vertices) const;
    void addCoarserWater(std::vector<uint32_t>& indices, std::vector<MeshChunk>& chunks,
                         std::vector<StructNormalTex3DVertex>& vertices) const;
};

// Whether the ground's programs shade every point of a triangle with corners like this one (unit
// normal, highest height above the still water, morphing included) as flat sand: no slope or height
// calls for stone, and only the projection from above weighs. The rules of "terrain_surface.glsl",
// with a margin; a point between corners never leans or rises further than they do.
bool IsFlatSandCorner(const glm::vec3& normal, float heightAboveWater);

// Where the ground's detail levels end, by distance from the eye, for a view `viewportHeight`
// pixels high with a vertical field of `fovYDegrees`: level 0 up to x, 1 up to y, 2 up to z, 3 beyond.
glm::vec4 DetailRanges(const Terrain& terrain, int viewportHeight, float fovYDegrees);
// The water's: the ground's, twice as far. The sea's glitter and ripples are shaded where a pixel's
// ray meets the surface, so at grazing angles a height that a coarser grid moves by a fraction of a
// pixel shifts their pattern; twice as far, it no longer shows.
glm::vec4 WaterDetailRanges(const glm::vec4& groundRanges);

// Appends countI × countJ open-sea vertices (index firstIndex + i·countJ + j at
// (x0 + i·stepI, z0 + j·stepJ)) with the sea floor's depth in y, and the indices of their cells.
// Off the map the floor continues from the nearest point of the map's edge and sinks with the
// distance, but never below −1.
void appendOpenSea(std::vector<uint32_t>& indices, const Terrain& terrain,
                   std::vector<StructNormalTex3DVertex>& vertices, uint32_t firstIndex, int countI, int countJ,
                   float x0, float z0, float stepI, float stepJ);

// Orders the cells (six indices each, two triangles of which the first and fifth index are
// opposite corners) tile by tile, squares of `tileSize` in x and z counted from
// `origin` on both axes, keeping their
// order within a tile, and gives each tile a chunk whose box holds its vertices; with a
// `heightRange`, the box spans those heights instead of the vertices' own (a program moves them).
std::vector<MeshChunk> TileCells(std::vector<uint32_t>& indices, const StructNormalTex3DVertex* vertices, float tileSize,
                                 float origin, std::optional<glm::vec2> heightRange = std::nullopt);

// Uploads the four wave trains to the program's "uni_Amplitude[i]", "uni_Frequency[i]",
// "uni_Phase[i]" and "uni_Direction[i]", and WaveSettleDepth to "uni_WaveSettleDepth" (throws
// unless the program is loaded); the program current before stays current. The values never
// change, so once after every (re)load is enough.
void setWaveUniforms(const Terrain& terrain, const Shader& program);

// The wave height above the still water at (x, z) and time t, and the matching (not normalised)
// surface normal: the four trains, settled near the shore, as the water program places the surface
// and the normal view draws its normals.
float waveHeightAt(const Terrain& terrain, float x, float z, float t);
glm::vec3 waveNormalAt(const Terrain& terrain, float x, float z, float t);

// The camera is under water at time t strictly below the wave surface above it: an eye under a
// crest sees the water's underside, however high above the still level.
bool IsUnderwater(const Terrain& terrain, const glm::vec3& cameraPosition, float t);
