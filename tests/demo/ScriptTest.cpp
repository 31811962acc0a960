#include "ShowFixture.h"

#include <algorithm>

namespace {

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

    seek(12.0f);
    EXPECT_NEAR(app->script->introFadeOut->value, 0.5f, 1e-5f);
    EXPECT_NEAR(app->script->introWavyness->value, 0.5f, 1e-5f);
    EXPECT_EQ(app->script->introBlend->value, 1.0f);
    EXPECT_EQ(app->script->introFadeIn->value, 1.0f);
    EXPECT_TRUE(IsActive(timeline, app->script->duckPath));
    EXPECT_FALSE(IsActive(timeline, app->script->cameraPath));
    EXPECT_FALSE(app->soundtrack.quacksPaused());

    seek(20.0f);
    EXPECT_EQ(app->soundtrack.musicStartCount(), 1);
    EXPECT_EQ(app->soundtrack.currentMusicTrack(), 1);
    EXPECT_NEAR(app->script->sunRise->value, 0.2f, 1e-5f);
    const glm::vec3 s1(0.5773505568504333f, -0.1329548954963684f, 0.805598795413971f);
    const glm::vec3 s2 = glm::normalize(glm::vec3(0.5773506f, -0.4772282f, 0.6625100f));
    const glm::vec3 d = app->scene->light->direction;
    EXPECT_LT(d.y, s1.y);
    EXPECT_GT(d.y, s2.y);
    EXPECT_NEAR(glm::length(d), 1.0f, 1e-5f);

    timeline.SetTime(80.0f);
    const int starts = app->soundtrack.musicStartCount();
    timeline.SetTime(75.0f); // a rewind replays from 0: both tracks start again, the second last
    EXPECT_EQ(app->soundtrack.musicStartCount(), starts + 2);
    EXPECT_EQ(app->soundtrack.currentMusicTrack(), 2);
    EXPECT_TRUE(app->soundtrack.quacksPaused());
    EXPECT_TRUE(app->script->showcaseActive->value);
    EXPECT_FALSE(app->script->eruptionActive->value);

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
    const ShowScript script(*app->scene, app->soundtrack);
    for (const Keyframe& key : script.duckPath->keyframes)
        EXPECT_EQ(key.position.y, 280.0f);
    for (int row : {2, 3}) {
        const LookatKeyframe& key = script.cameraPath->keyframes[size_t(row)];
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
    const auto forward = [&] { return -glm::vec3(app->scene->cinematicCamera->transform[2]); };

    // The flight starts at 17 s where the opening pose put the camera, looking the same way.
    seek(16.9f);
    const glm::vec3 startEye = eye(), startForward = forward();
    EXPECT_NEAR(glm::distance(startEye, glm::vec3(1930.0f, 380.0f, -1370.0f)), 0.0f, 1e-2f);
    seek(17.05f);
    EXPECT_LT(glm::distance(eye(), startEye), 5.0f); // about 50 units a second at first
    EXPECT_GT(glm::dot(forward(), startForward), 0.999f);

    // A rewind restarts the flight: the same time gives the same pose.
    seek(30.0f);
    const glm::mat4 at30 = app->scene->cinematicCamera->transform;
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
    seek(110.0f);
    EXPECT_GT(app->scene->light->direction.y, day.y + 0.1f);
    EXPECT_LT(app->scene->light->direction.y, night.y - 0.1f);
    seek(126.0f);
    EXPECT_NEAR(glm::distance(app->scene->light->direction, night), 0.0f, 1e-4f);

    // The closing fade darkens the held view from 115 on; the credits come in from 123 and the music
    // fades under them.
    const auto brightness = [&](float t) {
        seek(t);
        const glm::vec3 m = frame.mean();
        return m.r + m.g + m.b;
    };
    const float before = brightness(114.5f), during = brightness(119.0f), late = brightness(122.9f);
    EXPECT_LT(during, 0.95f * before) << "the fade closes in from the edges";
    EXPECT_LT(late, 0.6f * before) << before << " " << during << " " << late;
    EXPECT_EQ(app->script->creditsFade->value, 0.0f);
    seek(129.0f);
    EXPECT_LT(app->soundtrack.currentMusicVolume(), 0.9f * app->soundtrack.musicVolume());
    EXPECT_GT(app->soundtrack.currentMusicVolume(), 0.0f);
    seek(139.9f);
    EXPECT_EQ(app->soundtrack.currentMusicVolume(), 0.0f) << "silent by the end";
}
