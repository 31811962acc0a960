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
    const auto quad = Sphere(1, 1, 1.0f); // two triangles: none can go
    EXPECT_EQ(WithCoarserLevels(quad), quad);
    const auto strip = Sphere(10, 10, 1.0f);
    strip->primitiveMode = GL_TRIANGLE_STRIP;
    EXPECT_EQ(WithCoarserLevels(strip), strip);
}
