// Kept apart from the engine's headers: Xlib's `Window` would clash with the engine's.
#include "gl/platform/SendEvents.h"

#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#include <X11/keysym.h>

namespace {

bool SendTap(int pressType, long pressMask, int releaseType, long releaseMask, void (*fill)(Display*, XEvent&))
{
    Display* display = glfwGetX11Display();
    const ::Window own = glfwGetX11Window(glfwGetCurrentContext());
    if (!display || !own)
        return false;
    XEvent event{};
    event.xany.display = display;
    event.xany.window = own;
    fill(display, event);
    event.type = pressType;
    XSendEvent(display, own, True, pressMask, &event);
    event.type = releaseType;
    XSendEvent(display, own, True, releaseMask, &event);
    XSync(display, False);
    return true;
}

} // namespace

bool SendEscapeTap()
{
    return SendTap(KeyPress, KeyPressMask, KeyRelease, KeyReleaseMask, [](Display* display, XEvent& e) {
        e.xkey.keycode = XKeysymToKeycode(display, XK_Escape);
        e.xkey.same_screen = True;
    });
}

bool SendLeftButtonTap()
{
    return SendTap(ButtonPress, ButtonPressMask, ButtonRelease, ButtonReleaseMask, [](Display*, XEvent& e) {
        e.xbutton.button = Button1;
        e.xbutton.same_screen = True;
    });
}
