#include "terrain/Terrain.h"

#include "core/Exception.h"
#include "core/Log.h"
#include "core/ResourceFolder.h"
#include "core/FSUtils.h"
#include "core/ImageCodec.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <limits>
#include <optional>

namespace {

// The sea: long slow swells from one side, shorter and faster trains across them.
constexpr std::array<float, 4> WaveAngles{2.16f, 0.34f, 3.12f, 1.5f};

// Appends the cells of a tile's grid of `step` samples' step, the same two triangles a cell as the
// finest grid; at(r, c) is the vertex r rows and c columns from the tile's first sample.
template <class At>
void AppendCoarserCells(std::vector<uint32_t>& indices, int step, const At& at)
{
    for (int r = 0; r < Terrain::TileCellCount; r += step)
        for (int c = 0; c < Terrain::TileCellCount; c += step)
            indices.insert(indices.end(), {at(r, c), at(r + step, c), at(r, c + step), at(r + step, c),
                                           at(r + step, c + step), at(r, c + step)});
}

// Where the next coarser grid draws a sample (row, column) that it leaves out: between the two of its
// samples at −offset and +offset — along a row, a column, or the diagonal its cells are cut along —
// and the sample's last level. Nothing for a sample every level has (each belongs to the grids up to
// the last level whose step divides both its row and column), nor where the coarser cell around it
// leaves the grid's rows and columns `low` to `high`.
struct CoarserPlace {
    int level;
    glm::ivec2 offset;
};
std::optional<CoarserPlace> PlaceOnCoarserGrid(glm::ivec2 sample, glm::ivec2 low, glm::ivec2 high)
{
    int level = 0;
    while (level < Terrain::DetailLevels - 1 && sample.x % (2 << level) == 0 && sample.y % (2 << level) == 0)
        ++level;
    if (level == Terrain::DetailLevels - 1)
        return std::nullopt;
    const int step = 1 << level;
    const bool oddRow = sample.x % (2 * step) != 0, oddColumn = sample.y % (2 * step) != 0;
    const glm::ivec2 offset = oddRow && oddColumn ? glm::ivec2(-step, step)
                              : oddRow            ? glm::ivec2(step, 0)
                                                  : glm::ivec2(0, step);
    if (glm::any(glm::lessThan(sample - step, low)) || glm::any(glm::greaterThan(sample + step, high)))
        return std::nullopt;
    return CoarserPlace{level, offset};
}

// The water's samples by row and column of the map's grid (the open sea has negative rows), with
// the ground height beneath each.
class WaterGrid {
public:
    WaterGrid(const std::vector<StructNormalTex3DVertex>& vertices, float firstSample, float sampleSpacing)
        : origin(firstSample), spacing(sampleSpacing)
    {
        for (const StructNormalTex3DVertex& vertex : vertices) {
            low = glm::min(low, of(vertex.position));
            high = glm::max(high, of(vertex.position));
        }
        floors.assign(slot(high) + 1, std::numeric_limits<float>::quiet_NaN());
        for (const StructNormalTex3DVertex& vertex : vertices)
            floors[slot(of(vertex.position))] = vertex.position.y;
    }

    glm::ivec2 of(const glm::vec3& p) const
    {
        return {int(std::lround((p.z - origin) / spacing)), int(std::lround((p.x - origin) / spacing))};
    }
    // NaN where no water vertex lies; `sample` within low … high.
    float floorAt(glm::ivec2 sample) const { return floors[slot(sample)]; }

    glm::ivec2 low{std::numeric_limits<int>::max()}, high{std::numeric_limits<int>::min()};

private:
    size_t slot(glm::ivec2 g) const
    {
        return size_t(g.x - low.x) * size_t(high.y - low.y + 1) + size_t(g.y - low.y);
    }

    float origin, spacing;
    std::vector<float> floors;
};

// Gives every whole water tile (every cell wet) the grids of 2, 4 and 8 samples' step, level by level,
// so that neighbouring tiles of one level follow each other in the indices and go in one call.
void AddCoarserWaterCells(std::vector<uint32_t>& indices, std::vector<MeshChunk>& chunks, const WaterGrid& grid,
                          const std::vector<StructNormalTex3DVertex>& vertices)
{
    constexpr int Side = Terrain::TileCellCount + 1;
    std::vector<std::vector<uint32_t>> tileSamples(chunks.size());
    for (size_t t = 0; t < chunks.size(); ++t) {
        const MeshChunk& chunk = chunks[t];
        if (chunk.indexCount != 6u * Terrain::TileCellCount * Terrain::TileCellCount)
            continue;
        const uint32_t* cells = indices.data() + chunk.firstIndex;
        glm::ivec2 first(std::numeric_limits<int>::max());
        for (uint32_t k = 0; k < chunk.indexCount; ++k)
            first = glm::min(first, grid.of(vertices[cells[k]].position));
        tileSamples[t].resize(size_t(Side) * Side);
        for (uint32_t k = 0; k < chunk.indexCount; ++k) {
            const glm::ivec2 at = grid.of(vertices[cells[k]].position) - first;
            tileSamples[t][size_t(at.x) * Side + size_t(at.y)] = cells[k];
        }
    }
    for (int step = 2; step <= 1 << (Terrain::DetailLevels - 1); step *= 2)
        for (size_t t = 0; t < chunks.size(); ++t) {
            const std::vector<uint32_t>& samples = tileSamples[t];
            if (samples.empty())
                continue;
            MeshChunk::Run run{uint32_t(indices.size()), 0};
            AppendCoarserCells(indices, step, [&](int r, int c) { return samples[size_t(r) * Side + size_t(c)]; });
            run.indexCount = uint32_t(indices.size()) - run.firstIndex;
            chunks[t].coarser.push_back(run);
        }
}

// Orders each run of every chunk so that the triangles whose corners all pass `leads` come first,
// and records how many indices they take.
template <class Leads>
void PutFirst(std::vector<uint32_t>& indices, std::vector<MeshChunk>& chunks, const Leads& leads)
{
    std::vector<std::array<uint32_t, 3>> triangles;
    const auto order = [&](uint32_t first, uint32_t count) {
        const auto begin = indices.begin() + first;
        triangles.resize(count / 3);
        for (size_t t = 0; t < triangles.size(); ++t)
            std::copy_n(begin + std::ptrdiff_t(3 * t), 3, triangles[t].begin());
        const auto rest = std::stable_partition(triangles.begin(), triangles.end(), [&](const auto& corners) {
            return std::all_of(corners.begin(), corners.end(), leads);
        });
        for (size_t t = 0; t < triangles.size(); ++t)
            std::copy_n(triangles[t].begin(), 3, begin + std::ptrdiff_t(3 * t));
        return uint32_t(3 * (rest - triangles.begin()));
    };
    for (MeshChunk& chunk : chunks) {
        chunk.leadCount = order(chunk.firstIndex, chunk.indexCount);
        for (MeshChunk::Run& run : chunk.coarser)
            run.leadCount = order(run.firstIndex, run.indexCount);
    }
}

} // namespace

std::shared_ptr<Terrain> Terrain::LoadFromFile(const std::string& name, float spacing, float heightScale,
                                               float waterHeight, std::string* problem)
{
    const std::filesystem::path path = ResourceFolder() / "textures" / name;
    LogInfo(boost::format("Loading heightmap '%s' from '%s'") % name % path.string());

    std::string why;
    DecodedImage image;
    const auto refuse = [&](const char* line) {
        std::cerr << line << std::endl;
        if (problem)
            *problem = why;
        return std::shared_ptr<Terrain>();
    };
    // The shape is checked from the header, before a sample is decoded.
    const char* line = "Loading image failed. Invalid filename.";
    const auto checkShape = [&line](int width, int height) -> std::string {
        const std::string size = std::to_string(width) + " × " + std::to_string(height);
        if (width != height) {
            line = "Error in heightmap data! Map must be a square!";
            return "is " + size + " pixels, but a heightmap must be square";
        }
        if (width > MaxSamples) {
            line = "Error in heightmap data! Map is too large!";
            return "is " + size + " pixels, more than the " + std::to_string(MaxSamples) + " × " +
                   std::to_string(MaxSamples) + " samples a terrain is built from";
        }
        return "";
    };
    if (!LoadImageFile(path, image, why, checkShape))
        return refuse(line);
    // Grey images give their grey, colour images their red.
    const size_t count = size_t(image.width) * size_t(image.height), channels = size_t(image.channels);
    std::shared_ptr<float[]> heights(new float[count]);
    for (size_t i = 0; i < count; ++i)
        heights[i] = float(image.pixels[i * channels]) / 256.0f; // white stays just below 1
    return std::make_shared<Terrain>(image.width, spacing, heightScale, waterHeight, std::move(heights));
}

Terrain::Terrain(int size, float gridSpacing, float scale, float level, std::shared_ptr<float[]> normalisedHeights)
    : heights(std::move(normalisedHeights)), rows(size), columns(size), spacing(gridSpacing), heightScale(scale),
      waterHeight(level)
{
    if (size < 2)
        QUENLO_THROW(boost::format("A terrain needs at least 2 x 2 height samples, not %1% x %1%") % size);
    setupWaves();
    buildTerrainMesh();
    buildWaterMesh();
}

void Terrain::setupWaves()
{
    for (size_t i = 0; i < 4; ++i) {
        const double k = double(i + 1);
        waveLength[i] = float(314.1592653589793 / k);
        waveFrequency[i] = float(6.283185307179586 / double(waveLength[i]));
        waveAngle[i] = WaveAngles[i];
        waveDirection[i] = glm::vec2(std::cos(waveAngle[i]), std::sin(waveAngle[i]));
        waveAmplitude[i] = float(4.0 / (k * k));
        waveSpeed[i] = float(10.0 * k * k + 40.0);
        wavePhase[i] = waveFrequency[i] * waveSpeed[i];
    }
}

void Terrain::buildTerrainMesh()
{
    const uint32_t n = uint32_t(rows);
    const float origin = -float(rows / 2) * spacing;
    const size_t vertexCount = size_t(n) * n;
    const size_t indexCount = 6 * size_t(n - 1) * (n - 1);

    SharedArray<StructNormalTex3DVertex> vertices(new StructNormalTex3DVertex[vertexCount]);
    for (uint32_t r = 0; r < n; ++r)
        for (uint32_t c = 0; c < n; ++c) {
            const size_t i = size_t(r) * n + c;
            vertices[i] = {{origin + float(c) * spacing, heightScale * heights[i], origin + float(r) * spacing},
                           glm::vec3(0.0f), glm::vec2(0.0f)};
        }

    // Each triangle adds its unnormalised face normal to its corners, so larger triangles weigh more.
    std::vector<uint32_t> cells;
    cells.reserve(indexCount);
    const auto addTriangle = [&](uint32_t a, uint32_t b, uint32_t c) {
        cells.insert(cells.end(), {a, b, c});
        const glm::vec3 pa = vertices[a].position;
        const glm::vec3 normal = glm::cross(vertices[b].position - pa, vertices[c].position - pa);
        vertices[a].normal += normal;
        vertices[b].normal += normal;
        vertices[c].normal += normal;
    };
    for (uint32_t r = 0; r + 1 < n; ++r)
        for (uint32_t c = 0; c + 1 < n; ++c) {
            const uint32_t here = r * n + c, above = here + n;
            addTriangle(here, above, here + 1);
            addTriangle(above, above + 1, here + 1);
        }
    for (size_t i = 0; i < vertexCount; ++i)
        vertices[i].normal = glm::normalize(vertices[i].normal);

    std::vector<MeshChunk> chunks = TileCells(cells, vertices.get(), spacing * float(TileCellCount), origin);
    for (const MeshChunk& chunk : chunks)
        largestTileDiagonal = std::max(largestTileDiagonal, glm::length(chunk.bounds.max - chunk.bounds.min));
    addCoarserLevels(cells, chunks);
    setMorphTargets(vertices.get());
    // The flat sand leads each run (see IsFlatSandCorner), where the morphing lifts it highest.
    PutFirst(cells, chunks, [&](uint32_t v) {
        const StructNormalTex3DVertex& corner = vertices[v];
        return IsFlatSandCorner(corner.normal, std::max(corner.position.y, corner.texCoord.x) - waterHeight);
    });
    SharedArray<uint32_t> indices(new uint32_t[cells.size()]);
    std::copy(cells.begin(), cells.end(), indices.get());

    LogInfo(boost::format("Terrain has %i vertices and %i indices") % vertexCount % indexCount);
    terrainMesh = std::make_shared<TexturedMesh>(unsigned(vertexCount), unsigned(indexCount / 3), unsigned(indexCount),
                                                 GL_TRIANGLES, indices, vertices);
    terrainMesh->coarserIndexCount = unsigned(cells.size() - indexCount);
    terrainMesh->chunks = std::move(chunks);
    terrainMesh->chunksNearestFirst = true; // a height field: tiles never cover each other at one depth
}

void Terrain::buildWaterMesh()
{
    const uint32_t n = uint32_t(rows);
    const int apronDepth = 3 * rows / 4;
    const size_t oldVertexCount = size_t(n) * n;
    const StructNormalTex3DVertex* ground = terrainMesh->vertices.get();

    // Only cells that reach below the surface can show water.
    std::vector<uint32_t> wetCells;
    wetCells.reserve(size_t(n - 1) * (n - 1));
    for (uint32_t r = 0; r + 1 < n; ++r)
        for (uint32_t c = 0; c + 1 < n; ++c) {
            const uint32_t corner = r * n + c;
            if (ground[corner].position.y < waterHeight || ground[corner + 1].position.y < waterHeight ||
                ground[corner + n].position.y < waterHeight || ground[corner + n + 1].position.y < waterHeight)
                wetCells.push_back(r * (n - 1) + c);
        }

    auto vertices = std::make_shared<std::vector<StructNormalTex3DVertex>>();
    vertices->reserve(oldVertexCount + size_t(n) * size_t(apronDepth));
    vertices->assign(ground, ground + oldVertexCount);
    auto indices = std::make_shared<std::vector<uint32_t>>();
    indices->reserve(6 * (wetCells.size() + size_t(n - 1) * size_t(std::max(apronDepth - 1, 0))));
    for (const uint32_t cell : wetCells) {
        const uint32_t here = cell / (n - 1) * n + cell % (n - 1), above = here + n;
        indices->insert(indices->end(), {here, above, here + 1, above, above + 1, here + 1});
    }

    const size_t oldIndexCount = indices->size();
    const float origin = -float(rows / 2) * spacing;
    appendOpenSea(*indices, *this, *vertices, uint32_t(oldVertexCount), rows, apronDepth, origin, origin, spacing,
                  -spacing);
    LogInfo(boost::format("Water vertices: %1% new, %2% old, %3% total") % (vertices->size() - oldVertexCount) %
            oldVertexCount % vertices->size());
    LogInfo(boost::format("Water indices: %1% new, %2% old, %3% total") % (indices->size() - oldIndexCount) %
            oldIndexCount % indices->size());

    // The program lifts every vertex to the surface, at most the trains' amplitudes together above or
    // below the still water: that is the height of every tile's box.
    float reach = 0.0f;
    for (float amplitude : waveAmplitude)
        reach += std::fabs(amplitude);
    std::vector<MeshChunk> chunks = TileCells(*indices, vertices->data(), spacing * float(TileCellCount), origin,
                                              glm::vec2(waterHeight - reach, waterHeight + reach));
    const size_t fineIndexCount = indices->size();
    addCoarserWater(*indices, chunks, *vertices);
    PutFirst(*indices, chunks, [&](uint32_t v) { return isOpenWaterCorner((*vertices)[v]); });

    // The mesh's arrays share the lists' storage instead of copying some twenty megabytes.
    const unsigned vertexCount = unsigned(vertices->size()), indexCount = unsigned(fineIndexCount);
    waterMesh = std::make_shared<TexturedMesh>(vertexCount, indexCount / 3, indexCount, GL_TRIANGLES,
                                               SharedArray<uint32_t>(indices, indices->data()),
                                               SharedArray<StructNormalTex3DVertex>(vertices, vertices->data()));
    waterMesh->coarserIndexCount = unsigned(indices->size() - fineIndexCount);
    // The program draws the water in its tiles' boxes, not where its vertices lie (on the ground).
    auto drawn = std::make_shared<BoundingBox>();
    for (const MeshChunk& chunk : chunks) {
        drawn->include(chunk.bounds.min);
        drawn->include(chunk.bounds.max);
    }
    waterMesh->bounds = std::move(drawn);
    waterMesh->chunks = std::move(chunks);
}

std::vector<MeshChunk> TileCells(std::vector<uint32_t>& indices, const StructNormalTex3DVertex* vertices, float tileSize,
                                 float origin, std::optional<glm::vec2> heightRange)
{
    const size_t cellCount = indices.size() / 6;
    // By the cell's centre (its first and fifth index are opposite corners), which no rounding moves
    // across a tile's edge.
    const auto tileOf = [&](size_t cell) {
        const glm::vec3 p = 0.5f * (vertices[indices[6 * cell]].position + vertices[indices[6 * cell + 4]].position);
        return std::pair(std::floor((p.z - origin) / tileSize), std::floor((p.x - origin) / tileSize));
    };
    std::vector<size_t> order(cellCount);
    for (size_t i = 0; i < cellCount; ++i)
        order[i] = i;
    std::vector<std::pair<float, float>> tiles(cellCount);
    for (size_t i = 0; i < cellCount; ++i)
        tiles[i] = tileOf(i);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return tiles[a] < tiles[b]; });

    std::vector<uint32_t> sorted;
    sorted.reserve(indices.size());
    std::vector<MeshChunk> chunks;
    for (size_t k = 0; k < cellCount; ++k) {
        const size_t cell = order[k];
        if (k == 0 || tiles[cell] != tiles[order[k - 1]])
            chunks.push_back({uint32_t(sorted.size()), 0, BoundingBox()});
        MeshChunk& chunk = chunks.back();
        for (int i = 0; i < 6; ++i) {
            const uint32_t v = indices[6 * cell + size_t(i)];
            sorted.push_back(v);
            const glm::vec3& p = vertices[v].position;
            if (heightRange) {
                chunk.bounds.include({p.x, heightRange->x, p.z});
                chunk.bounds.include({p.x, heightRange->y, p.z});
            } else {
                chunk.bounds.include(p);
            }
        }
        chunk.indexCount += 6;
    }
    indices = std::move(sorted);
    return chunks;
}

void Terrain::addCoarserLevels(std::vector<uint32_t>& indices, std::vector<MeshChunk>& chunks) const
{
    const uint32_t n = uint32_t(rows);
    const float origin = -float(rows / 2) * spacing;
    for (MeshChunk& chunk : chunks) {
        // The tile's first sample and its cells a side, from the corners of its box.
        const auto sample = [&](float at) { return uint32_t(std::lround((at - origin) / spacing)); };
        const uint32_t r0 = sample(chunk.bounds.min.z), c0 = sample(chunk.bounds.min.x);
        const uint32_t rowCells = sample(chunk.bounds.max.z) - r0, columnCells = sample(chunk.bounds.max.x) - c0;
        // Only whole tiles, aligned to every level's grid, have coarser levels (the map's last row and
        // column of tiles may be cut short).
        const uint32_t coarsest = 1u << (DetailLevels - 1);
        if (rowCells != uint32_t(TileCellCount) || columnCells != uint32_t(TileCellCount) || r0 % coarsest || c0 % coarsest)
            continue;
        for (uint32_t step = 2; step <= coarsest; step *= 2) {
            MeshChunk::Run run{uint32_t(indices.size()), 0};
            AppendCoarserCells(indices, int(step), [&](int r, int c) { return (r0 + uint32_t(r)) * n + c0 + uint32_t(c); });
            run.indexCount = uint32_t(indices.size()) - run.firstIndex;
            chunk.coarser.push_back(run);
        }
    }
}

void Terrain::setMorphTargets(StructNormalTex3DVertex* vertices) const
{
    // A sample's height where the next coarser grid draws it is its morph target (texture
    // coordinate x), its last level in y.
    const int n = rows;
    const auto height = [&](glm::ivec2 g) { return vertices[size_t(g.x) * size_t(n) + size_t(g.y)].position.y; };
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            const glm::ivec2 g(r, c);
            const auto place = PlaceOnCoarserGrid(g, glm::ivec2(0), glm::ivec2(n - 1));
            vertices[size_t(r) * size_t(n) + size_t(c)].texCoord =
                place ? glm::vec2(0.5f * (height(g - place->offset) + height(g + place->offset)), float(place->level))
                      : glm::vec2(height(g), float(NeverMorphs));
        }
}

bool IsFlatSandCorner(const glm::vec3& normal, float heightAboveWater)
{
    // Stone is called for from a slope of 1 − n.y + 0.07 > 0.2 and from 230 above the water; a side
    // projection weighs once n.x⁴ or n.z⁴ exceeds 0.03 of the sum, that is |n.x| / n.y > 0.416.
    const float lean = 0.41f * normal.y;
    return normal.y >= 0.875f && std::abs(normal.x) <= lean && std::abs(normal.z) <= lean && heightAboveWater <= 225.0f;
}

bool Terrain::isOpenWaterCorner(const StructNormalTex3DVertex& vertex) const
{
    // Foam needs still water less than 8 deep, or within 2 of the ground below the wave's trough
    // (0.35 of its depth); a sample sliding onto a coarser grid takes the depth of the two there.
    float highest = 0.0f;
    for (const float amplitude : waveAmplitude)
        highest += amplitude;
    const float foamless = std::max(8.0f, 2.0f + 0.35f * highest) + 0.5f;
    float shallowest = waterHeight - vertex.position.y;
    if (vertex.normal.y <= 2.0f)
        shallowest = std::min({shallowest, waterHeight - vertex.texCoord.x, waterHeight - vertex.texCoord.y});
    return shallowest >= foamless;
}

void Terrain::addCoarserWater(std::vector<uint32_t>& indices, std::vector<MeshChunk>& chunks,
                              std::vector<StructNormalTex3DVertex>& vertices) const
{
    const WaterGrid grid(vertices, -float(rows / 2) * spacing, spacing);
    AddCoarserWaterCells(indices, chunks, grid, vertices);
    // The program finds where the next coarser grid draws a sample from the two samples around it.
    for (StructNormalTex3DVertex& vertex : vertices) {
        vertex.normal = glm::vec3(0.0f, float(NeverMorphs), 0.0f);
        vertex.texCoord = glm::vec2(0.0f);
        const glm::ivec2 g = grid.of(vertex.position);
        const auto place = PlaceOnCoarserGrid(g, grid.low, grid.high);
        if (!place)
            continue;
        const float first = grid.floorAt(g - place->offset), second = grid.floorAt(g + place->offset);
        if (std::isnan(first) || std::isnan(second))
            continue;
        vertex.normal = glm::vec3(float(place->offset.y) * spacing, float(place->level), float(place->offset.x) * spacing);
        vertex.texCoord = glm::vec2(first, second);
    }
}

glm::vec4 DetailRanges(const Terrain& terrain, int viewportHeight, float fovYDegrees)
{
    // A coarser level's cells are twice as large, so each level reaches twice as far. The first
    // ends where a cell of the next spans as many pixels as it does at 1300 units in an 800 × 600
    // view with a 45° field (beyond the reach of the shadow map); a taller window or a narrower field
    // pushes every level out. No nearer than 5/3 of a tile's diagonal: then a tile one level finer than
    // its neighbour never holds a vertex whose own coarser neighbours have begun to move.
    const float screen = float(viewportHeight) / 600.0f * std::tan(glm::radians(22.5f)) /
                         std::tan(glm::radians(0.5f * fovYDegrees));
    // The longest diagonal of a tile's box, heights included, as distances are taken in space.
    const float tileDiagonal = std::max(float(Terrain::TileCellCount) * terrain.spacing * std::sqrt(2.0f),
                                        terrain.largestTileDiagonal);
    const float first = std::max(1300.0f * terrain.spacing / 15.0f * screen, tileDiagonal / 0.6f);
    return {first, 2.0f * first, 4.0f * first, LargestFloat};
}

glm::vec4 WaterDetailRanges(const glm::vec4& groundRanges)
{
    // Twice as far keeps the ranges at least as far apart, which the slide needs.
    return {2.0f * glm::vec3(groundRanges), groundRanges.w};
}

float Terrain::heightAt(float x, float z) const
{
    const int n = rows;
    const float origin = float(n / 2) * spacing;
    const float gridZ = (origin + z) / spacing;
    const float gridX = (origin + x) / spacing;
    // Truncation toward zero puts anything within one spacing before the first row or column into
    // the first cell; the test is written so that a NaN counts as off the map too.
    const float last = float(n - 1);
    if (!(gridZ > -1.0f && gridX > -1.0f && gridZ <= last && gridX <= last))
        return -1.0f;
    const int r = std::min(int(gridZ), n - 2); // the last row and column use the cell before them
    const int c = std::min(int(gridX), n - 2);
    const float fz = gridZ - float(r);
    const float fx = gridX - float(c);

    const float* row = heights.get() + size_t(r) * size_t(n);
    const float u = row[c], v = row[c + 1], w = row[n + c], t = row[n + c + 1];
    // The cell's diagonal runs from (r + 1, c) to (r, c + 1), as the mesh's triangles do.
    const float h = fx + fz <= 1.0f ? u + (v - u) * fx + (w - u) * fz
                                    : t + (w - t) * (1.0f - fx) + (v - t) * (1.0f - fz);
    return heightScale * h;
}

void appendOpenSea(std::vector<uint32_t>& indices, const Terrain& terrain,
                   std::vector<StructNormalTex3DVertex>& vertices, uint32_t firstIndex, int countI, int countJ,
                   float x0, float z0, float stepI, float stepJ)
{
    const float low = -float(terrain.rows / 2) * terrain.spacing;
    const float high = low + float(terrain.rows - 1) * terrain.spacing;
    // Written as max-then-min so that a map too small for the margin still gives a point.
    const auto clampToMap = [&](float value) { return std::min(std::max(value, low + 10.0f), high - 10.0f); };

    for (int i = 0; i < countI; ++i)
        for (int j = 0; j < countJ; ++j) {
            const float x = x0 + float(i) * stepI;
            const float z = z0 + float(j) * stepJ;
            float depth = terrain.heightAt(x, z);
            if (depth < 0.0f) {
                // Beyond the map the floor falls away from the nearest edge point.
                const float cx = clampToMap(x), cz = clampToMap(z);
                depth = terrain.heightAt(cx, cz) - (std::fabs(z - cz) + std::fabs(x - cx)) * terrain.spacing * 0.01f;
                depth = std::max(depth, -1.0f);
            }
            vertices.push_back({{x, depth, z}, glm::vec3(0.0f), glm::vec2(0.0f)});
        }

    const uint32_t m = uint32_t(countJ);
    for (int i = 0; i + 1 < countI; ++i)
        for (int j = 0; j + 1 < countJ; ++j) {
            const uint32_t v = firstIndex + uint32_t(i) * m + uint32_t(j);
            indices.insert(indices.end(), {v, v + m, v + 1, v + m, v + m + 1, v + 1});
        }
}

void setWaveUniforms(const Terrain& terrain, const Shader& program)
{
    const KeepCurrentProgram keep;
    program.Use();
    const auto location = [&](const char* pattern, size_t i) {
        return glGetUniformLocation(program.program, (boost::format(pattern) % i).str().c_str());
    };
    for (size_t i = 0; i < 4; ++i) {
        glUniform1f(location("uni_Amplitude[%d]", i), terrain.waveAmplitude[i]);
        glUniform1f(location("uni_Frequency[%d]", i), terrain.waveFrequency[i]);
        glUniform1f(location("uni_Phase[%d]", i), terrain.wavePhase[i]);
        glUniform2f(location("uni_Direction[%d]", i), terrain.waveDirection[i].x, terrain.waveDirection[i].y);
    }
    glUniform1f(glGetUniformLocation(program.program, "uni_WaveSettleDepth"), Terrain::WaveSettleDepth);
}

namespace {

float WavePhase(const Terrain& terrain, size_t i, float x, float z, float t)
{
    const glm::vec2 d = terrain.waveDirection[i];
    return terrain.waveFrequency[i] * (d.x * x + d.y * z) + terrain.wavePhase[i] * t;
}

// How much of the waves is left where the still water is `depth` deep (GLSL's smoothstep).
float Settled(float depth)
{
    const float s = std::clamp(depth / Terrain::WaveSettleDepth, 0.0f, 1.0f);
    return s * s * (3.0f - 2.0f * s);
}

float StillDepth(const Terrain& terrain, float x, float z) { return terrain.waterHeight - terrain.heightAt(x, z); }

} // namespace

float waveHeightAt(const Terrain& terrain, float x, float z, float t)
{
    float h = 0.0f;
    for (size_t i = 0; i < 4; ++i)
        h += terrain.waveAmplitude[i] * std::sin(WavePhase(terrain, i, x, z, t));
    return h * Settled(StillDepth(terrain, x, z));
}

glm::vec3 waveNormalAt(const Terrain& terrain, float x, float z, float t)
{
    glm::vec2 slope(0.0f);
    for (size_t i = 0; i < 4; ++i)
        slope += terrain.waveAmplitude[i] * terrain.waveFrequency[i] * std::cos(WavePhase(terrain, i, x, z, t)) *
                 terrain.waveDirection[i];
    slope *= Settled(StillDepth(terrain, x, z));
    return {-slope.x, 1.0f, -slope.y};
}

bool IsUnderwater(const Terrain& terrain, const glm::vec3& cameraPosition, float t)
{
    return cameraPosition.y < terrain.waterHeight + waveHeightAt(terrain, cameraPosition.x, cameraPosition.z, t);
}
