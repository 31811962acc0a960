#pragma once
// A virtual X display for a run on a machine without one (a render node, a batch job): Xvfb, on a
// display number it picks itself, so that runs started side by side never collide. It serves this
// process, through DISPLAY, until it goes.
#include "core/Process.h"

#include <memory>
#include <string>

class HeadlessDisplay {
public:
    // A display of at least width × height when DISPLAY names none; nothing when it does. Throws
    // with advice when Xvfb cannot be started.
    static std::unique_ptr<HeadlessDisplay> StartIfNone(int width, int height);
    ~HeadlessDisplay();
    HeadlessDisplay(const HeadlessDisplay&) = delete;
    HeadlessDisplay& operator=(const HeadlessDisplay&) = delete;

    const std::string& name() const { return displayName; }

private:
    HeadlessDisplay() = default;
    // Xvfb with a screen of width × height, serving this process; nothing when it did not start,
    // with what it said in `why`.
    static std::unique_ptr<HeadlessDisplay> Launch(int width, int height, std::string& why);
    // Throws with what went wrong when no screen of this size could be made, and the GL driver's
    // largest render target (when known, above 0).
    [[noreturn]] static void RefuseScreen(int width, int height, const std::string& why, int largest,
                                          const std::string& driver);
    std::unique_ptr<ChildProcess> server;
    std::string log;
    std::string displayName;
};
