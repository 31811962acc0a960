// Coarser levels of a mesh: fewer triangles each, within the mesh's box, their error growing, and
// the level chosen by how large the error would show.
#include "gpu/MeshDetail.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A sphere of `rings` × `segments` quads, as a model's mesh comes: each vertex with its normal.
std::shared_ptr<TexturedMesh> Sphere(int rings, int segments, float radius)
{
    const int columns = segments + 1, count = (rings + 1) * columns;
    SharedArray<StructNormalTex3DVertex> vertices(new StructNormalTex3DVertex[size_t(count)]);
    for (int r = 0; r <= rings; ++r)
        for (int s = 0; s <= segments; ++s) {
            const float theta = 3.14159265f * float(r) / float(rings), phi = 6.2831853f * float(s) / float(segments);
            const glm::vec3 n(std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi));
            vertices[size_t(r * columns + s)] = {n * radius, n, {float(s) / float(segments), float(r) / float(rings)}};
        }
    const int indexCount = rings * segments * 6;
    SharedArray<uint32_t> indices(new uint32_t[size_t(indexCount)]);
    int i = 0;
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            const uint32_t a = uint32_t(r * columns + s), b = a + 1, c = a + uint32_t(columns), d = c + 1;
            for (uint32_t v : {a, c, b, b, c, d})
                indices[size_t(i++)] = v;
        }
    return std::make_shared<TexturedMesh>(unsigned(count), unsigned(indexCount / 3), unsigned(indexCount), GL_TRIANGLES,
                                          indices, vertices);
}

} // namespace

TEST(MeshDetail, EachLevelHasFewerTrianglesWithinTheBoxAndAGrowingError)
{
    const auto sphere = Sphere(40, 80, 100.0f);
    const auto mesh = WithCoarserLevels(sphere);
    ASSERT_GE(mesh->detailLevels.size(), 2u);
    EXPECT_EQ(mesh->indexCount, sphere->indexCount);
    EXPECT_EQ(mesh->coarserIndexCount + mesh->indexCount,
              mesh->detailLevels.back().firstIndex + mesh->detailLevels.back().indexCount);
    uint32_t triangles = mesh->indexCount / 3;
    float error = 0.0f;
    for (const IndexedMesh::DetailLevel& level : mesh->detailLevels) {
        EXPECT_LE(level.indexCount / 3, triangles * 2 / 3);
        EXPECT_GT(level.error, error);
        EXPECT_LT(level.error, 0.2f * 100.0f);
        triangles = level.indexCount / 3, error = level.error;
        for (uint32_t i = level.firstIndex; i < level.firstIndex + level.indexCount; ++i) {
            ASSERT_LT(mesh->indices[i], mesh->vertexCount);
            const glm::vec3 p = mesh->vertices[mesh->indices[i]].position;
            EXPECT_LE(glm::length(p), 100.001f);
        }
    }
    // The whole mesh is as it was.
    for (uint32_t i = 0; i < sphere->indexCount; ++i)
        ASSERT_EQ(mesh->indices[i], sphere->indices[i]);
}

// Where a texture's seam runs (the same place with coordinates far apart), the coarser levels keep a
// vertex for each side: no triangle spans more of the texture than the mesh's own do.
TEST(MeshDetail, CoarserLevelsKeepTheTexturesSeams)
{
    const auto sphere = Sphere(40, 80, 100.0f); // its seam: u = 0 and u = 1 at the same places
    const auto mesh = WithCoarserLevels(sphere);
    ASSERT_FALSE(mesh->detailLevels.empty());
    for (const IndexedMesh::DetailLevel& level : mesh->detailLevels)
        for (uint32_t t = level.firstIndex; t < level.firstIndex + level.indexCount; t += 3) {
            float lowest = 2.0f, highest = -1.0f;
            for (uint32_t k = 0; k < 3; ++k) {
                const float u = mesh->vertices[mesh->indices[t + k]].texCoord.x;
                lowest = std::min(lowest, u), highest = std::max(highest, u);
            }
            ASSERT_LT(highest - lowest, 0.5f) << "a triangle across the seam";
        }
}

TEST(MeshDetail, TheLevelFollowsHowLargeItsErrorShows)
{
    const auto mesh = WithCoarserLevels(Sphere(40, 80, 100.0f));
    ASSERT_FALSE(mesh->detailLevels.empty());
    const float first = mesh->detailLevels.front().error;
    // Just nearer than where the first level's error is half a pixel: whole; just beyond: that level.
    const float focal = 700.0f, at = first * focal / 0.5f;
    EXPECT_EQ(DetailLevelFor(*mesh, 1.0f, at * 0.99f, focal, 0.5f), -1);
    EXPECT_EQ(DetailLevelFor(*mesh, 1.0f, at * 1.01f, focal, 0.5f), 0);
    EXPECT_EQ(DetailLevelFor(*mesh, 2.0f, at * 1.01f, focal, 0.5f), -1) << "a larger copy needs more distance";
    EXPECT_EQ(DetailLevelFor(*mesh, 1.0f, 1e9f, focal, 0.5f), int(mesh->detailLevels.size()) - 1);
}

TEST(MeshDetail, MeshesItCannotSimplifyStayAsTheyAre)
{
    SharedArray<StructNormalTex3DVertex> corners(new StructNormalTex3DVertex[4]{
        {{0, 0, 0}, {0, 1, 0}, {0, 0}}, {{1, 0, 0}, {0, 1, 0}, {1, 0}}, {{0, 0, 1}, {0, 1, 0}, {0, 1}}, {{1, 0, 1}, {0, 1, 0}, {1, 1}}});
    SharedArray<uint32_t> twoTriangles(new uint32_t[6]{0, 2, 1, 1, 2, 3});
    const auto quad = std::make_shared<TexturedMesh>(4u, 2u, 6u, GL_TRIANGLES, twoTriangles, corners);
    EXPECT_EQ(WithCoarserLevels(quad), quad) << "a quad keeps its two triangles at every grid";
    const auto strip = Sphere(10, 10, 1.0f);
    strip->primitiveMode = GL_TRIANGLE_STRIP;
    EXPECT_EQ(WithCoarserLevels(strip), strip);
}
