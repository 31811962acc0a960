// The timeline bar in the show: its keys step the clock, a press or a drag on the bar moves the show
// there, the bar is drawn over the frame's bottom rows only, and a loop replays the same frames.
#include "ShowFixture.h"

#include <chrono>
#include <thread>

namespace {

class TimelineTest : public ShowTest {
protected:
    float now() const { return app->script->timeline.getTime(); }
    BarLayout bar() const { return BarLayout(window->width, window->height, TextScale()); }
    // Holds the left button with the cursor at (x, y) of the window, y from the top, for a frame.
    void holdAt(float x, float y)
    {
        device.cursor = {int(x), int(y)};
        device.buttons = {0};
        run(1, 0.05);
    }
    void resize(int width, int height)
    {
        window->setSize(width, height);
        for (int i = 0; i < 200 && window->width != width; ++i) {
            window->swapBuffers();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(window->width, width);
    }
};

bool Near(const glm::vec3& a, const glm::vec3& b) { return glm::all(glm::lessThanEqual(glm::abs(a - b), glm::vec3(3.0f))); }

// A linear colour as the window's sRGB framebuffer stores it, 0…255.
glm::vec3 Stored(const glm::vec3& linear)
{
    glm::vec3 stored;
    for (int i = 0; i < 3; ++i)
        stored[i] = 255.0f * (linear[i] <= 0.0031308f ? 12.92f * linear[i] : 1.055f * std::pow(linear[i], 1.0f / 2.4f) - 0.055f);
    return stored;
}

} // namespace

TEST_F(TimelineTest, KeysStepByFramesSecondsAndActsAndSetTheLoop)
{
    open(30.0f);
    press(Key::Pause); // the steps alone move the clock
    const struct {
        int key;
        float expected;
    } steps[] = {
        {'.', float(901.0 / 30)}, {'.', float(902.0 / 30)}, {',', float(901.0 / 30)},
        {']', float(901.0 / 30 + 1)}, {'[', float(901.0 / 30)},
        {Key::PageDown, 35.0f}, {Key::PageDown, 70.0f}, {Key::PageUp, 35.0f}, {Key::PageUp, 17.0f},
        {Key::PageUp, 0.0f}, {Key::PageUp, 0.0f}, {',', 0.0f},
    };
    for (const auto& s : steps) {
        press(s.key);
        EXPECT_FLOAT_EQ(now(), s.expected) << "key " << s.key;
        EXPECT_EQ(app->texts->clockText->text, ClockText(now()));
    }
    EXPECT_TRUE(WasLogged("Moved to 70.00 s (under water)"));
    EXPECT_TRUE(app->soundtrack.musicPaused() || app->soundtrack.currentMusicTrack() == 0);

    // G at 80 and again at 81: the show then plays from 80 up to 81 and back, a frame short of 81.
    press(Key::PageDown), press(Key::PageDown), press(Key::PageDown), press(']'); // 17, 35, 70, 71
    for (int i = 0; i < 9; ++i)
        press(']');
    ASSERT_FLOAT_EQ(now(), 80.0f);
    press('G');
    EXPECT_TRUE(WasLogged("Loop start set: loop from 80.00 s"));
    press(']');
    press('G');
    EXPECT_TRUE(WasLogged("Loop end set: loop 80.00 - 81.00 s"));
    press(Key::Pause);
    float latest = 0.0f;
    for (int i = 0; i < 60; ++i) {
        run(1, 0.1);
        EXPECT_GE(now(), 80.0f);
        EXPECT_LT(now(), 81.0f);
        latest = std::max(latest, now());
    }
    EXPECT_GT(latest, 80.8f);
    press('G');
    EXPECT_TRUE(WasLogged("Loop cleared: none"));
    run(15, 0.1);
    EXPECT_GT(now(), 81.0f);

    // H loops the act under way.
    press('H');
    EXPECT_TRUE(WasLogged("Looping the act 'under water': loop 70.00 - 100.00 s"));
    EXPECT_EQ(*app->loop.start, 70.0f);
    EXPECT_EQ(*app->loop.end, 100.0f);
}

TEST_F(TimelineTest, APressOrADragOnTheBarMovesTheShowThereAndNeverLocksTheMouse)
{
    open(30.0f);
    press(Key::Pause);
    // Without the bar a click captures the mouse; showing the bar releases it.
    holdAt(200, 295);
    device.buttons.clear();
    run(1, 0.05);
    ASSERT_TRUE(window->mouseLocked);
    press('T');
    EXPECT_TRUE(app->timelineBar);
    EXPECT_FALSE(window->mouseLocked);
    EXPECT_TRUE(WasLogged("Timeline bar shown"));

    for (const auto& [width, height] : {std::pair{400, 300}, std::pair{800, 600}}) {
        resize(width, height);
        const BarLayout b = bar();
        SCOPED_TRACE(width);
        // Above the bar a press does nothing, and locks nothing.
        const float before = now();
        holdAt(b.xOf(100.0f), float(height) - b.top - 2.0f);
        EXPECT_EQ(now(), before);
        EXPECT_FALSE(window->mouseLocked);
        device.buttons.clear();
        run(1, 0.05);

        // A press on the bar, then a drag along it and on above it: the show follows the cursor.
        const float y = float(height) - 3.0f;
        // The cursor stands on whole pixels: a pixel's worth of time, and half a frame of the grid.
        const float slack = 140.0f / (b.right - b.left) + 0.5f / 30.0f;
        for (const auto& [x, t] : {std::pair{b.xOf(70.0f), 70.0f}, std::pair{b.xOf(100.0f), 100.0f},
                                   std::pair{b.left - 5.0f, 0.0f}}) {
            holdAt(x, y);
            EXPECT_NEAR(now(), t, slack) << x;
            EXPECT_FLOAT_EQ(now() * 30.0f, std::round(now() * 30.0f)) << "off the frame grid";
        }
        holdAt(b.xOf(35.0f), 10.0f);
        EXPECT_NEAR(now(), 35.0f, slack);
        EXPECT_FALSE(window->mouseLocked);
        device.buttons.clear();
        run(1, 0.05);
        holdAt(b.xOf(30.0f), y);
        device.buttons.clear();
        run(1, 0.05);
        EXPECT_NEAR(now(), 30.0f, slack);

        // The playhead at the time's column, the bar's dark ground beside it.
        const int playhead = int(std::round(b.xOf(now())));
        const int middle = int((b.trackLow + b.trackHigh) / 2);
        EXPECT_PRED2(Near, frame.pixel(playhead, middle), Stored({1.0f, 0.2f, 0.15f})) << playhead;
        EXPECT_PRED2(Near, frame.pixel(2, int(b.top) - 2), Stored({0.05f, 0.06f, 0.08f}));
        EXPECT_PRED2(Near, frame.pixel(int(b.xOf(35.0f)), middle - 1), Stored(glm::vec3(0.85f))) << "act mark";
    }

    // Held still on a running show, the press moved it once: it plays on from there.
    press(Key::Pause);
    holdAt(bar().xOf(70.0f), float(window->height) - 3.0f);
    const float pressedAt = now();
    run(5, 0.1);
    EXPECT_NEAR(now(), pressedAt + 0.5f, 1e-3f);
    device.buttons.clear();
}

TEST_F(TimelineTest, TheBarCoversOnlyTheBottomRowsAndLeavesTheFramesAsTheyWere)
{
    open(40.0f);
    press(Key::Pause);
    run(1, 0.05);
    const Frame without = frame;
    press('T');
    const Frame with = frame;
    const size_t barBytes = size_t(bar().top) * size_t(frame.width) * 3;
    EXPECT_NE(std::vector<uint8_t>(with.rgb.begin(), with.rgb.begin() + long(barBytes)),
              std::vector<uint8_t>(without.rgb.begin(), without.rgb.begin() + long(barBytes)));
    EXPECT_EQ(std::vector<uint8_t>(with.rgb.begin() + long(barBytes), with.rgb.end()),
              std::vector<uint8_t>(without.rgb.begin() + long(barBytes), without.rgb.end()))
        << "the bar reached above its rows";
    press('T');
    EXPECT_TRUE(WasLogged("Timeline bar hidden"));
    run(1, 0.05);
    EXPECT_EQ(frame.rgb, without.rgb) << "the bar left something behind";
}

// On a fixed step, every pass of the loop draws the very frames of the first one.
TEST_F(TimelineTest, EveryPassOfALoopDrawsTheSameFrames)
{
    app = std::make_unique<DemoApp>(*input, *renderer, *window);
    app->startTime = 104.0f; // the eruption: its particles must follow the jump back too
    app->fixedFps = 10;
    app->particleRate = 10;
    app->beforePresent = [this] { readFrame(); };
    app->running = true;
    input->update();
    app->beginMainLoop();
    app->loop.start = 104.0f;
    app->loop.end = 105.0f;
    std::vector<Frame> frames;
    std::vector<float> times;
    for (int i = 0; i < 25; ++i) {
        run(1, 0.1);
        frames.push_back(frame);
        times.push_back(now());
    }
    for (size_t i = 0; i < 15; ++i) {
        EXPECT_FLOAT_EQ(times[i + 10], times[i]) << i;
        EXPECT_TRUE(frames[i + 10].rgb == frames[i].rgb) << "frame " << i << " of the second pass differs";
    }
    EXPECT_FLOAT_EQ(times[9], 104.9f);
    EXPECT_FALSE(frames[0].rgb == frames[5].rgb) << "the show stood still";
}
