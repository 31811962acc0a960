#pragma once
// The show. For now it only keeps the window alive: it clears each frame, stops on Escape (with the
// mouse free or in fullscreen), when the window is closed, or when the show's 140 seconds are over.
#include "QuenloWindow.h"

class Renderer;

class DemoApp {
public:
    DemoApp(InputState& input, Renderer& renderer, Window& window);

    void beginMainLoop();
    bool update(double dt);
    void render();

    bool running = false;
    double time = 0.0;

private:
    static constexpr double ShowLength = 140.0;

    InputState& input;
    Renderer& renderer;
    Window& window;
    double showTime = 0.0;
};
