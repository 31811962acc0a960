#pragma once
// Runs the real program as a child process and collects what it wrote and how it ended.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct ProgramRun {
    int status = -1; // exit status, or -1 when it did not exit by itself
    std::string out;
    std::string err;
};

struct ProgramOptions {
    std::vector<std::string> args;
    std::filesystem::path program = QUENLO_BINARY; // the show, unless another program is named
    std::filesystem::path workingDirectory;        // default: a fresh temporary folder
    std::vector<std::string> unsetEnvironment;     // e.g. "DISPLAY"
    std::vector<std::pair<std::string, std::string>> setEnvironment;
    std::chrono::seconds timeout{60};
    // Standard error into the same file as standard output, so `out` keeps the order of both.
    bool errorsIntoOutput = false;
    // A program that runs this one, with its own words before it ("xvfb-run", "-a"); its status is the run's.
    std::vector<std::string> wrapper;
    // A session and process group of its own, so that a signal can go to all of it, as a terminal's
    // Ctrl+C goes to everything in its foreground.
    bool ownSession = false;
    // Called once the child is started, with the file its standard output goes to and its process id.
    std::function<void(const std::filesystem::path& output, int pid)> whileRunning;
};

ProgramRun RunProgram(const ProgramOptions& options);

// A resource folder with the project's programs and the generated content, for --resourceFolder.
std::string ShowResources();

// What a command (run through the shell) printed on its standard output and error.
std::string CommandOutput(const std::string& command);

// The lines of a text, in order.
std::vector<std::string> Lines(const std::string& text);

// Waits until the file contains `text` `times` times (true) or the time is up (false).
bool WaitForText(const std::filesystem::path& file, const std::string& text,
                 std::chrono::seconds timeout = std::chrono::seconds(60), int times = 1);

// Presses the key (an X key name such as "Escape") in the window of process `pid` once it is mapped, and
// releases it a second later. The events go to that window alone; other programs' windows see nothing.
void PressKeyInWindow(int pid, const std::string& key);

// Clicks the left mouse button in the window of process `pid`.
void ClickInWindow(int pid);
