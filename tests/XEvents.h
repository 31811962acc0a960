#pragma once
// Key and button events sent straight to one X window: only that window receives them, and the
// server's key state is left alone, so no key stays held down for other windows on the display.
#include <X11/Xlib.h>

// `type` is KeyPress, KeyRelease, ButtonPress or ButtonRelease; `detail` the key code or button.
inline void SendInputEvent(Display* display, ::Window window, int type, unsigned detail)
{
    const bool key = type == KeyPress || type == KeyRelease;
    XEvent event{};
    event.type = type;
    event.xany.display = display;
    event.xany.window = window;
    if (key) {
        event.xkey.root = DefaultRootWindow(display);
        event.xkey.same_screen = True;
        event.xkey.keycode = detail;
    } else {
        event.xbutton.root = DefaultRootWindow(display);
        event.xbutton.same_screen = True;
        event.xbutton.button = detail;
        event.xbutton.x = event.xbutton.y = 200;
    }
    const long mask = type == KeyPress ? KeyPressMask
                      : type == KeyRelease ? KeyReleaseMask
                      : type == ButtonPress ? ButtonPressMask
                                            : ButtonReleaseMask;
    XSendEvent(display, window, True, mask, &event);
}
