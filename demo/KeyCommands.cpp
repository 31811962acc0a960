// The viewer takes over: a free-fly camera on the keys and the mouse, the sun on the keypad, and
// one-shot commands that toggle the viewer's switches and steer the show's clock.
#include "DemoApp.h"

#include "core/Log.h"
#include "render/Screenshot.h"
#include "text/QuenloText.h"

#include <cmath>

namespace {

constexpr int LeftMouseButton = 0;
// A drag of 100 pixels turns the view by 20 degrees.
constexpr float MouseDegreesPerPixel = 0.2f;

const char* EnabledWord(bool on) { return on ? "enabled" : "disabled"; }
const char* YesWord(bool on) { return on ? "yes" : "no"; }

// Toggles the flag and reports its new state with `words`.
void Toggle(bool& flag, const char* message, const char* (*words)(bool))
{
    flag = !flag;
    // Each message needs exactly one %1%: by default boost::format throws when the number of
    // arguments does not match its placeholders.
    LogInfo(boost::format(message) % words(flag));
}

// Turns by theta radians and normalizes again, so that many small turns in a row do not let
// rounding change the length. Straight down, (0, -1, 0), turned by 90 degrees becomes (0, 0, -1).
glm::vec3 RotateAboutX(const glm::vec3& d, double theta)
{
    const double c = std::cos(theta), s = std::sin(theta);
    return glm::normalize(glm::vec3(d.x, float(d.y * c - d.z * s), float(d.z * c + d.y * s)));
}

// A direction straight up or down lies on this axis and stays as it is: after Keypad5, the keys 8
// and 2 change nothing until 4 or 6 has tilted the light.
glm::vec3 RotateAboutY(const glm::vec3& d, double theta)
{
    const double c = std::cos(theta), s = std::sin(theta);
    return glm::normalize(glm::vec3(float(d.x * c + d.z * s), d.y, float(d.z * c - d.x * s)));
}

void MoveFreeFlyCamera(DemoApp& app, float step)
{
    Camera& camera = *app.scene->freeFlyCamera;
    const InputState& input = app.input;
    if (input.keyHeld('W'))
        camera.transform = translate(camera.transform, {0.0f, 0.0f, -step});
    if (input.keyHeld('A'))
        camera.transform = translate(camera.transform, {-step, 0.0f, 0.0f});
    if (input.keyHeld('S'))
        camera.transform = translate(camera.transform, {0.0f, 0.0f, step});
    if (input.keyHeld('D'))
        camera.transform = translate(camera.transform, {step, 0.0f, 0.0f});
    if (input.keyHeld(Key::Space))
        camera.transform[3].y += step;
    if (input.keyHeld(Key::Backspace))
        camera.transform = glm::mat4(1.0f);

    if (app.window.mouseLocked) {
        const float yaw = -float(input.mouseDX) * MouseDegreesPerPixel;
        const float tilt = PitchChange(camera.pitch, -float(input.mouseDY) * MouseDegreesPerPixel);
        camera.pitch += tilt;
        rotateInPlace(camera, yaw);
        camera.transform = rotate(camera.transform, tilt, AxisX);
    }
    if (input.keyHeld(Key::LeftControl)) {
        const glm::vec3 p = position(camera.transform);
        camera.transform[3].y = app.scene->terrain->heightAt(p.x, p.z);
    }
    camera.updateViewMatrix();
}

void SteerSun(DemoApp& app, float step)
{
    const double theta = double(step) * 0.017453293005625408;
    glm::vec3& d = app.scene->light->direction;
    const glm::vec3 before = d;
    const InputState& input = app.input;
    if (input.keyHeld(Key::Keypad4))
        d = RotateAboutX(d, -theta);
    if (input.keyHeld(Key::Keypad6))
        d = RotateAboutX(d, theta);
    if (input.keyHeld(Key::Keypad8))
        d = RotateAboutY(d, theta);
    if (input.keyHeld(Key::Keypad2))
        d = RotateAboutY(d, -theta);
    if (input.keyHeld(Key::Keypad5))
        d = glm::vec3(0.0f, -1.0f, 0.0f);
    // A sun being steered does not stand still, whatever the script's ramps say.
    app.sunSteered = d != before;
}

void CaptureMouse(Window& window, bool captured)
{
    window.mouseLocked = captured;
    window.setCursorCaptured(captured);
}

void ReleaseMouse(Window& window) { CaptureMouse(window, false); }

// Mouse look starts with a left click, unless the timeline bar shows (the mouse is its then);
// Escape releases the mouse first, and ends the program when it is already free or the window is
// fullscreen.
bool HandleMouseLock(DemoApp& app)
{
    Window& window = app.window;
    // Read every frame: a click shorter than a frame is kept for the next read, and one that
    // outlived the lock would otherwise lock the mouse again right after Escape freed it.
    const bool clicked = app.input.mouseButtonHeld(LeftMouseButton);
    if (!window.mouseLocked && clicked && !app.timelineBar) {
        CaptureMouse(window, true);
        LogInfo("Mouse locked, press ESC to release");
    }
    if (!app.input.keyPressedOnce(Key::Escape))
        return true;
    if (window.fullscreen || !window.mouseLocked)
        return false;
    ReleaseMouse(window);
    LogInfo("Mouse released, press ESC to exit");
    return true;
}

// A press on the timeline bar, and a drag that began there, move the show to the time under the
// cursor, on the frame grid of the frame keys.
void HandleTimelineBar(DemoApp& app)
{
    if (!app.timelineBar || !app.input.mouseButtonHeld(LeftMouseButton)) {
        app.scrubbing = false;
        return;
    }
    const BarLayout bar(app.window.width, app.window.height, TextScale());
    const glm::ivec2 cursor = app.input.cursorPosition();
    const bool pressed = !app.scrubbing;
    if (pressed && !bar.contains(float(cursor.x), float(cursor.y)))
        return;
    app.scrubbing = true;
    // Held still, the show plays on from where the cursor put it; it jumps again when the cursor moves.
    const float t = StepFrames(bar.timeAt(float(cursor.x)), app.frameRate(), 0, app.latestTime());
    if (pressed || t != app.scrubTime)
        app.jumpTo(t);
    app.scrubTime = t;
}

// The clock keys of the timeline bar (they work with it hidden too): a frame, a second and an act
// back and forth, the loop's ends and the current act's loop, and the bar itself.
void HandleTimelineKeys(DemoApp& app)
{
    InputState& input = app.input;
    const float t = app.script->timeline.getTime(), latest = app.latestTime();
    const std::vector<Act>& acts = app.script->data.acts;
    if (input.keyPressedOnce('T')) {
        app.timelineBar = !app.timelineBar;
        Window& window = app.window;
        if (app.timelineBar && window.mouseLocked)
            ReleaseMouse(window);
        else if (!app.timelineBar && window.fullscreen) { // fullscreen keeps the mouse captured otherwise
            CaptureMouse(window, true);
        }
        LogInfo(app.timelineBar ? "Timeline bar shown" : "Timeline bar hidden");
    }
    std::optional<float> to;
    if (input.keyPressedOnce(','))
        to = StepFrames(t, app.frameRate(), -1, latest);
    if (input.keyPressedOnce('.'))
        to = StepFrames(t, app.frameRate(), 1, latest);
    if (input.keyPressedOnce('['))
        to = StepSeconds(t, -1.0f, latest);
    if (input.keyPressedOnce(']'))
        to = StepSeconds(t, 1.0f, latest);
    if (input.keyPressedOnce(Key::PageUp))
        to = PreviousActStart(acts, t);
    if (input.keyPressedOnce(Key::PageDown))
        to = NextActStart(acts, t);
    if (to && *to <= latest) {
        app.jumpTo(*to);
        LogInfo(boost::format("Moved to %1$.2f s (%2%)") % *to % ActName(acts, *to));
    }
    if (input.keyPressedOnce('G')) {
        const char* what = app.loop.cycle(t);
        LogInfo(boost::format("%1%: %2%") % what % (app.loop.start ? LoopText(app.loop) : std::string("none")));
    }
    if (input.keyPressedOnce('H')) {
        app.loop.loopAct(acts, t, std::min(app.endTime, ShowScript::ShowLength));
        LogInfo(boost::format("Looping the act '%1%': %2%") % ActName(acts, t) % LoopText(app.loop));
    }
}

// What the held keys ask to see, and the shadow pass's polygon offset tuned while they are held.
void ReadHeldKeys(DemoApp& app)
{
    const InputState& input = app.input;
    ViewerState& viewer = app.viewer;
    viewer.sceneFromLight = input.keyHeld('B');
    viewer.showShadowMap = input.keyHeld('N');
    viewer.showOcclusion = input.keyHeld('V');
    if (!viewer.shadowsEnabled)
        return;
    const float step = 0.01f;
    if (input.keyHeld(Key::Keypad7))
        viewer.shadowOffsetFactor += step;
    if (input.keyHeld(Key::Keypad9))
        viewer.shadowOffsetFactor -= step;
    if (input.keyHeld(Key::Keypad1))
        viewer.shadowOffsetUnits += step;
    if (input.keyHeld(Key::Keypad3))
        viewer.shadowOffsetUnits -= step;
    if (input.keyHeld(Key::KeypadSubtract))
        LogInfo(boost::format("polyA: %1% polyB: %2%") % viewer.shadowOffsetFactor % viewer.shadowOffsetUnits);
}

} // namespace

// Returns the part of delta that keeps the pitch within -90 to 90 degrees. From 85, a delta of 10
// would reach 95, so 10 - 5 = 5 is returned; from -85, a delta of -10 gives -5.
float PitchChange(float pitch, float delta)
{
    if (pitch + delta > 90.0f)
        return delta - (pitch + delta - 90.0f);
    if (pitch + delta < -90.0f)
        return delta - (pitch + delta + 90.0f);
    return delta;
}

bool handleInput(DemoApp& app, double dt)
{
    handleKeyCommands(app);
    ReadHeldKeys(app);
    float step = float(dt * 100.0);
    if (app.input.keyHeld(Key::LeftShift))
        step *= 5.0f;
    MoveFreeFlyCamera(app, step);
    SteerSun(app, step);
    HandleTimelineBar(app);
    const bool keepRunning = HandleMouseLock(app);
    app.input.update();
    return keepRunning;
}

void handleKeyCommands(DemoApp& app)
{
    InputState& input = app.input;
    Renderer& renderer = app.renderer;
    ViewerState& viewer = app.viewer;
    ShowScene& scene = *app.scene;
    if (input.keyPressedOnce(Key::F1)) {
        const bool toCinematic = app.currentCamera == scene.freeFlyCamera;
        app.currentCamera = toCinematic ? scene.cinematicCamera : scene.freeFlyCamera;
        LogInfo(toCinematic ? "Now using cinematic camera" : "Now using free-fly camera");
    }
    if (input.keyPressedOnce(Key::F2)) {
        uint8_t& mode = app.texts->console.mode;
        mode = uint8_t((mode + 1) % 3);
        const char* const messages[] = {"Hide console", "Autohide console", "Always show console"};
        LogInfo(messages[mode]);
    }
    if (input.keyPressedOnce(Key::F3))
        Toggle(viewer.wireframe, "Wireframe drawing %1%", EnabledWord);
    if (input.keyPressedOnce(Key::F4))
        Toggle(viewer.cullingEnabled, "Backface culling %1%", EnabledWord);
    if (input.keyPressedOnce(Key::F5)) {
        const glm::vec3 p = position(app.currentCamera->getTransform());
        LogWarning(boost::format("Current cam position is (%f,%f,%f)") % p.x % p.y % p.z);
    }
    if (input.keyPressedOnce(Key::F6))
        Toggle(viewer.shadowsEnabled, "Shadow mapping %1%", EnabledWord);
    if (input.keyPressedOnce(Key::F7)) {
        viewer.combinedTrees = !viewer.combinedTrees;
        LogInfo(viewer.combinedTrees ? "Now using combined trees" : "Now using seperate trees");
    }
    if (input.keyPressedOnce(Key::F8))
        Toggle(viewer.postProcessing, "Render-to-texture and post-processing %1%", EnabledWord);
    if (input.keyPressedOnce(Key::F9)) {
        app.reloadPrograms();
    }
    if (input.keyPressedOnce('J'))
        Toggle(viewer.shadowsFollowCinematic, "Shadows for cinematic cam only: %1%", YesWord);
    if (input.keyPressedOnce('I'))
        viewer.clearColour = {0.2f, 0.2f, 0.2f, 1.0f};
    if (input.keyPressedOnce('O'))
        viewer.clearColour = {0.0f, 0.0f, 0.0f, 1.0f};
    if (input.keyPressedOnce('K')) {
        scene.bubbles->restart();
        scene.splash->restart();
        scene.volcano->restart();
    }
    if (input.keyPressedOnce('L'))
        Toggle(viewer.particlesEnabled, "Particle drawing (and updating) %1%", EnabledWord);
    if (input.keyPressedOnce('Y'))
        Toggle(viewer.reduceShadowSwimming, "Reduce shadow swimming: %1%", YesWord);
    if (input.keyPressedOnce('U'))
        Toggle(viewer.debugWaterNormals, "Debug water normals: %1%", YesWord);
    if (input.keyPressedOnce(Key::F11))
        TakeScreenshot();
    if (input.keyPressedOnce(Key::Right))
        app.jumpTo(float(double(app.script->timeline.getTime()) + 5.0));
    if (input.keyPressedOnce(Key::Pause)) {
        app.timelineRunning = !app.timelineRunning;
        app.soundtrack.setMusicPaused(!app.timelineRunning);
        LogInfo(boost::format("Timeline %1%") % (app.timelineRunning ? "resumed" : "paused"));
    }
    if (input.keyPressedOnce(Key::End)) {
        app.script->timeline.reset();
        app.afterJump();
        LogInfo("Timeline reset by user");
    }
    HandleTimelineKeys(app);
    renderer.verboseFlush = input.keyHeld('M');
}
