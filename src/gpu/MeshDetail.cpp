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

Level Cluster(const TexturedMesh& mesh, const BoundingBox& box, int cells)
{
    const glm::vec3 extent = box.max - box.min;
    const float cell = std::max({extent.x, extent.y, extent.z}) / float(cells);
    std::map<std::tuple<int, int, int, int>, uint32_t> clusterOf;
    std::vector<uint32_t> cluster(mesh.vertexCount);
    struct Sum {
        glm::vec3 position{0.0f}, normal{0.0f};
        glm::vec2 texCoord{0.0f};
        int count = 0;
    };
    std::vector<Sum> sums;
    for (unsigned i = 0; i < mesh.vertexCount; ++i) {
        const StructNormalTex3DVertex& v = mesh.vertices[i];
        const glm::ivec3 c = glm::min(glm::ivec3((v.position - box.min) / cell), glm::ivec3(cells - 1));
        const auto key = std::make_tuple(c.x, c.y, c.z, FacingOf(v.normal));
        const auto [at, added] = clusterOf.try_emplace(key, uint32_t(sums.size()));
        if (added)
            sums.emplace_back();
        cluster[i] = at->second;
        Sum& s = sums[at->second];
        s.position += v.position, s.normal += v.normal, s.texCoord += v.texCoord, ++s.count;
    }
    Level level;
    for (const Sum& s : sums) {
        const glm::vec3 n = glm::length2(s.normal) > 0.0f ? glm::normalize(s.normal) : glm::vec3(0.0f, 1.0f, 0.0f);
        level.vertices.push_back({s.position / float(s.count), n, s.texCoord / float(s.count)});
    }
    // How far the vertices moved across the surface where they were, along their own normals: the
    // root of the mean square, as a pixel's colour averages what it covers.
    double squares = 0.0;
    for (unsigned i = 0; i < mesh.vertexCount; ++i) {
        const StructNormalTex3DVertex& v = mesh.vertices[i];
        const float off = glm::dot(level.vertices[cluster[i]].position - v.position, glm::normalize(v.normal));
        squares += double(off) * double(off);
    }
    level.error = float(std::sqrt(squares / double(mesh.vertexCount)));
    std::set<std::array<uint32_t, 3>> kept;
    for (unsigned t = 0; t + 2 < mesh.indexCount; t += 3) {
        const uint32_t a = cluster[mesh.indices[t]], b = cluster[mesh.indices[t + 1]], c = cluster[mesh.indices[t + 2]];
        if (a == b || b == c || a == c)
            continue;
        // The same triangle twice (from two collapsed ones) once, in its first winding.
        std::array<uint32_t, 3> sorted{a, b, c};
        std::sort(sorted.begin(), sorted.end());
        if (!kept.insert(sorted).second)
            continue;
        level.indices.insert(level.indices.end(), {a, b, c});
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
