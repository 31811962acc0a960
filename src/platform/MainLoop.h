#pragma once
// The frame loop: one clock read per frame, the elapsed seconds handed to the application's update,
// then its render. No limit beyond the buffer swap; a fixed step comes from a clock that counts
// frames instead of reading the time.
#include "core/Log.h"
#include "platform/QuenloWindow.h"

// A clock for RunMainLoop that moves by 1/fps every frame, however long the frames take, so that a
// run gives the same frames every time (recording, tests). Frame k reads 1 + k/fps: the loop takes
// a clock of 0 for "no frame yet".
class FixedStepClock {
public:
    explicit FixedStepClock(int framesPerSecond) : fps(framesPerSecond) {}
    double operator()() { return 1.0 + double(step++) / fps; }

private:
    int fps;
    long step = 0;
};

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
