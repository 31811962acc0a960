// Kept apart from the engine's headers: Xlib's `Window` would clash with the engine's.
#include "gl/platform/SendEvents.h"
#include "XEvents.h"

#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#include <X11/keysym.h>

namespace {

// The detail comes from a function because a keycode depends on the display, which is only looked
// up here; the button's function ignores its argument.
bool Send(int type, unsigned (*detail)(Display*))
{
    Display* display = glfwGetX11Display();
    const ::Window own = glfwGetX11Window(glfwGetCurrentContext());
    if (!display || !own)
        return false;
    SendInputEvent(display, own, type, detail(display));
    // Waits until the server has handled the request, so the event exists before the caller's next
    // poll.
    XSync(display, False);
    return true;
}

} // namespace

bool SendEscape(bool press)
{
    return Send(press ? KeyPress : KeyRelease,
                [](Display* display) { return unsigned(XKeysymToKeycode(display, XK_Escape)); });
}

bool SendLeftButton(bool press)
{
    return Send(press ? ButtonPress : ButtonRelease, [](Display*) { return unsigned(Button1); });
}
