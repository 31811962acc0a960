#include "ScenePopulation.h"
#include "ShowFixture.h"

#include <algorithm>
#include <cmath>

TEST(Population, RandomAndQuasiRandomSources)
{
    // The POSIX lrand48 generator: seed 1234 starts at 1234 · 65536 + 0x330E.
    uint64_t state = 1234ull * 65536ull + 0x330Eull;
    EXPECT_EQ(state, 80884494ull);
    state = (25214903917ull * state + 11ull) & ((1ull << 48) - 1);
    RandomSource random(1234);
    EXPECT_EQ(uint64_t(random.engine()), state >> 17);
    RandomSource again(1234);
    EXPECT_FLOAT_EQ(again.next(), float(double(state >> 17) / 2147483648.0));

    const struct {
        unsigned n, base;
        float expected;
    } halton[] = {{0, 5, 0.0f}, {1, 5, 0.2f}, {1, 3, 1.0f / 3.0f}, {1, 2, 0.5f}, {2, 2, 0.25f}, {7, 2, 0.875f},
                  {10, 3, 1.0f / 3.0f + 1.0f / 27.0f}};
    for (const auto& h : halton)
        EXPECT_FLOAT_EQ(Halton(h.n, h.base), h.expected) << h.n << " in base " << h.base;
}

TEST_F(ShowTest, PopulationFollowsItsRules)
{
    open();

    // Trees stand on dry ground, never in the rectangle kept free, and their batches hold them all.
    for (const DrawableList* trees : {&app->scene->treesA, &app->scene->treesB})
        for (const auto& tree : *trees) {
            const glm::vec3 p = position(std::static_pointer_cast<MeshDrawable>(tree)->transform);
            EXPECT_FALSE(p.x < -1900.0f && p.z > 200.0f) << p.x << ", " << p.z;
            EXPECT_GT(app->scene->terrain->heightAt(p.x, p.z), app->scene->terrain->waterHeight + 20.0f);
            EXPECT_FLOAT_EQ(p.y, app->scene->terrain->heightAt(p.x, p.z) - 5.0f);
        }
    ASSERT_GT(app->scene->treesA.size(), 100u);
    ASSERT_GT(app->scene->treesB.size(), 100u);
    const auto& palmA = *std::static_pointer_cast<MeshDrawable>(app->scene->treesA[0]);
    const auto& palmB = *std::static_pointer_cast<MeshDrawable>(app->scene->treesB[0]);
    EXPECT_EQ(app->scene->combinedTreesA->meshes[0]->vertexCount, palmA.meshes[0]->vertexCount * app->scene->treesA.size());
    EXPECT_EQ(app->scene->combinedTreesA->meshes[1]->vertexCount, palmB.meshes[1]->vertexCount * app->scene->treesB.size());

    // The ring: ten figures around (−2500, 1200), the first at 2π/10 and turned by −36° more than
    // the template's 90°.
    const auto& first = *std::static_pointer_cast<MeshDrawable>(app->scene->models[app->scene->models.size() - 11]);
    const float a = 0.6283185482025146f;
    const glm::vec3 at = position(first.transform);
    EXPECT_NEAR(at.x, std::cos(a) * 300.0f - 2500.0f, 1e-3f);
    EXPECT_NEAR(at.z, std::sin(a) * 300.0f + 1200.0f, 1e-3f);
    EXPECT_NEAR(at.y, app->scene->terrain->heightAt(at.x, at.z) + 40.0f, 1e-3f);
    const float turn = glm::radians(90.0f - 36.0f);
    EXPECT_NEAR(first.transform[0].x, std::cos(turn), 1e-5f);
    EXPECT_NEAR(first.transform[0].z, -std::sin(turn), 1e-5f);
    EXPECT_EQ(first.scale, glm::vec3(0.5f));

    // Every attempt takes five draws, placed or not: a narrower band places a subset of the
    // same copies, at the same places, and the same call twice gives the same copies.
    const auto rock = std::static_pointer_cast<MeshDrawable>(app->scene->rocks[0]);
    auto positions = [&](float low, float high) {
        DrawableList list;
        app->scene->scatterModels(200, 0, 0, 7000, 7000, low, high, 0.02f, 0.09f, -10, list, true, 9, rock);
        std::vector<glm::vec3> placed;
        for (const auto& copy : list)
            placed.push_back(position(std::static_pointer_cast<MeshDrawable>(copy)->transform));
        return placed;
    };
    const auto everywhere = positions(-1e9f, 1e9f);
    ASSERT_EQ(everywhere.size(), 200u);
    const auto onLand = positions(210.0f, 1e9f);
    EXPECT_EQ(positions(210.0f, 1e9f), onLand);
    ASSERT_FALSE(onLand.empty());
    for (const glm::vec3& p : onLand)
        EXPECT_NE(std::find_if(everywhere.begin(), everywhere.end(),
                               [&](const glm::vec3& q) { return q.x == p.x && q.z == p.z; }),
                  everywhere.end());
    EXPECT_TRUE(positions(5000.0f, 6000.0f).empty());
}
