#include "platform/HeadlessDisplay.h"

#include "core/Exception.h"
#include "core/Log.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include <unistd.h>

namespace {

const char* const Advice = "Run under an X display (DISPLAY), or let scripts/setup install Xvfb (package xvfb).";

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

std::unique_ptr<HeadlessDisplay> HeadlessDisplay::StartIfNone(int width, int height)
{
    const char* current = std::getenv("DISPLAY");
    if (current && *current)
        return nullptr;
    if (FindProgram("Xvfb").empty())
        QUENLO_THROW_ADVISED("There is no X display (DISPLAY is not set) and Xvfb was not found on the PATH", Advice);
    std::unique_ptr<HeadlessDisplay> display(new HeadlessDisplay());
    // A new file of this process's own, never one somebody placed there.
    std::string name = (std::filesystem::temp_directory_path() / "quenlo-xvfb-XXXXXX").string();
    const int made = mkstemp(name.data());
    if (made < 0)
        QUENLO_THROW("Could not make a log file for Xvfb in " + std::filesystem::temp_directory_path().string());
    close(made);
    display->log = name;
    const std::string screen = std::to_string(std::max(width, 640)) + "x" + std::to_string(std::max(height, 480)) + "x24";
    // -displayfd: Xvfb takes the first free number and writes it to its output, here the log.
    display->server = std::make_unique<ChildProcess>(
        "Xvfb", std::vector<std::string>{"-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
        display->log);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string number;
    while ((number = AnnouncedNumber(display->log)).empty()) {
        if (display->server->poll() || std::chrono::steady_clock::now() > deadline)
            QUENLO_THROW_ADVISED("Xvfb did not start: " + LastLines(display->log, 5), Advice);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    display->displayName = ":" + number;
    setenv("DISPLAY", display->displayName.c_str(), 1);
    LogInfo("No X display: drawing on the virtual display " + display->displayName + " (Xvfb)");
    return display;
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
