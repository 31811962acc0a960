// The viewer's keys and mouse, through an input device of the test's own.
#include "ShowFixture.h"

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

namespace {

class ControlsTest : public ShowTest {};

} // namespace

TEST_F(ControlsTest, ToggleKeysFireOncePerPressAndSayTheNewState)
{
    open(30.0f);
    device.held.insert(Key::F3);
    run(10, 0.05); // held for many frames
    EXPECT_TRUE(app->viewer.wireframe);
    EXPECT_TRUE(WasLogged("Wireframe drawing enabled"));
    device.held.clear();
    run(1, 0.05); // released
    press(Key::F3);
    EXPECT_FALSE(app->viewer.wireframe);
    EXPECT_TRUE(WasLogged("Wireframe drawing disabled"));

    const struct {
        int key;
        bool ViewerState::*flag;
        const char* message;
    } toggles[] = {
        {Key::F4, &ViewerState::cullingEnabled, "Backface culling disabled"},
        {Key::F6, &ViewerState::shadowsEnabled, "Shadow mapping disabled"},
        {Key::F7, &ViewerState::combinedTrees, "Now using seperate trees"},
        {Key::F8, &ViewerState::postProcessing, "Render-to-texture and post-processing disabled"},
        {'J', &ViewerState::shadowsFollowCinematic, "Shadows for cinematic cam only: no"},
        {'L', &ViewerState::particlesEnabled, "Particle drawing (and updating) disabled"},
        {'Y', &ViewerState::reduceShadowSwimming, "Reduce shadow swimming: no"},
        {'U', &ViewerState::debugWaterNormals, "Debug water normals: yes"},
    };
    for (const auto& t : toggles) {
        const bool before = app->viewer.*t.flag;
        press(t.key);
        EXPECT_NE(app->viewer.*t.flag, before) << t.message;
        EXPECT_TRUE(WasLogged(t.message)) << t.message;
    }

    for (int i = 0; i < 3; ++i)
        press(Key::F2);
    const auto logged = LoggedMessages();
    std::vector<std::string> console;
    for (const auto& m : logged)
        if (m.ends_with("console"))
            console.push_back(m);
    EXPECT_EQ(console, (std::vector<std::string>{"Always show console", "Hide console", "Autohide console"}));
}

TEST_F(ControlsTest, TheFreeFlyCameraMovesAndLooksAround)
{
    open(30.0f);
    press(Key::F1);
    EXPECT_EQ(app->currentCamera, app->scene->freeFlyCamera);
    EXPECT_TRUE(WasLogged("Now using free-fly camera"));

    // One second of W at 1/60 s per frame: 100 units along the view; with Left Shift 500.
    for (const bool shift : {false, true}) {
        Camera& camera = *app->scene->freeFlyCamera;
        const glm::vec3 start = position(camera.transform), forward = -glm::vec3(camera.transform[2]);
        device.held = {'W'};
        if (shift)
            device.held.insert(Key::LeftShift);
        run(60, 1.0 / 60.0);
        device.held.clear();
        const glm::vec3 moved = position(camera.transform) - start;
        EXPECT_NEAR(glm::length(moved), shift ? 500.0f : 100.0f, 0.05f);
        EXPECT_NEAR(glm::dot(glm::normalize(moved), forward), 1.0f, 1e-4f);
    }

    // Mouse look stops at 90° up: from 85, asking for 10 more tilts by 5.
    window->mouseLocked = true;
    Camera& camera = *app->scene->freeFlyCamera;
    camera.pitch = 85.0f;
    const glm::vec3 before = -glm::vec3(camera.transform[2]);
    device.cursor.y -= 50; // 50 pixels up is 10 degrees
    run(2, 0.0);           // the move is measured in one frame and applied in the next
    EXPECT_FLOAT_EQ(camera.pitch, 90.0f);
    const glm::vec3 after = -glm::vec3(camera.transform[2]);
    EXPECT_NEAR(glm::degrees(std::acos(glm::clamp(glm::dot(before, after), -1.0f, 1.0f))), 5.0f, 0.01f);
    device.cursor.y -= 50;
    run(2, 0.0);
    EXPECT_FLOAT_EQ(camera.pitch, 90.0f);
}

TEST_F(ControlsTest, TheSunFollowsTheKeypadOnlyWhileTheShowIsPaused)
{
    open(30.0f);
    device.held = {Key::Keypad5};
    run(1, 0.05);
    EXPECT_NE(app->scene->light->direction, glm::vec3(0.0f, -1.0f, 0.0f)); // the running show sets the sun again
    press(Key::Pause);
    EXPECT_FALSE(app->timelineRunning);
    device.held = {Key::Keypad5};
    run(1, 0.05);
    EXPECT_EQ(app->scene->light->direction, glm::vec3(0.0f, -1.0f, 0.0f));
    device.held = {Key::Keypad8};
    run(1, 0.1); // 10 degrees about the vertical
    EXPECT_EQ(app->scene->light->direction, glm::vec3(0.0f, -1.0f, 0.0f));
    device.held = {Key::Keypad6};
    run(1, 0.1);
    EXPECT_NEAR(app->scene->light->direction.z, -std::sin(glm::radians(10.0f)), 1e-5f);
    EXPECT_NEAR(glm::length(app->scene->light->direction), 1.0f, 1e-6f);

    // Each key turns the sun by 10° in a tenth of a second: 4 and 6 about x, 8 and 2 about y.
    const glm::vec3 start = glm::normalize(glm::vec3(0.3f, -0.8f, 0.5f));
    const struct {
        int key;
        float degrees;
        glm::vec3 axis;
    } turns[] = {{Key::Keypad4, -10.0f, AxisX}, {Key::Keypad6, 10.0f, AxisX}, {Key::Keypad8, 10.0f, AxisY},
                 {Key::Keypad2, -10.0f, AxisY}};
    for (const auto& turn : turns) {
        app->scene->light->direction = start;
        device.held = {turn.key};
        run(1, 0.1);
        const glm::vec3 expected = glm::vec3(glm::rotate(glm::mat4(1.0f), glm::radians(turn.degrees), turn.axis) *
                                             glm::vec4(start, 0.0f));
        EXPECT_NEAR(glm::distance(app->scene->light->direction, expected), 0.0f, 1e-5f) << turn.key;
    }
    device.held.clear();
}

TEST_F(ControlsTest, F9ReloadsTheProgramsWithTheirWaveTrainsAndTheDebugViewsShowTheirTargets)
{
    open(30.0f);
    run(2, 0.05);
    const Frame normal = frame;
    press(Key::F9);
    EXPECT_TRUE(WasLogged("Reloaded all shaders"));
    GLfloat amplitude = 0.0f;
    glGetUniformfv(app->programs.waterShader->program, glGetUniformLocation(app->programs.waterShader->program, "uni_Amplitude[0]"),
                   &amplitude);
    EXPECT_EQ(amplitude, app->scene->terrain->waveAmplitude[0]) << "a relinked program has lost its uniforms";

    // Held keys: B draws the scene from the sun, N shows the shadow map, V the light-scattering target.
    const auto held = [&](int key) {
        device.held = {key};
        run(1, 0.0);
        device.held.clear();
        return frame;
    };
    const auto difference = [&](const Frame& a) {
        double sum = 0.0;
        for (size_t i = 0; i < a.rgb.size(); ++i)
            sum += std::abs(int(a.rgb[i]) - int(normal.rgb[i]));
        return sum / double(a.rgb.size());
    };
    const auto grey = [](const Frame& f) {
        return f.share([](glm::vec3 c) { return std::abs(c.r - c.g) < 3 && std::abs(c.g - c.b) < 3; });
    };
    const Frame sun = held('B'), shadowMap = held('N'), scatter = held('V');
    EXPECT_GT(difference(sun), 10.0);
    EXPECT_GT(difference(shadowMap), 10.0);
    EXPECT_GT(grey(shadowMap), 0.99) << "depths show as greys";
    // Most of the map lies at the far end, white; the casters nearer the sun in darker greys.
    EXPECT_GT(shadowMap.share([](glm::vec3 c) { return c.r > 200; }), 0.5) << "the map shows black";
    EXPECT_GT(shadowMap.share([](glm::vec3 c) { return c.r < 200; }), 0.01) << "the map shows no casters";
    EXPECT_GT(difference(scatter), 10.0);
    EXPECT_LT(grey(normal), 0.5);
}

TEST_F(ControlsTest, EscapeReleasesTheMouseBeforeItEndsTheShow)
{
    open(30.0f);
    device.buttons = {0};
    run(1, 0.05);
    device.buttons.clear();
    EXPECT_TRUE(window->mouseLocked);
    EXPECT_TRUE(WasLogged("Mouse locked, press ESC to release"));
    device.held = {Key::Escape};
    EXPECT_TRUE(run(1, 0.05));
    EXPECT_FALSE(window->mouseLocked);
    EXPECT_TRUE(WasLogged("Mouse released, press ESC to exit"));
    device.held.clear();
    EXPECT_TRUE(run(1, 0.05));
    device.held = {Key::Escape};
    EXPECT_FALSE(run(1, 0.05));
}

TEST_F(ControlsTest, TheClockKeysSkipPauseAndRestartTheShow)
{
    open(2.0f);
    const int starts = app->soundtrack.musicStartCount();
    EXPECT_TRUE(app->soundtrack.quacksPaused());
    press(Key::Right); // 2 → 7: the quacking starts on the way, once
    EXPECT_NEAR(app->script->timeline.getTime(), 7.05f, 0.001f); // the opening frame takes no time
    EXPECT_FALSE(app->soundtrack.quacksPaused());
    EXPECT_TRUE(WasLogged("SetTime called"));
    for (int i = 0; i < 3; ++i)
        press(Key::Right); // past the start of the music at 18
    EXPECT_EQ(app->soundtrack.musicStartCount(), starts + 1);

    press(Key::Pause);
    EXPECT_TRUE(app->soundtrack.musicPaused());
    EXPECT_TRUE(WasLogged("Timeline paused"));
    const float paused = app->script->timeline.getTime();
    EXPECT_TRUE(run(3, 100.0)); // the program runs on, the show stands still
    EXPECT_EQ(app->script->timeline.getTime(), paused);
    press(Key::Pause);
    EXPECT_FALSE(app->soundtrack.musicPaused());
    EXPECT_TRUE(WasLogged("Timeline resumed"));

    press(Key::End);
    EXPECT_TRUE(WasLogged("Timeline reset by user"));
    EXPECT_LT(app->script->timeline.getTime(), 0.2f);
}

TEST_F(ControlsTest, ParticleCountAndRestartKeys)
{
    open(104.0f);
    auto count = [&](std::set<int> keys) {
        device.held = keys;
        run(1, 0.1);
        device.held.clear();
        run(1, 0.1);
        const auto logged = LoggedMessages();
        const auto line = std::find_if(logged.rbegin(), logged.rend(),
                                       [](const std::string& m) { return m.starts_with("Particle count: "); });
        return line == logged.rend() ? -1 : std::stoi(line->substr(16));
    };
    run(30, 0.1);
    const int erupting = count({'P'});
    EXPECT_GT(erupting, 50);
    EXPECT_LT(count({'P', 'K'}), erupting / 4); // the volcano starts over from its two sources
}

TEST_F(ControlsTest, JumpsLandOnTheStateOfTheirTime)
{
    open(10.0f);
    const auto now = [&] { return app->script->timeline.getTime(); };
    const auto musicAt = [&](float track) { return double(now()) - double(track); };

    // Paused, Right moves the show 5 s on: the ramps stay in range, the clock shows the new time, the
    // music of that time is placed there and stays paused.
    press(Key::Pause);
    const float paused = now();
    press(Key::Right);
    EXPECT_NEAR(now(), paused + 5.0f, 1e-3f);
    EXPECT_EQ(app->texts->clockText->text, ClockText(now()));
    for (const auto& ramp : {app->script->introBlend, app->script->introFadeIn, app->script->introFadeOut, app->script->introWavyness})
        EXPECT_LE(ramp->value, 1.0f);
    for (int i = 0; i < 2; ++i)
        press(Key::Right); // the first track, 7 s in
    EXPECT_EQ(app->soundtrack.currentMusicTrack(), 1);
    EXPECT_TRUE(app->soundtrack.musicPaused());
    EXPECT_NEAR(app->soundtrack.musicPlayedPosition(), musicAt(app->script->musicStart(1)), 1e-3);

    // Running, a jump into the water: the second track at its place, the water's sound, no splash.
    press(Key::Pause);
    const int splashes = app->soundtrack.splashCount();
    while (now() < 78.0f)
        press(Key::Right);
    ASSERT_TRUE(app->frameState().underwater);
    EXPECT_EQ(app->soundtrack.splashCount(), splashes) << "a jump played the splash of a dive nobody saw";
    EXPECT_TRUE(app->soundtrack.filterActive());
    EXPECT_FALSE(app->soundtrack.bubblesPaused());
    EXPECT_EQ(app->soundtrack.currentMusicTrack(), 2);
    EXPECT_FALSE(app->soundtrack.musicPaused());
    // The show ran the two frames of the press on; the test's silent device holds the music still.
    EXPECT_NEAR(app->soundtrack.musicPlayedPosition(), musicAt(app->script->musicStart(2)), 0.1 + 1e-3);
    EXPECT_FALSE(app->scene->bubbles->firstUpdate) << "the particles were not run forward to the time";

    // End starts over: no music, the water left.
    press(Key::End);
    EXPECT_LT(now(), 0.2f);
    EXPECT_EQ(app->soundtrack.currentMusicTrack(), 0);
    EXPECT_FALSE(app->frameState().underwater);
    EXPECT_TRUE(app->soundtrack.bubblesPaused());
}

// What the frame leaves set is what the next one starts from: with the viewer's culling off the
// sea leaves faces unculled, the debug view leaves them culled, and the wireframe switch leaves
// lines for the next frame's shadow casters.
TEST_F(ControlsTest, AFrameLeavesCullingAndPolygonModeForTheNext)
{
    open(30.0f);
    run(1, 0.05);
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    press(Key::F4);
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE)) << "the sea leaves culling off";
    press(Key::F3);
    GLint mode[2] = {};
    glGetIntegerv(GL_POLYGON_MODE, mode);
    EXPECT_EQ(mode[0], GL_LINE);
    press(Key::F1);
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE)) << "the debug view leaves culling on";
    glGetIntegerv(GL_POLYGON_MODE, mode);
    EXPECT_EQ(mode[0], GL_FILL) << "and faces filled";
}
