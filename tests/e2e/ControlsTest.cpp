// Real X key and mouse events sent to the running show.
#include "Program.h"
#include "ScreenshotOrder.h"
#include "core/FSUtils.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Pixels of the clock's colour in the frame's lower-left corner, where the display shows the clock.
int ClockPixels(const fs::path& screenshot)
{
    int format = 0, width = 0, height = 0;
    const auto pixels = UtilLoadImage(screenshot.string(), format, width, height);
    const int bpp = format == GL_RGBA ? 4 : 3;
    int count = 0;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 260; ++x) {
            const unsigned char* p = &pixels[size_t((y * width + x) * bpp)];
            // (0.7, 0.2, 0.1) as the sRGB framebuffer stores it: (218, 124, 89)
            count += std::abs(p[0] - 218) < 30 && std::abs(p[1] - 124) < 30 && std::abs(p[2] - 89) < 30 ? 1 : 0;
        }
    return count;
}

std::vector<fs::path> Screenshots(const fs::path& folder)
{
    std::vector<fs::path> shots;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with("screen-"))
            shots.push_back(entry.path());
    std::sort(shots.begin(), shots.end(),
              [](const fs::path& a, const fs::path& b) { return TakenBefore(a.filename(), b.filename()); });
    return shots;
}

// Sends an event to the running show, then waits for its effect (the `times`-th line saying it) in
// the show's output: a slow frame (a sanitizer build under load takes seconds) must not take two
// presses of a key as one.
auto ThenIn(const fs::path& output)
{
    return [output](const std::function<void()>& send, const char* effect, int times = 1) {
        send();
        return WaitForText(output, effect, std::chrono::seconds(60), times);
    };
}

// The press of `key` in the show's window, to be sent.
auto PressIn(int pid)
{
    return [pid](const char* key) { return std::function<void()>([pid, key] { PressKeyInWindow(pid, key); }); };
}

} // namespace

TEST(Controls, FreeFlyCameraShowsTheDisplayScreenshotsAreSavedAndEscapeEndsTheShow)
{
    const fs::path folder = fs::temp_directory_path() / ("quenlo-controls-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const ProgramRun run = RunProgram({.args = {"--resourceFolder", ShowResources(), "--startTime", "40"},
                                       .workingDirectory = folder,
                                       // the show would run to its end at 140 s: Escape must end it first
                                       .timeout = std::chrono::seconds(90),
                                       .whileRunning = [](const fs::path& output, int pid) {
        const auto then = ThenIn(output);
        const auto press = PressIn(pid);
        if (WaitForText(output, "Entering main loop...") &&
            then(press("F11"), "Screenshot saved as") && // cinematic: no display
            then(press("F1"), "Now using free-fly camera") &&
            then(press("F11"), "Screenshot saved as", 2) &&
            then([pid] { ClickInWindow(pid); }, "Mouse locked, press ESC to release") &&
            then(press("Escape"), "Mouse released, press ESC to exit"))
            PressKeyInWindow(pid, "Escape"); // ends the show
    }});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    for (const char* line : {"Now using free-fly camera", "Mouse locked, press ESC to release",
                             "Mouse released, press ESC to exit", "Exiting main loop..."})
        EXPECT_NE(run.out.find(line), std::string::npos) << line;
    const size_t locked = run.out.find("Mouse locked");
    EXPECT_EQ(run.out.find("Mouse locked", locked + 1), std::string::npos) << "the click locked the mouse twice";

    const auto shots = Screenshots(folder);
    ASSERT_EQ(shots.size(), 2u) << run.out;
    EXPECT_NE(run.out.find("Screenshot saved as " + shots[1].filename().string() + " in game dir!"), std::string::npos);
    EXPECT_GT(ClockPixels(shots[1]), ClockPixels(shots[0]) + 150) << "the clock is shown with the free-fly camera";
    fs::remove_all(folder);
}

// The timeline bar's keys as the X keyboard sends them, and a click while the bar shows: it locks
// nothing, so the first Escape ends the show.
TEST(Controls, TheTimelineKeysStepTheShowAndAClickBesideTheBarLocksNothing)
{
    const ProgramRun run = RunProgram({.args = {"--resourceFolder", ShowResources(), "--startTime", "40"},
                                       .timeout = std::chrono::seconds(90),
                                       .whileRunning = [](const fs::path& output, int pid) {
        const auto then = ThenIn(output);
        const auto press = PressIn(pid);
        if (WaitForText(output, "Entering main loop...") && then(press("Pause"), "Timeline paused") &&
            then(press("t"), "Timeline bar shown") && then(press("period"), "Moved to") &&
            then(press("bracketright"), "Moved to", 2) && then(press("bracketleft"), "Moved to", 3) &&
            then(press("comma"), "Moved to", 4) && then(press("Next"), "Moved to 70.00 s (under water)") &&
            then(press("Prior"), "Moved to 35.00 s (over the island)") &&
            then([pid] { ClickInWindow(pid), PressKeyInWindow(pid, "h"); },
                 "Looping the act 'over the island': loop 35.00 - 70.00 s") &&
            then(press("g"), "Loop cleared: none"))
            PressKeyInWindow(pid, "Escape"); // the mouse is free: this ends the show
    }});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.out.find("Mouse locked"), std::string::npos) << "a click locked the mouse while the bar showed";
    // A frame forward, a second there and back, a frame back: on the grid of 1/30 s throughout.
    std::vector<double> moves;
    for (const std::string& line : Lines(run.out))
        if (line.starts_with("Moved to "))
            moves.push_back(std::stod(line.substr(9)));
    ASSERT_EQ(moves.size(), 6u) << run.out;
    EXPECT_NEAR(moves[1] - moves[0], 1.0, 0.006);
    EXPECT_EQ(moves[2], moves[0]);
    EXPECT_NEAR(moves[0] - moves[3], 1.0 / 30, 0.006);
    EXPECT_NEAR(moves[3] * 30, std::round(moves[3] * 30), 0.15);
}
