#include "platform/DisplayLoss.h"

#include "platform/Interrupt.h"

#include <string>

#include <X11/Xlib.h>

namespace {

// Xlib ends the process once this returns, and nothing of the window or its context can be used
// any more, so it does not return.
int DisplayLost(Display* display)
{
    const char* name = display ? DisplayString(display) : nullptr;
    EndCutShort(std::string("the X display ") + (name && *name ? std::string(name) + " " : "") +
                "was lost (its connection broke)");
}

} // namespace

void EndWhenTheDisplayIsLost() { XSetIOErrorHandler(DisplayLost); }
