/*
 * Drives a real GLFW window in a live GL context and checks its size, resize handlers, frame loop
 * timing, GL error reports and input. Size requests and sent events reach the window only when
 * swapBuffers runs, so those tests swap and sleep, with loops that stop at a fixed number of
 * tries. The frame loop tests hand RunMainLoop a scripted app and clock, so their times don't
 * depend on the machine. The closing test stands outside the fixture: it takes away the display
 * and reads the advice in the exception.
 */
#include "gl/GLFixture.h"
#include "gl/platform/SendEvents.h"
#include "platform/MainLoop.h"
#include "core/Exception.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <gtest/gtest-spi.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace {

// Shared by both handlers and not emptied between tests, so comparing the whole list presumes that
// no handler has run earlier in this process.
std::vector<std::string> calls;

// Marks a non-null pointer with " user", which shows that the pointer given at registration comes
// back with the call.
void FirstHandler(int w, int h, void* user)
{
    calls.push_back("first " + std::to_string(w) + "x" + std::to_string(h) + (user ? " user" : ""));
}
void SecondHandler(int w, int h, void*) { calls.push_back("second " + std::to_string(w) + "x" + std::to_string(h)); }

} // namespace

TEST_F(GLTest, OpensAtTheConfiguredSizeAndLogsItsStart)
{
    EXPECT_EQ(window->width, 800);
    EXPECT_EQ(window->height, 600);
    EXPECT_FALSE(window->fullscreen);
    EXPECT_FALSE(window->mouseLocked);
    EXPECT_TRUE(window->isOpen());
    const std::vector<std::string> expected = {
        "Using window mode", "X = 800, Y= 600",
        "Window size changed: X = 800, Y= 600, aspect=1.33333, calling 0 handlers", "Window opened!"};
    // The first message carries the GLFW version, so it is matched by prefix and the rest exactly.
    auto logged = LoggedMessages();
    ASSERT_GE(logged.size(), 5u);
    EXPECT_TRUE(logged[0].starts_with("using GLFW v3."));
    EXPECT_EQ(std::vector<std::string>(logged.begin() + 1, logged.end()), expected);

    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 800);
    EXPECT_EQ(viewport[3], 600);
}

TEST_F(GLTest, SizeChangeSetsViewportAndCallsHandlersInOrder)
{
    int user = 0;
    ASSERT_TRUE(window->addResizeHandler(FirstHandler, &user));
    ASSERT_TRUE(window->addResizeHandler(SecondHandler, nullptr));
    // The size is only requested here. The loop waits for the window's answer, at most 200 swaps
    // 10 ms apart, about two seconds.
    window->setSize(1024, 512);
    for (int i = 0; i < 200 && window->width != 1024; ++i) {
        window->swapBuffers();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Equality also demands that one size change calls each handler once. The logged aspect is
    // 1024 / 512 = 2.
    EXPECT_EQ(calls, (std::vector<std::string>{"first 1024x512 user", "second 1024x512"}));
    EXPECT_TRUE(WasLogged("Window size changed: X = 1024, Y= 512, aspect=2, calling 2 handlers"));
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 1024);
    EXPECT_EQ(viewport[3], 512);
}

TEST_F(GLTest, SixthResizeHandlerIsRefusedWithAWarning)
{
    for (unsigned i = 0; i < Window::MaxResizeHandlers; ++i)
        EXPECT_TRUE(window->addResizeHandler(SecondHandler, nullptr));
    // Capture begins with the table already full, so the warning found can only come from the
    // refused call.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(window->addResizeHandler(FirstHandler, nullptr));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("WARN: Window resize handler table is full"),
              std::string::npos);
}

class SmallWindowTest : public GLTest {
    // Each dimension is resolved by itself: the width follows the desktop while the height stays
    // at 300.
    WindowSettings windowSettings() const override { return {.width = -1, .height = 300}; }
};

TEST_F(SmallWindowTest, MinusOneTakesTheDesktopSizeAlsoInWindowMode)
{
    EXPECT_EQ(window->width, 1280); // the Xvfb screen of the test run
    EXPECT_EQ(window->height, 300);
}

namespace {

// The least that RunMainLoop needs of an app. It records what each update is given and ends the
// loop by returning false from the call numbered `frames`: with 3, the first two return true and
// the third false.
struct LoopApp {
    bool running = false;
    double time = 0.0;
    std::vector<double> deltas;
    std::vector<double> times;
    int renders = 0;
    int frames = 3;
    void beginMainLoop() {}
    bool update(double dt)
    {
        deltas.push_back(dt);
        times.push_back(time);
        return int(deltas.size()) < frames;
    }
    void render() { ++renders; }
};

// A quarter is exact in binary, so sums and differences of these readings can be compared with ==.
// The value runs on between loops: a second run continues from where the first stopped.
double fakeNow = 0.0;
double FakeClock() { return fakeNow += 0.25; }

} // namespace

TEST_F(GLTest, FrameLoopHandsElapsedClockTimeToUpdate)
{
    InputState input(*window);
    LoopApp app;
    RunMainLoop(app, input, FakeClock);
    // The three readings are 0.25, 0.5 and 0.75. The first frame has no predecessor, so its delta
    // is 0 instead of the clock's reading.
    EXPECT_EQ(app.deltas, (std::vector<double>{0.0, 0.25, 0.25}));
    EXPECT_EQ(app.renders, 2); // the frame whose update says stop is not drawn
    EXPECT_EQ(app.time, 0.75);
    EXPECT_FALSE(app.running);
    EXPECT_TRUE(WasLogged("Exiting main loop..."));

    LoopApp once;
    once.frames = 1;
    RunMainLoop(once, input, FakeClock);
    EXPECT_EQ(once.renders, 0);
    EXPECT_EQ(LoggedMessages().back(), "Exiting main loop...");
}

TEST_F(GLTest, AFixedStepClockMovesOneStepAFrameWhateverTheFramesTake)
{
    InputState input(*window);
    LoopApp app;
    app.frames = 4;
    RunMainLoop(app, input, FixedStepClock(30));
    // Counted from the first frame, not summed: frame k is at 1 + k/30 exactly.
    EXPECT_EQ(app.times, (std::vector<double>{1.0, 1.0 + 1.0 / 30, 1.0 + 2.0 / 30, 1.0 + 3.0 / 30}));
    ASSERT_EQ(app.deltas.size(), 4u);
    EXPECT_EQ(app.deltas[0], 0.0);
    // The times are exact, but the difference of two rounded times need not equal 1/30 to the last
    // bit, hence the tolerance.
    for (size_t k = 1; k < 4; ++k)
        EXPECT_NEAR(app.deltas[k], 1.0 / 30, 1e-12) << k;

    LoopApp again; // a clock of its own starts again at the first frame
    again.frames = 2;
    RunMainLoop(again, input, FixedStepClock(10));
    EXPECT_EQ(again.times, (std::vector<double>{1.0, 1.0 + 1.0 / 10}));
}

TEST_F(GLTest, DriverErrorsFailTheTestWithTheDriversMessage)
{
    glEnable(0x1234); // no driver accepts this capability
    // EXPECT_NONFATAL_FAILURE moves its statement into a function of its own, where neither `this`
    // nor ordinary locals can be used; a static pointer can.
    static GLTest* self;
    self = this;
    EXPECT_NONFATAL_FAILURE(self->expectNoGLErrors(), "GL error: GL_INVALID_ENUM");
    EXPECT_TRUE(takeGLErrors().empty()); // reported once, then gone

    glDrawArrays(GL_TRIANGLES, 0, -1);
    const std::vector<std::string> errors = takeGLErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("GL_INVALID_VALUE"), std::string::npos) << errors[0];
}

TEST_F(GLTest, APressReleasedBeforeTheNextPollIsStillSeenOnce)
{
    // A slow frame polls events seldom: press and release arrive together, and the press must not vanish.
    struct Case {
        const char* name;
        bool (*send)();
        bool (*held)(const Window&);
    };
    // The lambdas capture nothing, which is what lets them convert to the plain function pointers
    // of Case.
    const Case cases[] = {
        {"Escape", [] { return SendEscape(true) && SendEscape(false); },
         [](const Window& w) { return w.keyHeld(GLFW_KEY_ESCAPE); }},
        {"left button", [] { return SendLeftButton(true) && SendLeftButton(false); },
         [](const Window& w) { return w.mouseButtonHeld(GLFW_MOUSE_BUTTON_LEFT); }},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.send()) << "the current context has no X window";
        bool seen = false;
        for (int i = 0; i < 100 && !seen; ++i) {
            window->swapBuffers();
            // Asking uses up a press that is already released: the first query answers true, and
            // the second, with no poll between, must answer false.
            seen = c.held(*window);
            if (!seen)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(seen) << c.name;
        EXPECT_FALSE(c.held(*window)) << "seen once, then released: " << c.name;
    }
}

TEST_F(GLTest, AReleaseAndANewPressWithinOnePollCountAsAnotherPress)
{
    // Two presses of the same key within one slow frame: polling alone sees it held throughout.
    InputState input(*window);
    // The swap comes first, so that input.update() works on the events it has just brought in.
    const auto poll = [&] {
        window->swapBuffers();
        input.update();
    };
    // Waits on the window's own state and not on `input`, because keyPressedOnce uses up the press
    // it reports.
    const auto pressedOnce = [&] {
        // Events reach the window at the swap; give the server a moment to deliver them.
        for (int i = 0; i < 20 && !window->keyHeld(GLFW_KEY_ESCAPE) && !window->keyPresses(GLFW_KEY_ESCAPE); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            window->swapBuffers();
        }
        return input.keyPressedOnce(GLFW_KEY_ESCAPE);
    };
    ASSERT_TRUE(SendEscape(true));
    EXPECT_TRUE(pressedOnce());
    poll();
    EXPECT_FALSE(input.keyPressedOnce(GLFW_KEY_ESCAPE)) << "held, not pressed again";
    // Both events must be waiting when the single poll below runs. A poll between them would show
    // the key up and make the second press easy to see.
    ASSERT_TRUE(SendEscape(false) && SendEscape(true));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    poll();
    EXPECT_TRUE(input.keyPressedOnce(GLFW_KEY_ESCAPE)) << "the second press was lost";
    EXPECT_FALSE(input.keyPressedOnce(GLFW_KEY_ESCAPE));
    ASSERT_TRUE(SendEscape(false));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    poll();
    EXPECT_FALSE(input.keyPressedOnce(GLFW_KEY_ESCAPE));
}

// Without a display the advice is the program's own when it gives one, and otherwise names this
// program under a virtual display.
TEST(WindowAdvice, WithoutADisplayTheAdviceNamesTheProgram)
{
    // This test has no fixture to create the log, so it makes and destroys the ring itself.
    CreateLogRing();
    // Copied into a string, since the pointer from getenv may not outlive the change to the
    // environment.
    const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    unsetenv("DISPLAY");
    // A window that opens after all yields "(opened)", so the comparison fails with a readable
    // text.
    const auto adviceOf = [](const WindowSettings& settings) {
        try {
            Window window(settings, WindowVisibility::Hidden);
        } catch (const quenlo::Error& e) {
            return e.advice;
        }
        return std::string("(opened)");
    };
    EXPECT_EQ(adviceOf({}), std::string("There is no display (DISPLAY is not set): run the program under a virtual "
                                        "one (xvfb-run -a ") +
                                program_invocation_name + ").");
    EXPECT_EQ(adviceOf({.noDisplayAdvice = "record instead."}), "There is no display (DISPLAY is not set): record instead.");
    setenv("DISPLAY", display.c_str(), 1);
    DestroyLogRing();
}
