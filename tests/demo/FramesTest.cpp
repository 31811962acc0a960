// Frames of the show at chosen times, judged by statistics of the pixels read back; each is also
// written to build/show-frames/ for people to look at.
#include "ShowFixture.h"

namespace {

float Luminance(const glm::vec3& c) { return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b; }

// The share of pixels at least `levels` darker in `a` than in `b`.
double DarkerShare(const Frame& a, const Frame& b, float levels)
{
    int darker = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            darker += Luminance(a.pixel(x, y)) < Luminance(b.pixel(x, y)) - levels ? 1 : 0;
    return double(darker) / double(a.width * a.height);
}

double MeanDifference(const Frame& a, const Frame& b)
{
    double sum = 0.0;
    for (size_t i = 0; i < a.rgb.size(); ++i)
        sum += std::abs(int(a.rgb[i]) - int(b.rgb[i]));
    return sum / double(a.rgb.size());
}

} // namespace

TEST_F(ShowTest, EveryActOfTheShowLooksItsPart)
{
    open();
    auto at = [&](float t, int frames, const char* name) {
        app->script->timeline.SetTime(t);
        run(frames, 0.1);
        frame.save(PreviewPath(name));
    };

    // The intro: the title on black.
    at(4.0f, 1, "intro");
    EXPECT_LT(Luminance(frame.mean(0.0f, 0.0f, 0.15f, 0.15f)), 2.0f);
    EXPECT_LT(Luminance(frame.mean(0.85f, 0.85f, 1.0f, 1.0f)), 2.0f);
    EXPECT_GT(frame.share([](glm::vec3 c) { return c.r > 150 && c.r > c.b; }), 0.01);

    // The flight over the island: sky above, lit ground and sea below, and shadows that show.
    at(30.0f, 2, "flight");
    const glm::vec3 sky = frame.mean(0.0f, 0.8f, 1.0f, 1.0f);
    EXPECT_GT(sky.b, sky.r);
    EXPECT_GT(Luminance(sky), 120.0f);
    EXPECT_GT(Luminance(frame.mean(0.0f, 0.0f, 1.0f, 0.4f)), 40.0f);
    const Frame shadowed = frame;
    app->viewer.shadowsEnabled = false;
    run(1, 0.0);
    app->viewer.shadowsEnabled = true;
    EXPECT_GT(DarkerShare(shadowed, frame, 5.0f), 0.01); // palms and rocks shade the sand
    EXPECT_LT(DarkerShare(frame, shadowed, 10.0f), 0.001);

    // Under water: blue-green, with rising bubbles drawn over it.
    at(78.0f, 20, "underwater");
    ASSERT_TRUE(app->frameState().underwater);
    const glm::vec3 water = frame.mean();
    EXPECT_GT(water.g, 1.3f * water.r);
    EXPECT_GT(water.b, 1.3f * water.r);
    const Frame withBubbles = frame;
    app->viewer.particlesEnabled = false;
    run(1, 0.0);
    app->viewer.particlesEnabled = true;
    EXPECT_GT(MeanDifference(withBubbles, frame), 0.2);

    // Rising to the surface under a crest the eye is still under water and sees the sky through the
    // window overhead, not a pale reflection; and the blurred frame's bottom row reads the rows
    // above it, not the bright surface at the top.
    const auto rowLuminance = [&](int y) { return Luminance(frame.mean(0.0f, float(y) / float(frame.height), 1.0f,
                                                                       float(y + 1) / float(frame.height))); };
    at(89.9f, 1, "rising");
    ASSERT_TRUE(app->frameState().underwater);
    EXPECT_NEAR(rowLuminance(0), rowLuminance(3), 3.0f);
    at(91.6f, 1, "surfacing");
    EXPECT_TRUE(app->frameState().underwater);
    EXPECT_LT(Luminance(frame.mean(0.0f, 0.0f, 1.0f, 0.5f)), 60.0f);

    // The eruption: glowing lava over the volcano.
    at(104.0f, 60, "eruption");
    EXPECT_GT(frame.share([](glm::vec3 c) { return c.r > 200 && c.g > 60 && c.b < 0.6f * c.g; }), 0.0005);
    // The vent's light warms the cone around the crater, and nothing beyond its reach: the sky, the
    // sea in front and the far shore are as they would be without it.
    // A composition of the test's own draws the same state with the light and without it.
    const FrameState erupting = app->frameState();
    ASSERT_GT(erupting.ventGlow, 0.0f);
    FrameState unlit = erupting;
    unlit.ventGlow = 0.0f;
    ShowTargets targets(*renderer, false);
    FrameComposition composition(*renderer, targets, app->programs, *app->scene, *app->script, *app->texts,
                                 Antialiasing::Edges);
    composition.render(app->viewer, unlit, nullptr);
    readFrame();
    const Frame withoutLight = frame;
    composition.render(app->viewer, erupting, nullptr);
    readFrame();
    const glm::vec4 crater = renderer->projection * erupting.eye->viewMatrix * glm::vec4(app->scene->crater, 1.0f);
    const glm::vec2 onScreen = glm::vec2(crater) / crater.w * 0.5f + 0.5f;
    const auto warmth = [&](const Frame& f) {
        const glm::vec3 c = f.mean(onScreen.x - 0.08f, onScreen.y - 0.12f, onScreen.x + 0.08f, onScreen.y);
        return c.r - c.b;
    };
    EXPECT_GT(warmth(frame), warmth(withoutLight) + 3.0f);
    EXPECT_EQ(frame.mean(0.0f, 0.0f, 1.0f, 0.1f), withoutLight.mean(0.0f, 0.0f, 1.0f, 0.1f));
    EXPECT_EQ(frame.mean(0.0f, 0.8f, 1.0f, 1.0f), withoutLight.mean(0.0f, 0.8f, 1.0f, 1.0f));
    EXPECT_EQ(frame.mean(0.85f, 0.0f, 1.0f, 1.0f), withoutLight.mean(0.85f, 0.0f, 1.0f, 1.0f));

    // The credits: white text centred on black, scaled to fit the small window with room to spare.
    at(135.0f, 1, "credits");
    EXPECT_GT(frame.share([](glm::vec3 c) { return Luminance(c) < 10.0f; }), 0.85);
    int left = frame.width, right = -1;
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x)
            if (Luminance(frame.pixel(x, y)) > 200.0f) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    ASSERT_GE(right, 0);
    EXPECT_NEAR(left, frame.width - 1 - right, 3);
    EXPECT_GT(left, frame.width / 20);
}

// Live frames that run late draw the scene at a reduced resolution: the same picture, softer, over
// the whole window; a run on a fixed step never reduces it, however long its frames take.
TEST_F(ShowTest, AReducedSceneShowsTheSamePictureAndFixedRunsNeverReduce)
{
    open();
    app->jumpTo(30.0f);
    run(1, 0.0);
    const Frame whole = frame;
    app->liveResolution.update(LiveResolution::Period); // one slow period
    ASSERT_TRUE(app->liveResolution.reduced());
    run(1, 0.0);
    frame.save(PreviewPath("reduced"));
    EXPECT_EQ(app->renderTargets().scene().width, int(std::lround(renderer->width * ShowTargets::ReducedScale)));
    EXPECT_FALSE(frame.rgb == whole.rgb);
    // Tenths of the window a side, each alike in both (the thin fronds cover a little more or less):
    // the picture neither moved nor shrank.
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 10; ++j) {
            const float x = 0.1f * float(i), y = 0.1f * float(j);
            EXPECT_NEAR(Luminance(frame.mean(x, y, x + 0.1f, y + 0.1f)), Luminance(whole.mean(x, y, x + 0.1f, y + 0.1f)),
                        12.0f)
                << i << ", " << j;
        }

    app->liveResolution = LiveResolution();
    app->fixedFps = 10;
    app->jumpTo(30.0f);
    run(int(LiveResolution::Period * 10.0) * 2, 0.5); // frames far slower than their aim
    EXPECT_FALSE(app->liveResolution.reduced());
    EXPECT_EQ(app->renderTargets().scene().width, renderer->width);
}
