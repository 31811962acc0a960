#include "platform/HeadlessDisplay.h"

#include "core/Exception.h"
#include "core/Log.h"
#include "platform/QuenloWindow.h"

#include <boost/algorithm/string/trim.hpp>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <unistd.h>

namespace {

const char* const Advice = "Run under an X display (DISPLAY), or let scripts/setup install Xvfb (package xvfb).";

// The smallest virtual screen asked for, the size of a probe's too.
constexpr struct {
    int x, y;
} SmallestScreen = {640, 480};

// What Xvfb said when it failed, on one line: its fatal error ("Couldn't add screen 0") when it
// names one, not the display numbers it tried first.
std::string ServerMessage(const std::string& log)
{
    std::string message;
    std::istringstream lines(LastLines(log, 5));
    for (std::string line; std::getline(lines, line);) {
        for (size_t at; (at = line.find("(EE)")) != std::string::npos;)
            line.erase(at, 4);
        boost::algorithm::trim(line);
        if (!line.empty())
            message += (message.empty() ? "" : " ") + line;
    }
    const std::string fatal = "Fatal server error:";
    if (const size_t at = message.find(fatal); at != std::string::npos)
        message = boost::algorithm::trim_copy(message.substr(at + fatal.size()));
    return message.empty() ? "no message" : message;
}

// The largest render target of the GL driver on the current display, with the driver's name, the
// window library closed again.
int LargestRenderTargetHere(std::string& driver)
{
    const int largest = LargestRenderTarget(driver);
    glfwTerminate();
    return largest;
}

// The display number Xvfb wrote on its own line, or "".
std::string AnnouncedNumber(const std::string& log)
{
    std::ifstream in(log);
    static const std::regex number("^[0-9]+$");
    for (std::string line; std::getline(in, line);)
        if (std::regex_match(line, number))
            return line;
    return "";
}

} // namespace

std::unique_ptr<HeadlessDisplay> HeadlessDisplay::Launch(int width, int height, std::string& why)
{
    std::unique_ptr<HeadlessDisplay> display(new HeadlessDisplay());
    // A new file of this process's own, never one somebody placed there.
    std::string name = (std::filesystem::temp_directory_path() / "quenlo-xvfb-XXXXXX").string();
    const int made = mkstemp(name.data());
    if (made < 0)
        QUENLO_THROW("Could not make a log file for Xvfb in " + std::filesystem::temp_directory_path().string());
    close(made);
    display->log = name;
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // -displayfd: Xvfb takes the first free number and writes it to its output, here the log.
    display->server = std::make_unique<ChildProcess>(
        "Xvfb", std::vector<std::string>{"-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
        display->log);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string number;
    while ((number = AnnouncedNumber(display->log)).empty()) {
        if (display->server->poll() || std::chrono::steady_clock::now() > deadline) {
            why = ServerMessage(display->log);
            return nullptr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    display->displayName = ":" + number;
    setenv("DISPLAY", display->displayName.c_str(), 1);
    return display;
}

std::unique_ptr<HeadlessDisplay> HeadlessDisplay::StartIfNone(int width, int height)
{
    const char* current = std::getenv("DISPLAY");
    if (current && *current)
        return nullptr;
    if (FindProgram("Xvfb").empty())
        QUENLO_THROW_ADVISED("There is no X display (DISPLAY is not set) and Xvfb was not found on the PATH", Advice);
    width = std::max(width, SmallestScreen.x);
    height = std::max(height, SmallestScreen.y);
    std::string why;
    std::unique_ptr<HeadlessDisplay> display = Launch(width, height, why);
    // When a screen of the smallest size can be made, it was the size; the driver's limit is learnt there.
    if (!display && (width > SmallestScreen.x || height > SmallestScreen.y)) {
        std::string ignored, driver;
        if (const std::unique_ptr<HeadlessDisplay> probe = Launch(SmallestScreen.x, SmallestScreen.y, ignored))
            RefuseScreen(width, height, why, LargestRenderTargetHere(driver), driver);
    }
    if (!display)
        QUENLO_THROW_ADVISED("Xvfb did not start: " + why, Advice);
    LogInfo("No X display: drawing on the virtual display " + display->displayName + " (Xvfb)");
    return display;
}

void HeadlessDisplay::RefuseScreen(int width, int height, const std::string& why, int largest, const std::string& driver)
{
    std::string message = (boost::format("A virtual screen of %1% x %2% pixels for the window could not be made (Xvfb: "
                                         "%3%)") %
                           width % height % why)
                              .str();
    std::string advice = "Pass a smaller window size (--winX and --winY, or --fullX and --fullY); use --help for help.";
    if (largest > 0) {
        message += (boost::format("; the GL driver (%1%) renders into at most %2% x %2% pixels") % driver % largest).str();
        if (width > largest || height > largest)
            advice = (boost::format("Pass a window size of at most %1% (--winX and --winY, or --fullX and --fullY); use "
                                    "--help for help.") %
                      largest)
                         .str();
    }
    QUENLO_THROW_ADVISED(message, advice);
}

HeadlessDisplay::~HeadlessDisplay()
{
    // SIGTERM, so that Xvfb removes its lock and socket and the number is free again. There is no
    // server when starting it failed.
    if (server)
        server->stop();
    if (!displayName.empty())
        unsetenv("DISPLAY");
    std::error_code ignored;
    std::filesystem::remove(log, ignored);
}
