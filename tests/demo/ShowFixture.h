#pragma once
// The whole show in a hidden window, driven frame by frame with a fixed step and input of the
// test's own; frames are read back before they are presented.
#include "DemoApp.h"
#include "platform/MainLoop.h"
#include "gl/GLFixture.h"
#include "gl/ImageFixture.h"
#include "gl/TempFolder.h"
#include "core/FSUtils.h"

#include <filesystem>
#include <set>

// Keys and buttons the test holds.
struct TestInput : InputDevice {
    std::set<int> held;
    std::set<int> buttons;
    glm::ivec2 cursor{0, 0};
    bool keyHeld(int key) const override { return held.contains(key); }
    bool mouseButtonHeld(int button) const override { return buttons.contains(button); }
    int wheelPosition() const override { return 0; }
    glm::ivec2 cursorPosition() const override { return cursor; }
};

// A frame read back: rows bottom first, RGB.
struct Frame {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;

    glm::vec3 pixel(int x, int y) const
    {
        const uint8_t* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
        return {p[0], p[1], p[2]};
    }
    // Mean colour of a rectangle given in fractions of the frame (0…1, y up).
    glm::vec3 mean(float x0 = 0, float y0 = 0, float x1 = 1, float y1 = 1) const
    {
        glm::dvec3 sum(0.0);
        int n = 0;
        for (int y = int(y0 * float(height)); y < int(y1 * float(height)); ++y)
            for (int x = int(x0 * float(width)); x < int(x1 * float(width)); ++x, ++n)
                sum += glm::dvec3(pixel(x, y));
        return glm::vec3(sum / double(std::max(n, 1)));
    }
    // The share of pixels for which `test` holds.
    template <class Test>
    double share(Test test) const
    {
        int n = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                n += test(pixel(x, y)) ? 1 : 0;
        return double(n) / double(width * height);
    }
    void save(const std::filesystem::path& path) const
    {
        std::filesystem::remove(path);
        WriteTestImage(path, width, height, IL_RGB, 3, rgb);
    }
};

class ShowTest : public GLTest {
protected:
    void SetUp() override
    {
#ifndef QUENLO_CONTENT_GENERATED
        GTEST_SKIP() << "built without the content generator";
#endif
        linkContent();
        GLTest::SetUp();
        renderer = std::make_unique<Renderer>(*window, RendererSettings{.shadowMapSize = 1024});
        input = std::make_unique<InputState>(device);
    }
    void TearDown() override
    {
        app.reset();
        input.reset();
        renderer.reset();
        GLTest::TearDown();
    }
    std::filesystem::path resourceFolder() const override { return folder.path; }
    WindowSettings windowSettings() const override { return {.width = 400, .height = 300}; }

    // The resource folder: the project's programs and the generated content.
    virtual void linkContent()
    {
        std::filesystem::create_directory_symlink(QUENLO_SOURCE_DIR "/resources/shaders", folder.path / "shaders");
        std::filesystem::create_symlink(QUENLO_SOURCE_DIR "/resources/script.json", folder.path / "script.json");
        for (const char* part : {"textures", "models", "sounds"})
            std::filesystem::create_directory_symlink(std::filesystem::path(QUENLO_CONTENT_DIR) / part, folder.path / part);
    }

    // Builds the show and opens it at `start` seconds.
    void open(float start = 0.0f)
    {
        app = std::make_unique<DemoApp>(*input, *renderer, *window);
        app->startTime = start;
        app->beforePresent = [this] { readFrame(); };
        app->running = true;
        input->update();
        app->beginMainLoop();
    }

    // Runs `frames` frames of `dt` seconds each (the first of a show gets 0, as the frame loop
    // gives it); returns whether the show wants to go on.
    bool run(int frames, double dt)
    {
        bool going = true;
        for (int i = 0; i < frames && going; ++i) {
            const double step = firstFrame ? 0.0 : dt;
            firstFrame = false;
            clock += step;
            app->time = clock;
            going = app->update(step);
            if (going)
                app->render();
        }
        return going;
    }

    // Holds the key for one frame, then lets it go for one frame.
    void press(int key)
    {
        device.held.insert(key);
        run(1, 0.05);
        device.held.erase(key);
        run(1, 0.05);
    }

    void readFrame()
    {
        frame.width = renderer->width;
        frame.height = renderer->height;
        frame.rgb.resize(size_t(frame.width) * size_t(frame.height) * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, frame.width, frame.height, GL_RGB, GL_UNSIGNED_BYTE, frame.rgb.data());
    }

    static std::filesystem::path PreviewPath(const std::string& name)
    {
        return std::filesystem::path(QUENLO_PREVIEW_DIR) / "show-frames" / (name + ".png");
    }

    TempFolder folder{"quenlo-show"};
    TestInput device;
    std::unique_ptr<InputState> input;
    std::unique_ptr<Renderer> renderer;
    std::unique_ptr<DemoApp> app;
    Frame frame;
    double clock = 1.0;
    bool firstFrame = true;
};
