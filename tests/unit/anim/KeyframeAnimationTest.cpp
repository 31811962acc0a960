/*
 * Moves objects and cameras along keyframe paths and compares the resulting matrices with the
 * keys, with curve points worked out by hand and with glm's look-at. A path is given its keys,
 * sorted, and then either activated and updated in time steps or placed at a time directly. Its
 * first and last keys only shape the curve, so the motion ends at the second-to-last key. The
 * tests that read log messages create the shared log ring first and destroy it at the end.
 */
#include "anim/KeyframeAnimation.h"
#include "core/Log.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Compares component by component, so a failure names the axis. The default tolerance suits small
// coordinates; near 3000 neighbouring floats are already about 0.00024 apart, so tests with large
// positions pass a wider one.
void ExpectNear(const glm::vec3& actual, const glm::vec3& expected, float tolerance = 1e-5f)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

bool Finite(const glm::mat4& m)
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            if (!std::isfinite(m[c][r]))
                return false;
    return true;
}

// The duck's swim at a height of 180: rows 0 and 9 only shape the ends.
const Keyframe DuckRows[] = {
    {{2669.8926f, 180.0f, -3695.1575f}, -99.0f}, {{2117.8545f, 180.0f, -3063.2068f}, 0.0f},
    {{1130.4935f, 180.0f, -2287.0674f}, 7.0f},   {{725.32043f, 180.0f, -1525.5925f}, 14.0f},
    {{819.81793f, 180.0f, -506.58078f}, 21.0f},  {{620.6007f, 180.0f, 1268.023f}, 28.0f},
    {{-3000.0f, 180.0f, -1500.0f}, 35.0f},       {{-2100.0f, 180.0f, -40.0f}, 42.0f},
    {{-1300.0f, 180.0f, 240.0f}, 49.0f},         {{500.0f, 180.0f, -350.0f}, 99.0f},
};

std::shared_ptr<KeyframeAnimation> DuckPath(std::shared_ptr<SceneObject> duck, bool reversed = false)
{
    auto path = std::make_shared<KeyframeAnimation>(std::move(duck));
    std::vector<Keyframe> rows(std::begin(DuckRows), std::end(DuckRows));
    // The same keys in falling order of time, so that sortKeyframes has real work to do.
    if (reversed)
        std::reverse(rows.begin(), rows.end());
    for (const Keyframe& row : rows)
        path->addKeyframe(row.position, row.time);
    // Sorting comes after the last key, since each addKeyframe marks the path as unsorted again.
    path->sortKeyframes();
    return path;
}

// Keys every 10 units along `travel`, one a second, from one before the origin to three after.
std::shared_ptr<KeyframeAnimation> StraightPath(std::shared_ptr<SceneObject> object, const glm::vec3& travel)
{
    auto path = std::make_shared<KeyframeAnimation>(std::move(object));
    // The five keys at −1 to 3 leave a motion from 0 to 2 seconds. Even spacing on a straight line
    // makes the speed constant, so 0.5 s is 5 units along the travel.
    for (int k = -1; k <= 3; ++k)
        path->addKeyframe(10.0f * float(k) * travel, float(k));
    path->sortKeyframes();
    return path;
}

std::vector<std::string> LoggedMessages()
{
    std::vector<std::string> messages;
    // The ring size is added so that the index is not negative before the modulo. In a full ring
    // of N entries with the newest at 2, this is 2 − N + 1 + N = 3, the slot after the newest,
    // which holds the oldest.
    const int oldest = LogNewestIndex() - LogCount() + 1 + LogRingSize;
    for (int i = 0; i < LogCount(); ++i)
        messages.push_back((*GetLogRing())[size_t((oldest + i) % LogRingSize)].message);
    return messages;
}

} // namespace

TEST(KeyframeAnimation, DuckPathLastsUntilItsSecondToLastKeyAndPassesThroughItsKeys)
{
    auto duck = std::make_shared<SceneObject>();
    auto path = DuckPath(duck);
    EXPECT_EQ(path->getDuration(), 49.0f);
    path->activate();
    // The times are steps, not moments: they add up to 0, 7, 14 and 35, the times of rows 1, 2, 3
    // and 6. On a key the other rows have no weight, so the positions can be compared exactly.
    const std::pair<float, int> steps[] = {{0.0f, 1}, {7.0f, 2}, {7.0f, 3}, {21.0f, 6}};
    for (const auto& [dt, row] : steps) {
        path->update(dt);
        EXPECT_EQ(position(duck->transform), DuckRows[row].position) << "at " << path->elapsed;
    }
}

TEST(KeyframeAnimation, CatmullRomWeightsAndPointHalfwayThroughASegment)
{
    struct Case {
        float t;
        glm::vec4 weights;
    };
    // The weights add up to 2, not 1; the curve point is half the weighted sum.
    for (const Case& c : {Case{0.0f, {0.0f, 2.0f, 0.0f, 0.0f}}, Case{0.5f, {-0.125f, 1.125f, 1.125f, -0.125f}},
                          Case{1.0f, {0.0f, 0.0f, 2.0f, 0.0f}}})
        EXPECT_EQ(CatmullRomWeights(c.t), c.weights) << "t = " << c.t;

    auto duck = std::make_shared<SceneObject>();
    auto path = DuckPath(duck);
    path->activate();
    path->update(3.5f); // halfway from the key at 0 to the key at 7
    // Half of the weights at t = 0.5: −0.125 / 2 = −0.0625 and 1.125 / 2 = 0.5625. The time is 3.5
    // / 7 of the way through the segment.
    const glm::vec3 expected = -0.0625f * DuckRows[0].position + 0.5625f * DuckRows[1].position +
                               0.5625f * DuckRows[2].position - 0.0625f * DuckRows[3].position;
    ExpectNear(position(duck->transform), expected, 4e-3f);
}

TEST(KeyframeAnimation, KeysAddedOutOfOrderAndSortedMoveAsIfAddedInOrder)
{
    auto inOrder = std::make_shared<SceneObject>();
    auto reversed = std::make_shared<SceneObject>();
    auto a = DuckPath(inOrder);
    auto b = DuckPath(reversed, true);
    a->activate();
    b->activate();
    // The steps reach 0, 3.5, 13.5, 33.75 and 49, so the comparison covers both ends as well as
    // points between keys.
    for (float dt : {0.0f, 3.5f, 10.0f, 20.25f, 15.25f}) {
        a->update(dt);
        b->update(dt);
        EXPECT_EQ(reversed->transform, inOrder->transform) << "at " << a->elapsed;
    }

    EXPECT_TRUE(b->keyframesSorted);
    // The new key is later than all the others, yet the flag still falls: adding does not look at
    // the order.
    b->addKeyframe({0.0f, 0.0f, 0.0f}, 200.0f);
    EXPECT_FALSE(b->keyframesSorted);

    KeyframeLookatCamera camera(std::make_shared<Camera>());
    EXPECT_FALSE(camera.keyframesSorted);
    camera.addKeyframe({}, {}, 1.0f);
    camera.sortKeyframes();
    EXPECT_TRUE(camera.keyframesSorted);
    camera.addKeyframe({}, {}, 0.0f);
    EXPECT_FALSE(camera.keyframesSorted);
}

TEST(KeyframeAnimation, ObjectHeadsAlongItsTravelWithItsUpAlongUp)
{
    const float c = std::cos(20.0f * DegreesToRadians), s = std::sin(20.0f * DegreesToRadians);
    struct Case {
        std::string name;
        glm::vec3 up, travel, column0, column2;
    };
    // The first column is the travel with its part along up removed, then normalised; the second
    // is up; the third is their cross product. For the tilted surface, Z − s·(0, c, s) = c·(0, −s,
    // c), which normalises to (0, −s, c), and crossing that with up gives −X.
    const Case cases[] = {
        {"along +Z", AxisY, AxisZ, AxisZ, -AxisX},
        {"along +X", AxisY, AxisX, AxisX, AxisZ},
        {"along +Z on a surface tilted towards the travel", {0.0f, c, s}, AxisZ, {0.0f, -s, c}, -AxisX},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto object = std::make_shared<SceneObject>();
        auto path = StraightPath(object, k.travel);
        // Set before the update, which is where the orientation is worked out.
        path->up = k.up;
        path->activate();
        path->update(0.5f);
        ExpectNear(path->direction, k.travel);
        const glm::mat4& m = object->transform;
        ExpectNear(glm::vec3(m[0]), k.column0);
        ExpectNear(glm::vec3(m[1]), k.up);
        ExpectNear(glm::vec3(m[2]), k.column2);
        EXPECT_EQ(glm::vec4(m[0][3], m[1][3], m[2][3], m[3][3]), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
    }
}

TEST(KeyframeAnimation, HeightOffsetRaisesThePlacedPointOnly)
{
    auto object = std::make_shared<SceneObject>();
    object->scale = {2.0f, 2.0f, 2.0f};
    auto path = StraightPath(object, AxisX);
    path->activate();
    // Each step adds 0.5 s, so the curve is at x = 5, 10 and 15 while the object is 3 above it, 2
    // below it and 7.5 above it. lastPosition stays on the curve, without the offset.
    for (float offset : {3.0f, -2.0f, 7.5f}) {
        path->heightOffset = offset;
        path->update(0.5f);
        const glm::vec3 curve = 10.0f * path->elapsed * AxisX;
        ExpectNear(position(object->transform), curve + glm::vec3(0.0f, offset, 0.0f), 1e-4f);
        ExpectNear(path->lastPosition, curve, 1e-4f);
        ExpectNear(path->direction, AxisX); // the changing offset does not tilt the heading
    }
    EXPECT_EQ(object->scale, glm::vec3(2.0f));
}

TEST(KeyframeAnimation, PathsEndOnTheirLastCurvePoint)
{
    CreateLogRing();
    auto duck = std::make_shared<SceneObject>();
    auto duckPath = DuckPath(duck);
    auto camera = std::make_shared<Camera>();
    auto flight = std::make_shared<KeyframeLookatCamera>(camera);
    // The doubled key at time 0 supplies the point that shapes the start. The flight ends at key 4
    // with time 7; the key at 9 only shapes the end.
    const LookatKeyframe keys[] = {{{0, 10, 40}, {0, 0, 0}, 0.0f},   {{0, 10, 40}, {0, 0, 0}, 0.0f},
                                   {{20, 10, 30}, {0, 0, 0}, 2.0f},  {{40, 15, 10}, {0, 0, 0}, 5.0f},
                                   {{30, 20, -20}, {5, 0, 0}, 7.0f}, {{30, 20, -20}, {0, 0, 0}, 9.0f}};
    for (const LookatKeyframe& key : keys)
        flight->addKeyframe(key.eye, key.target, key.time);
    flight->sortKeyframes();
    TimeLine timeline;
    // The second argument is the start time: the duck runs from 11 to 11 + 49 = 60, the flight
    // from 17 to 17 + 7 = 24.
    timeline.addItem(duckPath, 11.0f);
    timeline.addItem(flight, 17.0f);
    for (int second = 1; second <= 60; ++second)
        timeline.advance(1.0f);
    ASSERT_EQ(timeline.active.size(), 1u); // the flight ended after 24 s, the duck's last step was at 60
    const glm::vec3 end = DuckRows[8].position;
    EXPECT_EQ(position(duck->transform), end);
    ExpectNear(position(camera->transform), keys[4].eye, 1e-4f);
    const float distance = glm::length(keys[4].eye - keys[4].target);
    // In view space the camera looks along −Z, so the target must lie straight ahead at its full
    // distance: the offset (25, 20, −20) has length √1425, about 37.7.
    ExpectNear(glm::vec3(camera->viewMatrix * glm::vec4(keys[4].target, 1.0f)), {0.0f, 0.0f, -distance}, 1e-3f);

    // At 60 the duck was exactly on its end and still active; it takes a step beyond that to take
    // it off the timeline.
    timeline.advance(1.0f);
    EXPECT_TRUE(timeline.active.empty());
    EXPECT_EQ(position(duck->transform), end); // ending leaves it where the last step put it
    const std::vector<std::string> expected = {"KeyframeAnimation activated", "KeyframeCamera activated",
                                               "KeyframeCamera deactivated", "KeyframeAnimation deactivated"};
    EXPECT_EQ(LoggedMessages(), expected);
    DestroyLogRing();
}

TEST(KeyframeAnimation, ThePoseIsAFunctionOfTheTimeHoweverItWasReached)
{
    // Stepped there a frame at a time, or placed there at once, or stepped back: the same pose.
    auto stepped = std::make_shared<SceneObject>(), placed = std::make_shared<SceneObject>();
    auto steppedPath = DuckPath(stepped), placedPath = DuckPath(placed);
    steppedPath->activate();
    for (int frame = 0; frame < 240; ++frame)
        steppedPath->update(0.125f); // exact steps: the sum is 30 to the bit
    placedPath->placeAt(30.0f);
    EXPECT_EQ(stepped->transform, placed->transform);
    // Going past the wanted time and back would show up any state carried over from the previous
    // pose.
    placedPath->placeAt(45.0f);
    placedPath->placeAt(30.0f);
    EXPECT_EQ(stepped->transform, placed->transform);

    // Already on the first key, the duck faces along the curve: there is a heading before any step.
    auto duck = std::make_shared<SceneObject>();
    auto path = DuckPath(duck);
    path->placeAt(0.0f);
    // On a key, a Catmull-Rom curve runs parallel to the line between the two neighbouring keys,
    // here rows 0 and 2.
    const glm::vec3 tangent = glm::normalize(DuckRows[2].position - DuckRows[0].position);
    ExpectNear(glm::vec3(duck->transform[0]), tangent);
    EXPECT_TRUE(Finite(duck->transform));
}

TEST(KeyframeAnimation, WhereTheCurveStandsStillTheOrientationIsKept)
{
    auto duck = std::make_shared<SceneObject>();
    const glm::mat4 resting = rotate(glm::mat4(1.0f), 30.0f, AxisY);
    duck->transform = resting;
    // Four keys at one point: no tangent anywhere.
    auto still = std::make_shared<KeyframeAnimation>(duck);
    for (int k = 0; k < 4; ++k)
        still->addKeyframe(glm::vec3(5.0f), float(k));
    still->sortKeyframes();
    still->placeAt(1.5f);
    // Only the three orientation columns must stay the same; the fourth is the position, which
    // does move to the key.
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(duck->transform[c], resting[c]) << "column " << c;
    ExpectNear(position(duck->transform), glm::vec3(5.0f));

    // Too few keys for a curve: the object stays.
    const glm::mat4 before = duck->transform;
    auto shortPath = std::make_shared<KeyframeAnimation>(duck);
    // Three keys are one too few for a segment. The duration is still the time of the
    // second-to-last key, 1, but updating leaves the matrix alone.
    for (int k = 0; k < 3; ++k)
        shortPath->addKeyframe(glm::vec3(float(k)), float(k));
    shortPath->sortKeyframes();
    EXPECT_EQ(shortPath->getDuration(), 1.0f);
    shortPath->activate();
    shortPath->update(0.5f);
    EXPECT_EQ(duck->transform, before);
}

TEST(KeyframeLookatCamera, LooksFromTheEyeTowardsTheTarget)
{
    auto camera = std::make_shared<Camera>();
    // Values other than the defaults, so that the checks at the end of the flight would notice if
    // it reset them.
    camera->scale = {2.0f, 2.0f, 2.0f};
    camera->pitch = 12.0f;
    KeyframeLookatCamera flight(camera);
    // All four keys share one pose, so the eye is exactly at (0, 0, 5) at any time on the path.
    for (float time : {0.0f, 0.0f, 1.0f, 2.0f})
        flight.addKeyframe({0.0f, 0.0f, 5.0f}, {0.0f, 0.0f, 0.0f}, time);
    flight.sortKeyframes();
    flight.activate();
    flight.update(0.5f);
    // The eye maps to the view's origin and the target to 5 units along −Z, which fixes both the
    // place and the direction of the view.
    ExpectNear(glm::vec3(flight.viewMatrix * glm::vec4(0.0f, 0.0f, 5.0f, 1.0f)), {0.0f, 0.0f, 0.0f});
    ExpectNear(glm::vec3(flight.viewMatrix * glm::vec4(0.0f, 0.0f, 0.0f, 1.0f)), {0.0f, 0.0f, -5.0f});
    EXPECT_EQ(camera->viewMatrix, flight.viewMatrix);
    EXPECT_EQ(camera->transform, inverse(flight.viewMatrix));
    ExpectNear(position(camera->transform), {0.0f, 0.0f, 5.0f});
    EXPECT_EQ(camera->scale, glm::vec3(2.0f));
    EXPECT_EQ(camera->pitch, 12.0f);

    // The show's first pose: the classic look-at, with the camera's −Z along the view.
    const glm::vec3 eye(1930.0f, 380.0f, -1370.0f), view(-0.5986143f, 0.086287394f, -0.7963764f);
    const glm::mat4 p0 = LookAtView(eye, eye + view);
    const glm::mat4 reference = glm::lookAt(eye, eye + view, AxisY);
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(p0[c][r], reference[c][r], 1e-3f) << "column " << c << " row " << r;
    // The third column of the camera's matrix points backwards, hence the minus sign.
    ExpectNear(-glm::vec3(inverse(p0)[2]), view, 1e-3f);
    ExpectNear(position(inverse(p0)), eye, 1e-2f);
}

TEST(KeyframeLookatCamera, VerticalViewKeepsThePreviousOrientation)
{
    auto camera = std::make_shared<Camera>();
    KeyframeLookatCamera flight(camera);
    flight.addKeyframe({0.0f, 10.0f, 10.0f}, {0.0f, 0.0f, 0.0f}, 0.0f);
    flight.addKeyframe({0.0f, 10.0f, 10.0f}, {0.0f, 0.0f, 0.0f}, 0.0f);
    flight.addKeyframe({0.0f, 10.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 1.0f); // straight down
    flight.addKeyframe({0.0f, 10.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 2.0f);
    flight.sortKeyframes();
    flight.activate();
    // A slanted view halfway through the first segment gives the camera a valid pose to hold on
    // to.
    flight.update(0.5f);
    const glm::mat4 placed = camera->transform, view = camera->viewMatrix;
    // This lands on the key at time 1, where the view is parallel to the up axis. Their cross
    // product is zero and normalising it would give NaN, so the whole previous pose is kept,
    // position included.
    flight.update(0.5f);
    EXPECT_TRUE(Finite(camera->transform));
    EXPECT_EQ(camera->transform, placed);
    EXPECT_EQ(camera->viewMatrix, view);
    EXPECT_EQ(flight.viewMatrix, view);
}

TEST(KeyframePaths, APathTooShortToMoveIsReportedByNameWhenBuilt)
{
    CreateLogRing();
    testing::internal::CaptureStderr();
    // Zero to three keys must be reported, four are enough, so both sides of the limit are
    // covered.
    for (size_t keys = 0; keys <= 4; ++keys) {
        SCOPED_TRACE(testing::Message() << keys << " keys");
        KeyframeAnimation swim(std::make_shared<SceneObject>(), "the swim");
        KeyframeLookatCamera flight(std::make_shared<Camera>(), "the flight");
        for (size_t k = 0; k < keys; ++k) {
            swim.addKeyframe(glm::vec3(float(k)), float(k));
            flight.addKeyframe(glm::vec3(float(k)), glm::vec3(float(k), 0.0f, 1.0f), float(k));
        }
        // Taken after the keys are added, because it is sorting that reports a short path.
        const int before = LogCount();
        swim.sortKeyframes();
        flight.sortKeyframes();
        if (keys == 4) {
            EXPECT_EQ(LogCount(), before);
            continue;
        }
        const std::vector<std::string> messages = LoggedMessages();
        // Needed before the second-to-last message is indexed. The swim is sorted first, so its
        // message comes before the flight's.
        ASSERT_GE(messages.size(), 2u);
        const std::string tail = " has " + std::to_string(keys) +
                                 " keyframes but needs at least 4 (the first and the last only shape its ends); it "
                                 "will not move";
        EXPECT_EQ(messages[messages.size() - 2], "Keyframe path 'the swim'" + tail);
        EXPECT_EQ(messages.back(), "Keyframe path 'the flight'" + tail);
        EXPECT_EQ((*GetLogRing())[size_t(LogNewestIndex())].level, LogLevel::Error);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ERROR: Keyframe path 'the swim' has 3 keyframes"), std::string::npos) << err;
    DestroyLogRing();
}
