#include "gpu/MeshDetail.h"

#include <glm/gtx/norm.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <tuple>
#include <vector>

namespace {

struct Level {
    std::vector<StructNormalTex3DVertex> vertices;
    std::vector<uint32_t> indices;
    float error = 0.0f;
};

// Vertices that share a cell but face opposite ways (the two sides of a thin part) stay apart.
int FacingOf(const glm::vec3& normal)
{
    const glm::vec3 a = glm::abs(normal);
    const int axis = a.x >= a.y && a.x >= a.z ? 0 : (a.y >= a.z ? 1 : 2);
    return axis * 2 + (normal[axis] < 0.0f ? 1 : 0);
}

// Within a cell the texture coordinates of a model are close unless a seam of its texture runs
// there: vertices farther apart than this in them keep coordinates of their own (on the same place),
// so that the triangles beside a seam do not stretch the texture across.
constexpr float SeamDistance = 0.1f;

Level Cluster(const TexturedMesh& mesh, const BoundingBox& box, int cells)
{
    const glm::vec3 extent = box.max - box.min;
    const float cell = std::max({extent.x, extent.y, extent.z}) / float(cells);
    if (!(cell > 0.0f))
        return {}; // all in one point: nothing to simplify
    struct Group {
        glm::vec2 first, sum{0.0f};
        int count = 0;
        uint32_t vertex = 0; // in the level
    };
    struct Place {
        glm::vec3 position{0.0f}, normal{0.0f};
        int count = 0;
        std::vector<Group> groups;
    };
    std::map<std::tuple<int, int, int, int>, size_t> clusterOf;
    std::vector<Place> clusters;
    std::vector<std::pair<size_t, size_t>> placeOf(mesh.vertexCount); // cluster, group
    for (unsigned i = 0; i < mesh.vertexCount; ++i) {
        const StructNormalTex3DVertex& v = mesh.vertices[i];
        const glm::ivec3 c = glm::min(glm::ivec3((v.position - box.min) / cell), glm::ivec3(cells - 1));
        const auto [at, added] = clusterOf.try_emplace(std::make_tuple(c.x, c.y, c.z, FacingOf(v.normal)), clusters.size());
        if (added)
            clusters.emplace_back();
        Place& k = clusters[at->second];
        k.position += v.position, k.normal += v.normal, ++k.count;
        size_t g = 0;
        while (g < k.groups.size() && glm::length(v.texCoord - k.groups[g].first) > SeamDistance)
            ++g;
        if (g == k.groups.size())
            k.groups.push_back({v.texCoord});
        k.groups[g].sum += v.texCoord, ++k.groups[g].count;
        placeOf[i] = {at->second, g};
    }
    Level level;
    for (Place& k : clusters) {
        const glm::vec3 n = glm::length2(k.normal) > 0.0f ? glm::normalize(k.normal) : glm::vec3(0.0f, 1.0f, 0.0f);
        for (Group& g : k.groups) {
            g.vertex = uint32_t(level.vertices.size());
            level.vertices.push_back({k.position / float(k.count), n, g.sum / float(g.count)});
        }
    }
    // How far the vertices moved across the surface where they were, along their own normals: the
    // root of the mean square, as a pixel's colour averages what it covers.
    double squares = 0.0;
    for (unsigned i = 0; i < mesh.vertexCount; ++i) {
        const StructNormalTex3DVertex& v = mesh.vertices[i];
        const Place& k = clusters[placeOf[i].first];
        const float off = glm::dot(k.position / float(k.count) - v.position, glm::normalize(v.normal));
        squares += double(off) * double(off);
    }
    level.error = float(std::sqrt(squares / double(mesh.vertexCount)));
    // A triangle whose corners share a place collapses; one left twice (two collapsed onto the same
    // places) is kept once, in its first winding and coordinates.
    std::set<std::array<size_t, 3>> kept;
    const auto vertexOf = [&](uint32_t i) { return clusters[placeOf[i].first].groups[placeOf[i].second].vertex; };
    for (unsigned t = 0; t + 2 < mesh.indexCount; t += 3) {
        const uint32_t i0 = mesh.indices[t], i1 = mesh.indices[t + 1], i2 = mesh.indices[t + 2];
        std::array<size_t, 3> places{placeOf[i0].first, placeOf[i1].first, placeOf[i2].first};
        if (places[0] == places[1] || places[1] == places[2] || places[0] == places[2])
            continue;
        std::sort(places.begin(), places.end());
        if (!kept.insert(places).second)
            continue;
        level.indices.insert(level.indices.end(), {vertexOf(i0), vertexOf(i1), vertexOf(i2)});
    }
    return level;
}

} // namespace

std::shared_ptr<TexturedMesh> WithCoarserLevels(const std::shared_ptr<TexturedMesh>& mesh, int finestCells)
{
    if (mesh->primitiveMode != GL_TRIANGLES || mesh->indexCount < 3 || !mesh->chunks.empty())
        return mesh;
    std::vector<Level> levels;
    size_t triangles = mesh->indexCount / 3;
    for (int cells = finestCells; cells >= 2; cells /= 2) {
        Level level = Cluster(*mesh, *mesh->bounds, cells);
        if (level.indices.empty() || level.indices.size() / 3 > triangles * 2 / 3)
            continue;
        triangles = level.indices.size() / 3;
        levels.push_back(std::move(level));
    }
    if (levels.empty())
        return mesh;

    size_t vertexTotal = mesh->vertexCount, indexTotal = mesh->indexCount;
    for (const Level& level : levels)
        vertexTotal += level.vertices.size(), indexTotal += level.indices.size();
    SharedArray<StructNormalTex3DVertex> vertices(new StructNormalTex3DVertex[vertexTotal]);
    SharedArray<uint32_t> indices(new uint32_t[indexTotal]);
    std::copy_n(mesh->vertices.get(), mesh->vertexCount, vertices.get());
    std::copy_n(mesh->indices.get(), mesh->indexCount, indices.get());
    uint32_t firstVertex = mesh->vertexCount, firstIndex = mesh->indexCount;
    std::vector<IndexedMesh::DetailLevel> detail;
    for (const Level& level : levels) {
        std::copy(level.vertices.begin(), level.vertices.end(), vertices.get() + firstVertex);
        for (size_t i = 0; i < level.indices.size(); ++i)
            indices[firstIndex + i] = firstVertex + level.indices[i];
        detail.push_back({firstIndex, uint32_t(level.indices.size()), level.error});
        firstVertex += uint32_t(level.vertices.size());
        firstIndex += uint32_t(level.indices.size());
    }
    auto coarser = std::make_shared<TexturedMesh>(unsigned(vertexTotal), mesh->faceCount, mesh->indexCount,
                                                  mesh->primitiveMode, indices, vertices);
    // The box stays the mesh's own: every level lies within it.
    coarser->bounds = mesh->bounds;
    coarser->coarserIndexCount = unsigned(indexTotal) - mesh->indexCount;
    coarser->detailLevels = std::move(detail);
    return coarser;
}

int DetailLevelFor(const IndexedMesh& mesh, float scale, float distance, float pixelsPerUnit, float pixels)
{
    int chosen = -1;
    for (size_t i = 0; i < mesh.detailLevels.size(); ++i)
        if (mesh.detailLevels[i].error * scale * pixelsPerUnit < pixels * distance)
            chosen = int(i);
    return chosen;
}
