#pragma once
// The frame loop: one clock read per frame, the elapsed seconds handed to the application's update,
// then its render. No fixed step and no limit beyond the buffer swap.
#include "core/Log.h"
#include "platform/QuenloWindow.h"

// App provides beginMainLoop(), update(double) -> bool, render() and the fields running and time.
// `clock` gives seconds: the window library's clock, or a fixed-step one for an exact replay.
template <class App, class Clock = double (*)()>
void RunMainLoop(App& app, InputState& input, Clock clock = &Window::Time)
{
    LogInfo("Entering main loop...");
    app.running = true;
    double lastTime = 0.0;
    double lastDelta = 0.0;
    input.update();
    app.beginMainLoop();
    while (app.running) {
        const double now = clock();
        app.time = now;
        double dt = lastDelta;
        if (lastTime != 0.0) {
            dt = now - lastTime;
            lastDelta = dt;
        }
        lastTime = now;
        if (!app.update(dt))
            break;
        app.render();
    }
    app.running = false;
    LogInfo("Exiting main loop...");
}
