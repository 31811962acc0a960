/*
 * Draws the marks of keyframed camera flights and object paths and checks them on the pixels. The
 * fixture sets up one camera, projection and line buffer, and keeps four keys out of time order.
 * WindowPoint projects a world point the way the program does, DrawnNear looks for a colour around
 * it, and LitPixels tells whether anything was drawn at all. Camera marks are queued as lines and
 * appear only after flushLines; animation marks reach the frame from draw itself.
 */
#include "anim/KeyframeAnimation.h"
#include "gl/SceneFixture.h"

#include <vector>

namespace {

class KeyframeMarks : public SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        program = Shader::LoadFromFile("colorshader", false);
        lookFrom({0.0f, 0.0f, 300.0f});
        // Replaces the projection from lookFrom, whose far plane at 100 would clip marks 300 units
        // away. It has to be set before use(), which takes the projection into the context.
        projection = perspectiveProjection(float(window->width) / float(window->height), 60.0f, 1.0f, 1000.0f);
        context = use(program);
        renderer->initLineBuffer(program);
        Clear();
    }

    // Where a world point lands in the window.
    glm::ivec2 WindowPoint(const glm::vec3& p) const
    {
        const glm::vec4 clip = projection * camera->viewMatrix * glm::vec4(p, 1.0f);
        // For the key at x = 40 in an 800 × 600 window, clip.w is 300 and ndc.x is 40 / (300 · tan
        // 30° · 4/3) = 0.173, which lands at pixel column 469.
        const glm::vec2 ndc = glm::vec2(clip) / clip.w;
        return {int((ndc.x * 0.5f + 0.5f) * float(window->width)), int((ndc.y * 0.5f + 0.5f) * float(window->height))};
    }

    // A one-pixel line passes within a pixel or two of where its points project.
    bool DrawnNear(const glm::vec3& p, const glm::ivec4& color) const
    {
        const glm::ivec2 at = WindowPoint(p);
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                if (Pixel(at.x + dx, at.y + dy) == color)
                    return true;
        return false;
    }

    // Counts the pixels drawn on the black background, and leaves the frame in the build folder.
    int LitPixels(const std::string& preview) const
    {
        std::vector<uint8_t> pixels(size_t(window->width) * size_t(window->height) * 3);
        // The buffer holds rows without padding, whatever the window's width.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, window->width, window->height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
        const auto file = std::filesystem::path(QUENLO_PREVIEW_DIR) / "keyframe-marks" / (preview + ".png");
        // DevIL does not overwrite an existing file by default, so a preview left by an earlier
        // run would make the save fail.
        std::filesystem::remove(file);
        WriteTestImage(file, window->width, window->height, IL_RGB, 3, pixels);
        int lit = 0;
        for (size_t i = 0; i < pixels.size(); i += 3)
            lit += (pixels[i] | pixels[i + 1] | pixels[i + 2]) != 0;
        return lit;
    }

    std::shared_ptr<Shader> program;
    DrawContext context;
    const glm::ivec4 red{255, 0, 0, 255}, green{0, 255, 0, 255}, magenta{255, 0, 255, 255};
    // Four points across the view, added out of time order.
    const std::vector<std::pair<glm::vec3, float>> keys{{{40.0f, 0.0f, 0.0f}, 3.0f},
                                                        {{-120.0f, 0.0f, 0.0f}, 1.0f},
                                                        {{120.0f, 0.0f, 0.0f}, 4.0f},
                                                        {{-40.0f, 0.0f, 0.0f}, 2.0f}};
};

} // namespace

TEST_F(KeyframeMarks, CameraPathIsShownOnlyOnceSorted)
{
    const glm::vec3 below(0.0f, -80.0f, 0.0f);
    KeyframeLookatCamera flight(std::make_shared<Camera>());
    for (const auto& [eye, time] : keys)
        flight.addKeyframe(eye, eye + below, time);

    // Unsorted keys queue nothing, so both the line count and the flushed frame have to stay
    // empty.
    flight.draw(*renderer, context);
    EXPECT_EQ(renderer->lineCount, 0);
    renderer->flushLines(context);
    EXPECT_EQ(LitPixels("camera-unsorted"), 0);

    flight.sortKeyframes();
    flight.draw(*renderer, context);
    EXPECT_EQ(renderer->lineCount, int(keys.size()));
    renderer->flushLines(context);
    EXPECT_GT(LitPixels("camera-sorted"), 0);
    for (const auto& [eye, time] : keys) {
        SCOPED_TRACE(time);
        EXPECT_TRUE(DrawnNear(eye + glm::vec3(25.0f, 0.0f, 0.0f), red));
        EXPECT_TRUE(DrawnNear(eye + glm::vec3(0.0f, 25.0f, 0.0f), green));
        // The look-at target is 80 units below the eye, so this point is halfway along the line
        // between them.
        EXPECT_TRUE(DrawnNear(eye + 0.5f * below, magenta));
    }

    // Time 5 is later than the other keys, yet adding it still hides the path until the next sort.
    flight.addKeyframe({0.0f, 50.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 5.0f);
    // Without this the marks of the sorted path would still be in the frame and be counted below.
    Clear();
    flight.draw(*renderer, context);
    renderer->flushLines(context);
    EXPECT_EQ(LitPixels("camera-key-added"), 0);
}

TEST_F(KeyframeMarks, AnimationMarksAreDrawnWhetherSortedOrNot)
{
    KeyframeAnimation path(std::make_shared<SceneObject>());
    for (const auto& [position, time] : keys)
        path.addKeyframe(position, time);
    ASSERT_FALSE(path.keyframesSorted);
    path.draw(*renderer, context);
    EXPECT_GT(LitPixels("animation-unsorted"), 0);
    for (const auto& [position, time] : keys) {
        SCOPED_TRACE(time);
        EXPECT_TRUE(DrawnNear(position + glm::vec3(25.0f, 0.0f, 0.0f), red));
        EXPECT_TRUE(DrawnNear(position + glm::vec3(0.0f, 25.0f, 0.0f), green));
    }
    // Nothing was queued and flushLines was never called, so the marks seen above were drawn
    // directly.
    EXPECT_EQ(renderer->lineCount, 0);
}
