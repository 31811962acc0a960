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
    std::unique_ptr<ChildProcess> server;
    std::string log;
    std::string displayName;
};
