#include "ShowFixture.h"

TEST(Update, ClockTextShowsAtMostFiveCharacters)
{
    // 3.5 and 0 are exact in binary and stay short; 0.1f is not, and its digits fill the five
    // places.
    const struct {
        float seconds;
        const char* text;
    } cases[] = {{12.34f, "12.34"}, {100.123f, "100.1"}, {0.1f, "0.100"}, {3.5f, "3.5"}, {0.0f, "0"}};
    for (const auto& c : cases)
        EXPECT_EQ(ClockText(c.seconds), c.text) << c.seconds;
}

TEST_F(ShowTest, FrameRateTextChangesOnlyAfterHalfASecond)
{
    open();
    run(3, 0.2); // 0 (the first frame counts), 0.2, 0.2
    EXPECT_EQ(app->texts->fpsText->text, "0");
    run(1, 0.2); // 4 frames in 0.6 s
    EXPECT_FLOAT_EQ(app->frameState().fps, float(4.0 / 0.6));
    EXPECT_EQ(app->texts->fpsText->text, "6");
    run(2, 0.2); // the count starts afresh: 2 frames in 0.4 s are not yet half a second
    EXPECT_EQ(app->texts->fpsText->text, "6");
    run(1, 0.2);
    EXPECT_EQ(app->texts->fpsText->text, "5");
}

TEST_F(ShowTest, DivingSplashesOnceAndSurfacingStopsTheBubbles)
{
    open(30.0f);
    app->currentCamera = app->scene->freeFlyCamera;
    auto at = [&](float height) {
        app->scene->freeFlyCamera->transform[3].y = height;
        run(1, 0.05);
    };
    at(300.0f);
    EXPECT_FALSE(app->frameState().underwater);
    EXPECT_TRUE(app->soundtrack.bubblesPaused());
    at(150.0f);
    at(120.0f);
    EXPECT_TRUE(app->frameState().underwater);
    EXPECT_EQ(app->soundtrack.splashCount(), 1);
    EXPECT_FALSE(app->soundtrack.bubblesPaused());
    EXPECT_TRUE(app->soundtrack.filterActive());
    at(206.0f); // above the highest crest (the four trains add up to 5.7)
    EXPECT_FALSE(app->frameState().underwater);
    EXPECT_TRUE(app->soundtrack.bubblesPaused());
    EXPECT_FALSE(app->soundtrack.filterActive());
    at(100.0f);
    EXPECT_EQ(app->soundtrack.splashCount(), 2);
}

TEST_F(ShowTest, TheShowEndsAfter140SecondsUnlessPaused)
{
    open(139.9f);
    app->timelineRunning = false;
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(run(1, 10.0)); // the clock runs on, the show does not
    EXPECT_NEAR(app->script->timeline.getTime(), 139.9f, 1e-4f);
    app->timelineRunning = true;
    EXPECT_TRUE(run(1, 0.05));
    EXPECT_FALSE(run(1, 0.1)); // the first step past 140
}

TEST_F(ShowTest, BubblesAndSplashesRunOnlyUnderWater)
{
    open(30.0f);
    app->currentCamera = app->scene->freeFlyCamera;
    app->texts->console.mode = 0; // its lines fade by the wall clock, which a slow run would show
    app->scene->freeFlyCamera->transform[3] = glm::vec4(-300.0f, 300.0f, 582.0f, 1.0f);
    run(5, 0.1);
    EXPECT_TRUE(app->scene->bubbles->firstUpdate) << "above water the bubbles are never updated";
    EXPECT_TRUE(app->scene->splash->firstUpdate);
    const Frame above = frame;
    app->viewer.particlesEnabled = false;
    run(1, 0.0);
    app->viewer.particlesEnabled = true;
    EXPECT_EQ(frame.rgb, above.rgb) << "nor drawn";

    app->scene->freeFlyCamera->transform[3].y = 100.0f;
    run(1, 0.1);
    EXPECT_FALSE(app->scene->bubbles->firstUpdate);
    EXPECT_FALSE(app->scene->splash->firstUpdate);
}
