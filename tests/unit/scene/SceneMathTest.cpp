/*
 * Pins down the conventions shared by the matrix helpers, scene objects, camera, frustum, light
 * and bounding box, using values worked out by hand. GLM matrices are indexed column first, so
 * m[3] holds the translation and m[0] to m[2] the axes. Results that pass through trigonometry or
 * an inverse are compared within a tolerance.
 */
#include "core/BoundingBox.h"
#include "scene/Camera.h"
#include "scene/Light.h"
#include "scene/SceneObject.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

void ExpectNear(const glm::vec3& actual, const glm::vec3& expected, float tolerance = 1e-5f)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

// Use w = 1 for a point and w = 0 for a direction, which a translation must not move. There is no
// division by w, so this suits affine matrices, not projections.
glm::vec3 Apply(const glm::mat4& m, const glm::vec3& p, float w = 1.0f) { return glm::vec3(m * glm::vec4(p, w)); }

} // namespace

TEST(SceneMath, RotateIsDegreesRightHandedAndPostMultiplied)
{
    ExpectNear(Apply(rotate(glm::mat4(1.0f), 90.0f, AxisY), AxisX), {0.0f, 0.0f, -1.0f});
    // An axis of length 3 gives the same turn, so the axis need not be normalised by the caller.
    ExpectNear(Apply(rotate(glm::mat4(1.0f), 90.0f, {0.0f, 3.0f, 0.0f}), AxisX), {0.0f, 0.0f, -1.0f});
    // translate then rotate: the rotation acts first on the point.
    const glm::mat4 m = rotate(translate(glm::mat4(1.0f), {5.0f, 0.0f, 0.0f}), 90.0f, AxisZ);
    // X turns to (0, 1, 0) and is then moved by 5. The opposite order would give (0, 6, 0).
    ExpectNear(Apply(m, AxisX), {5.0f, 1.0f, 0.0f});
}

TEST(SceneMath, RotateInPlaceKeepsPositionAndTurnsAboutWorldVertical)
{
    SceneObject object;
    object.transform = rotate(translate(glm::mat4(1.0f), {10.0f, 0.0f, 0.0f}), 30.0f, AxisX); // tilted
    const glm::vec3 before = Apply(object.transform, AxisY, 0.0f);
    rotateInPlace(object, 90.0f);
    ExpectNear(position(object.transform), {10.0f, 0.0f, 0.0f});
    // This tells the two kinds of yaw apart: a turn about the tilted local Y would give about (0,
    // 0.5, −0.87).
    ExpectNear(Apply(object.transform, AxisX, 0.0f), {0.0f, 0.0f, -1.0f});
    // The tilted local Y keeps its height: a yaw about the world vertical.
    EXPECT_NEAR(Apply(object.transform, AxisY, 0.0f).y, before.y, 1e-5f);
}

TEST(SceneMath, ModelMatrixScalesColumnsAndKeepsTranslation)
{
    SceneObject object;
    EXPECT_EQ(object.getModelMatrix(), glm::mat4(1.0f));
    object.transform = translate(glm::mat4(1.0f), {1.0f, 2.0f, 3.0f});
    object.scale = {2.0f, 1.0f, 1.0f};
    const glm::mat4 m = object.getModelMatrix();
    EXPECT_EQ(m[0], glm::vec4(2.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ(m[1], glm::vec4(0.0f, 1.0f, 0.0f, 0.0f));
    // The scale acts before the translation; the other way round, x would be 2 here.
    EXPECT_EQ(m[3], glm::vec4(1.0f, 2.0f, 3.0f, 1.0f));
}

TEST(SceneMath, CameraViewIsTheInverseOfItsPlacement)
{
    Camera camera;
    camera.transform = translate(glm::mat4(1.0f), {0.0f, 10.0f, 0.0f});
    camera.updateViewMatrix();
    ExpectNear(position(camera.viewMatrix), {0.0f, -10.0f, 0.0f});
    // The camera looks along its own negative Z, hence the minus sign on the third column.
    ExpectNear(-glm::vec3(camera.transform[2]), {0.0f, 0.0f, -1.0f});

    camera.transform = rotate(camera.transform, 45.0f, AxisY);
    camera.scale = {2.0f, 2.0f, 2.0f};
    camera.updateViewMatrix();
    // The product is the identity only if both matrices treat the scale alike; a view that left it
    // out would put 2 on the diagonal.
    const glm::mat4 roundTrip = camera.viewMatrix * camera.getModelMatrix();
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(roundTrip[c][r], c == r ? 1.0f : 0.0f, 1e-5f);
}

TEST(SceneMath, FrustumCornersFollowTheClipCubeOrder)
{
    Frustum frustum;
    frustum.update(glm::mat4(1.0f));
    // The bits of the index choose the sides: bit 0 is x, bit 1 is y, bit 2 is z. Corner 5 (binary
    // 101) is (1, −1, 1).
    const glm::vec3 expected[8] = {{-1, -1, -1}, {1, -1, -1}, {-1, 1, -1}, {1, 1, -1},
                                   {-1, -1, 1},  {1, -1, 1},  {-1, 1, 1},  {1, 1, 1}};
    for (int i = 0; i < 8; ++i)
        ExpectNear(frustum.corners[size_t(i)], expected[i]);

    // A real view volume: near corners at distance 1, far corners at 100, centred on the view axis.
    const glm::mat4 p = perspectiveProjection(1.0f, 90.0f, 1.0f, 100.0f);
    // update() takes the inverse projection, leading from the clip cube back to view space. At 90°
    // the half-size equals the distance, so the far corner is at 100 on both axes, and the centre
    // lies at −(1 + 100) / 2 = −50.5.
    frustum.update(inverse(p));
    ExpectNear(frustum.corners[0], {-1.0f, -1.0f, -1.0f}, 1e-4f);
    ExpectNear(frustum.corners[7], {100.0f, 100.0f, -100.0f}, 1e-2f);
    ExpectNear(frustum.center(), {0.0f, 0.0f, -50.5f}, 1e-2f);
}

TEST(SceneMath, PerspectiveProjectionElements)
{
    const glm::mat4 p = perspectiveProjection(1.0f, 60.0f, 1.0f, 100.0f);
    // The y scale is 1 / tan(60° / 2) = √3; the x scale is that divided by the aspect ratio, the
    // first argument.
    EXPECT_NEAR(p[1][1], std::sqrt(3.0f), 1e-5f);
    EXPECT_NEAR(p[0][0], std::sqrt(3.0f), 1e-5f);
    // With near 1 and far 100 these are −(100 + 1) / (100 − 1) and −2 · 100 · 1 / (100 − 1).
    EXPECT_NEAR(p[2][2], -101.0f / 99.0f, 1e-6f);
    EXPECT_NEAR(p[3][2], -200.0f / 99.0f, 1e-5f);
    EXPECT_EQ(p[2][3], -1.0f);
    EXPECT_EQ(p[3][3], 0.0f);
    EXPECT_NEAR(perspectiveProjection(2.0f, 60.0f, 1.0f, 100.0f)[0][0], std::sqrt(3.0f) / 2.0f, 1e-5f);
}

TEST(SceneMath, LightNormalisesItsDirectionAndKeepsOneCamera)
{
    ParallelLightSource light({0.1f, 0.1f, 0.1f}, {1.0f, 1.0f, 1.0f}, {0.5f, 0.5f, 0.5f}, {2.0f, 0.0f, 0.0f});
    EXPECT_EQ(light.direction, glm::vec3(1.0f, 0.0f, 0.0f));
    // Both calls must return the same camera, so that what one caller sets on it is seen by the
    // next.
    EXPECT_EQ(light.getCamera(), light.getCamera());
    EXPECT_EQ(light.getCamera()->viewMatrix, glm::mat4(1.0f));
}

TEST(SceneMath, BoundingBoxIncludesFinitePointsOnly)
{
    BoundingBox box;
    EXPECT_TRUE(box.empty());
    // One infinite coordinate discards the whole point, including its finite ones.
    box.include({INFINITY, 0.0f, 0.0f});
    EXPECT_TRUE(box.empty());
    for (const glm::vec3& p : {glm::vec3(1, 2, 3), glm::vec3(-1, 5, 0), glm::vec3(0, 0, 10)})
        box.include(p);
    // Each component is taken separately: x comes from the second point, y from the third.
    EXPECT_EQ(box.min, glm::vec3(-1, 0, 0));
    EXPECT_EQ(box.max, glm::vec3(1, 5, 10));
    box.include({0.0f, -INFINITY, 0.0f});
    EXPECT_EQ(box.min, glm::vec3(-1, 0, 0));
    EXPECT_EQ(box.corner(0), box.min);
    // Set bits pick the maximum: 5 is binary 101, so x and z come from max and y from min.
    EXPECT_EQ(box.corner(5), glm::vec3(1, 0, 10));
    EXPECT_EQ(box.corner(7), box.max);
}
