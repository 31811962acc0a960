/*
 * Advances the show's clock once per update and tells the caller whether to go on; rendering only
 * clears the buffers and swaps.
 */
#include "DemoApp.h"

#include <GL/glew.h>

DemoApp::DemoApp(InputState& inputState, Renderer& appRenderer, Window& appWindow)
    : input(inputState), renderer(appRenderer), window(appWindow)
{
}

void DemoApp::beginMainLoop() { showTime = 0.0; }

bool DemoApp::update(double dt)
{
    bool keepRunning = true;
    if (input.keyPressedOnce(Key::Escape) && (!window.mouseLocked || window.fullscreen))
        keepRunning = false;
    input.update();
    showTime += dt;
    // Reaching exactly 140 seconds already ends the show.
    return showTime < ShowLength && keepRunning && window.isOpen();
}

void DemoApp::render()
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    window.swapBuffers();
}
