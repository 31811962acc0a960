/*
 * Plays the show's script inside the running demo and checks what reaches the camera, the light,
 * the sound and the picture at chosen times. A test opens the show, jumps the timeline to a time
 * and runs one frame of zero length, so that the values read next belong to that time. The last
 * test makes no jumps: it compares the items and path keys built from the script with tables
 * written out here, to the last bit. Order matters within a test, since music start counts depend
 * on the jumps made before.
 */
#include "ShowFixture.h"
#include "ShowEvents.h"

#include <algorithm>
#include <tuple>

namespace {

// Compares the pointers, so it asks for this very item and not for one with equal times.
bool IsActive(const TimeLine& timeline, const std::shared_ptr<TimeLineItem>& item)
{
    return std::find(timeline.active.begin(), timeline.active.end(), item) != timeline.active.end();
}

} // namespace

TEST_F(ShowTest, ScheduleDrivesTheRampsFlagsEventsAndPaths)
{
    open();
    TimeLine& timeline = app->script->timeline;
    // Jumps as the viewer's keys do: the frame's own step follows at once and ends what ran out.
    auto seek = [&](float t) {
        timeline.SetTime(t);
        run(1, 0.0);
    };

    // One second into the two-second ramps that start at 11 gives (12 - 11) / 2 = 0.5. The ramps
    // from 1 to 5 and from 7 to 11 are over and hold 1. The duck's path has run since 11, the
    // camera's waits for 17, and the quacks were let go at 5.
    seek(12.0f);
    EXPECT_NEAR(app->script->introFadeOut->value, 0.5f, 1e-5f);
    EXPECT_NEAR(app->script->introWavyness->value, 0.5f, 1e-5f);
    EXPECT_EQ(app->script->introBlend->value, 1.0f);
    EXPECT_EQ(app->script->introFadeIn->value, 1.0f);
    EXPECT_TRUE(IsActive(timeline, app->script->duckPath));
    EXPECT_FALSE(IsActive(timeline, app->script->cameraPath));
    EXPECT_FALSE(app->soundtrack.quacksPaused());

    // Passes the first track's start at 18 once. The sunrise runs from 19 for 5 s, so it stands at
    // 1 / 5 = 0.2.
    seek(20.0f);
    EXPECT_EQ(app->soundtrack.musicStartCount(), 1);
    EXPECT_EQ(app->soundtrack.currentMusicTrack(), 1);
    EXPECT_NEAR(app->script->sunRise->value, 0.2f, 1e-5f);
    const glm::vec3 s1(0.5773505568504333f, -0.1329548954963684f, 0.805598795413971f);
    const glm::vec3 s2 = glm::normalize(glm::vec3(0.5773506f, -0.4772282f, 0.6625100f));
    const glm::vec3 d = app->scene->light->direction;
    // The light points down, so a lower y is a higher sun. A fifth of the way up, y must have left
    // s1's -0.13 but not reached s2's -0.48.
    EXPECT_LT(d.y, s1.y);
    EXPECT_GT(d.y, s2.y);
    // A plain mix of two unit vectors is shorter than 1, so the direction has to be normalized
    // after blending.
    EXPECT_NEAR(glm::length(d), 1.0f, 1e-5f);

    // Calls SetTime directly, so the two counts are taken around the rewind alone, with no frame
    // in between.
    timeline.SetTime(80.0f);
    const int starts = app->soundtrack.musicStartCount();
    timeline.SetTime(75.0f); // a rewind replays from 0: both tracks start again, the second last
    EXPECT_EQ(app->soundtrack.musicStartCount(), starts + 2);
    EXPECT_EQ(app->soundtrack.currentMusicTrack(), 2);
    // The replay has to restore the other state as well: quacks paused since 40, the showcase on
    // from 65 to 90, the eruption not before 100.
    EXPECT_TRUE(app->soundtrack.quacksPaused());
    EXPECT_TRUE(app->script->showcaseActive->value);
    EXPECT_FALSE(app->script->eruptionActive->value);

    // Half a second past the end: finished ramps keep their 1, while finished flags fall back to
    // false. The duration is the latest end, 123 + 17 = 140.
    seek(140.5f);
    for (const auto& ramp : {app->script->introBlend, app->script->introFadeIn, app->script->introFadeOut, app->script->introWavyness, app->script->sunRise,
                             app->script->sunSet, app->script->outroFade, app->script->creditsFade})
        EXPECT_EQ(ramp->value, 1.0f);
    EXPECT_FALSE(app->script->showcaseActive->value);
    EXPECT_FALSE(app->script->eruptionActive->value);
    EXPECT_FLOAT_EQ(timeline.getDuration(), 140.0f);

    // Paths built over another sea level follow it: the duck swims 20 below it and the camera's
    // rows 2 and 3 watch it there.
    app->scene->terrain->waterHeight = 300.0f;
    // The water height is set before this second script is built, because its keys are read
    // straight after construction, with no step between.
    const ShowScript script(*app->scene, app->soundtrack);
    for (const Keyframe& key : script.duckPath->keyframes)
        EXPECT_EQ(key.position.y, 280.0f);
    for (int row : {2, 3}) {
        const LookatKeyframe& key = script.cameraPath->keyframes[size_t(row)];
        // A key's target is the point one unit from the eye towards what it looks at, not that
        // thing itself, so the expected point is built the same way.
        const glm::vec3 towards = glm::normalize(glm::vec3(725.3204f, 280.0f, -1525.5925f) - key.eye);
        EXPECT_NEAR(glm::distance(key.target, key.eye + towards), 0.0f, 1e-3f) << row;
    }
}

TEST_F(ShowTest, TheFlightTheSunAndTheClosingFollowTheScript)
{
    open();
    auto seek = [&](float t) {
        app->script->timeline.SetTime(t);
        run(1, 0.0);
    };
    const auto eye = [&] { return position(app->scene->cinematicCamera->transform); };
    // The camera looks along its own negative z axis, the third column of its transform with the
    // sign turned.
    const auto forward = [&] { return -glm::vec3(app->scene->cinematicCamera->transform[2]); };

    // The flight starts at 17 s where the opening pose put the camera, looking the same way.
    seek(16.9f);
    // Copies, because the next jump moves the camera that the two lambdas read.
    const glm::vec3 startEye = eye(), startForward = forward();
    EXPECT_NEAR(glm::distance(startEye, glm::vec3(1930.0f, 380.0f, -1370.0f)), 0.0f, 1e-2f);
    seek(17.05f);
    // 0.05 s into the flight at that speed is about 2.5 units, so 5 leaves room while a jump to
    // another key would fail. A dot product of 0.999 allows a turn of about 2.6 degrees.
    EXPECT_LT(glm::distance(eye(), startEye), 5.0f); // about 50 units a second at first
    EXPECT_GT(glm::dot(forward(), startForward), 0.999f);

    // A rewind restarts the flight: the same time gives the same pose.
    seek(30.0f);
    const glm::mat4 at30 = app->scene->cinematicCamera->transform;
    // The first visit to 30 came from earlier and this one comes from later, so the second pose
    // has to be rebuilt by the rewind.
    seek(60.0f);
    seek(30.0f);
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(app->scene->cinematicCamera->transform[c][r], at30[c][r], 1e-3f);

    // The sun: the day's sun until the sunset starts at 95, then down to below the horizon at 125.
    const glm::vec3 day = glm::normalize(glm::vec3(0.5773506f, -0.4772282f, 0.6625100f));
    const glm::vec3 night = glm::normalize(glm::vec3(0.5773507f, 0.088796444f, 0.8116535f));
    seek(95.0f);
    EXPECT_NEAR(glm::distance(app->scene->light->direction, day), 0.0f, 1e-4f);
    // Halfway through the sunset, (110 - 95) / 30 = 0.5: y must be at least 0.1 away from both
    // ends, -0.48 by day and 0.09 by night. A positive y means light from below the horizon.
    seek(110.0f);
    EXPECT_GT(app->scene->light->direction.y, day.y + 0.1f);
    EXPECT_LT(app->scene->light->direction.y, night.y - 0.1f);
    seek(126.0f);
    EXPECT_NEAR(glm::distance(app->scene->light->direction, night), 0.0f, 1e-4f);

    // The closing fade darkens the held view from 115 on; the credits come in from 123 and the music
    // fades under them.
    const auto brightness = [&](float t) {
        seek(t);
        // Rendering the jump's frame has just refilled `frame`, so this is the mean over the whole
        // picture at time t.
        const glm::vec3 m = frame.mean();
        return m.r + m.g + m.b;
    };
    // The declarations run from left to right, so the times go forward. The camera's path ended at
    // 17 + 95 = 112, so all three frames show the same view, with the fade at 0, 0.4 and 0.79.
    const float before = brightness(114.5f), during = brightness(119.0f), late = brightness(122.9f);
    EXPECT_LT(during, 0.95f * before) << "the fade closes in from the edges";
    EXPECT_LT(late, 0.6f * before) << before << " " << during << " " << late;
    EXPECT_EQ(app->script->creditsFade->value, 0.0f);
    seek(129.0f);
    // musicVolume() is the full level that the fade leaves alone; currentMusicVolume() is what the
    // fade has made of it, 6 of 17 s into the credits.
    EXPECT_LT(app->soundtrack.currentMusicVolume(), 0.9f * app->soundtrack.musicVolume());
    EXPECT_GT(app->soundtrack.currentMusicVolume(), 0.0f);
    // The credits' ramp is at 16.9 / 17 here, not yet 1, but the volume must already be exactly 0.
    seek(139.9f);
    EXPECT_EQ(app->soundtrack.currentMusicVolume(), 0.0f) << "silent by the end";
}

namespace {

// The flight as it was written in the program before the script became a file: seconds after its
// start, the eye and what it looks at (rows 2 and 3 at the duck's swimming height).
const struct {
    float time;
    glm::dvec3 eye, lookAt;
} TodaysFlight[] = {
    {0, {1930, 380, -1370}, {906.1739, 527.5797, -2732.0640}},
    {0, {1930, 380, -1370}, {906.1739, 527.5797, -2732.0640}},
    {5, {1871.3799, 414.8862, -1872.1564}, {725.3204, 0, -1525.5925}},
    {8, {1323.0396, 391.1063, -1946.3462}, {725.3204, 0, -1525.5925}},
    {14, {1004.1479, 390.9235, -109.6924}, {604.8910, 263.8480, -867.8942}},
    {18, {129.9791, 285.0670, -717.9597}, {-514.3744, 577.2225, -1348.0762}},
    {22, {-165.0490, 298.3522, -1017.0621}, {-642.2448, 490.9995, -1443.7249}},
    {25, {-559.0011, 343.7990, -1204.5686}, {-896.6024, 500.7081, -1587.5024}},
    {29, {-646.5571, 313.0996, -974.8370}, {-830.9164, 353.6233, -1089.2202}},
    {33, {-745.0104, 288.4383, -640.3085}, {-839.2549, 313.1010, -718.2742}},
    {37, {-2841.3672, 260.9241, 144.2904}, {-2761.7456, 252.6541, 429.4588}},
    {41, {-2243.3408, 231.5044, 626.5001}, {-2335.6125, 261.6378, 826.1935}},
    {44, {-1664.8439, 232.0297, 1117.7119}, {-2036.9650, 285.6561, 1121.6091}},
    {48, {-1478.6663, 384.0486, 1613.2253}, {-1152.9196, 288.0548, 1305.1814}},
    {51, {-680.9803, 780.5169, 939.8431}, {-639.8987, 667.2761, 884.9277}},
    {53, {-435.4595, 150.2193, 624.9935}, {-300.8446, 40.0462, 582.2129}},
    {55, {-300.8446, 40.0463, 582.2129}, {-13.5045, 66.4408, 544.6349}},
    {58, {-102.0517, 67.7617, 577.9176}, {-13.5045, 66.4408, 544.6349}},
    {62, {256.1243, 88.8442, 586.6080}, {300.3602, 88.8442, 534.6309}},
    {65, {481.3328, 92.5922, 423.2240}, {481.3328, 63.0508, 223.1697}},
    {70, {538.3690, 96.0460, -78.1215}, {663.2578, 81.1162, 139.9463}},
    {74, {796.9943, 170.7017, 349.3483}, {822.6423, 224.5596, 403.8525}},
    {78, {1214.9103, 388.6755, 852.2216}, {1193.1604, 368.0495, 920.7861}},
    {85, {1610.7245, 621.9204, 1640.0693}, {23.9882, 709.6838, -77.3887}},
    {95, {1782.3495, 647.6854, 1771.1027}, {23.9882, 709.6838, -77.3887}},
    {99, {1610.7245, 621.9204, 1640.0693}, {0, 0, 0}},
};

// No height here, since it comes from the water level. The duck's item lasts 49 s, so the keys at
// -99 and 99 lie outside the time it swims.
const struct {
    float x, z, time;
} TodaysSwim[] = {
    {2669.8926f, -3695.1575f, -99}, {2117.8545f, -3063.2068f, 0}, {1130.4935f, -2287.0674f, 7},
    {725.32043f, -1525.5925f, 14},  {819.81793f, -506.58078f, 21}, {620.6007f, 1268.023f, 28},
    {-3000, -1500, 35},             {-2100, -40, 42},              {-1300, 240, 49},
    {500, -350, 99},
};

} // namespace

TEST_F(ShowTest, TheTimelineFromTheScriptFileIsTodays)
{
    open();
    const ShowScript& s = *app->script;
    const std::vector<std::shared_ptr<TimeLineItem>>& items = s.timeline.allItems;
    // The items in the order they were scheduled: start, duration and what each one is.
    const std::vector<std::tuple<std::shared_ptr<TimeLineItem>, float, float>> driven = {
        {s.cameraPath, 17, 95},      {s.duckPath, 11, 49},         {nullptr, 0, 0},          {s.introFadeIn, 1, 4},
        {nullptr, 5, 0},             {s.introBlend, 7, 4},         {s.introWavyness, 11, 2}, {s.introFadeOut, 11, 2},
        {nullptr, 18, 0},            {nullptr, 70, 0},             {s.sunRise, 19, 5},       {nullptr, 40, 0},
        {s.showcaseActive, 65, 25},  {s.sunSet, 95, 30},           {s.eruptionActive, 100, 25},
        {s.outroFade, 115, 10},      {s.creditsFade, 123, 17}};
    ASSERT_EQ(items.size(), driven.size());
    for (size_t i = 0; i < items.size(); ++i) {
        const auto& [item, start, duration] = driven[i];
        if (item) {
            EXPECT_EQ(items[i], item) << i;
        }
        EXPECT_EQ(items[i]->startTime, start) << i;
        EXPECT_EQ(items[i]->getDuration(), duration) << i;
    }
    // The casts give null when another kind of item sits at that place, so the order of the
    // schedule is checked too.
    const auto* pose = dynamic_cast<const SetCameraEvent*>(items[2].get());
    ASSERT_NE(pose, nullptr);
    const glm::dvec3 startEye(1930, 380, -1370), startDirection(-0.5986143, 0.086287394, -0.7963764);
    // The sum is made in double and then narrowed, as the exact comparison needs; adding in float
    // could change the last bits. The inverse turns the view matrix into the camera's place in the
    // world.
    EXPECT_EQ(pose->transform, inverse(LookAtView(glm::vec3(startEye), glm::vec3(startEye + startDirection))));
    const std::pair<size_t, bool> quacks[] = {{4, false}, {11, true}};
    for (const auto& [at, paused] : quacks) {
        const auto* event = dynamic_cast<const QuackChangeEvent*>(items[at].get());
        ASSERT_NE(event, nullptr) << at;
        EXPECT_EQ(event->paused, paused);
    }
    const std::pair<size_t, int> tracks[] = {{8, 1}, {9, 2}};
    for (const auto& [at, track] : tracks) {
        const auto* event = dynamic_cast<const StartMusicEvent*>(items[at].get());
        ASSERT_NE(event, nullptr) << at;
        EXPECT_EQ(event->track, track);
    }
    EXPECT_EQ(s.musicStart(1), 18.0f);
    EXPECT_EQ(s.musicStart(2), 70.0f);
    EXPECT_EQ(s.cameraPathStart(), 17.0f);
    EXPECT_EQ(s.duckPathStart(), 11.0f);
    EXPECT_EQ(s.eruptionStart(), 100.0f);
    EXPECT_EQ(s.eruptionLength(), 25.0f);

    // The keys to the last bit, as the program computed them from its own table.
    const double swimHeight = double(app->scene->terrain->waterHeight) - 20.0;
    ASSERT_EQ(s.cameraPath->keyframes.size(), std::size(TodaysFlight));
    for (size_t row = 0; row < std::size(TodaysFlight); ++row) {
        const auto& today = TodaysFlight[row];
        // Rows 2 and 3 have 0 as their height in the table, which is replaced here by the duck's
        // height, 20 below the water.
        const glm::dvec3 lookAt = row == 2 || row == 3 ? glm::dvec3(today.lookAt.x, swimHeight, today.lookAt.z) : today.lookAt;
        const LookatKeyframe& key = s.cameraPath->keyframes[row];
        EXPECT_EQ(key.time, today.time) << row;
        EXPECT_EQ(key.eye, glm::vec3(today.eye)) << row;
        // The whole point is computed in double and rounded to float once. Rounding the eye or the
        // direction earlier could miss the expected bits.
        EXPECT_EQ(key.target, glm::vec3(today.eye + (lookAt - today.eye) / glm::length(lookAt - today.eye))) << row;
    }
    ASSERT_EQ(s.duckPath->keyframes.size(), std::size(TodaysSwim));
    for (size_t row = 0; row < std::size(TodaysSwim); ++row) {
        const Keyframe& key = s.duckPath->keyframes[row];
        EXPECT_EQ(key.position, glm::vec3(TodaysSwim[row].x, app->scene->terrain->waterHeight - 20.0f, TodaysSwim[row].z));
        EXPECT_EQ(key.time, TodaysSwim[row].time) << row;
    }
    ASSERT_EQ(s.data.acts.size(), 7u);
    EXPECT_EQ(s.data.acts[1].start, 17.0f);
}
