// The show's render targets and its post-processing over them.
#include "ShowTargets.h"

#include "gl/GLFixture.h"

#include <chrono>
#include <thread>

namespace {

class TargetsTest : public GLTest {
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        renderer = std::make_unique<Renderer>(*window, RendererSettings{.shadowMapSize = 256});
        targets = std::make_unique<ShowTargets>(*renderer, false);
    }
    void TearDown() override
    {
        targets.reset();
        renderer.reset();
        GLTest::TearDown();
    }
    std::filesystem::path resourceFolder() const override { return QUENLO_SOURCE_DIR "/resources"; }

    std::unique_ptr<Renderer> renderer;
    std::unique_ptr<ShowTargets> targets;
};

} // namespace

// The shafts are traced while the sun is on the screen or near it; far off it, where the program
// would fade them to nothing, the target is cleared instead, and the scene colour is sharp again
// after an underwater frame either way.
TEST_F(TargetsTest, LightShaftsAreTracedOnlyWhileTheSunIsNearTheScreen)
{
    const auto shafts = Shader::LoadFromFile("pp_lightshafts", false);
    const DrawContext context = renderer->contextOf(std::make_shared<Camera>(), glm::mat4(1.0f)).with(shafts);
    glBindFramebuffer(GL_FRAMEBUFFER, targets->scene().framebuffer);
    const GLfloat open[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    glClearBufferfv(GL_COLOR, 1, open); // the occlusion image: open sky everywhere
    const int w = targets->lightShafts.width, h = targets->lightShafts.height;
    EXPECT_EQ(w, renderer->width / 4);
    const struct {
        glm::vec2 sun;
        bool traced;
    } cases[] = {{{0.5f, 0.5f}, true}, {{1.3f, 0.5f}, true}, {{1.7f, 0.5f}, false}, {{-10.0f, -10.0f}, false},
                 {{0.9f, 0.1f}, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sun.x);
        targets->prepareBlurredSceneTexture();
        targets->drawLightShafts(context, c.sun);
        std::vector<unsigned char> target(size_t(w) * size_t(h));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, targets->lightShafts.framebuffer);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, w, h, GL_RED, GL_UNSIGNED_BYTE, target.data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        EXPECT_EQ(*std::max_element(target.begin(), target.end()) > 0, c.traced);
        GLfloat bias = -1.0f;
        glActiveTexture(GL_TEXTURE0 + TextureUnit::SceneColor);
        glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_LOD_BIAS, &bias);
        EXPECT_EQ(bias, 0.0f);
    }
}

// The scene's blurs span the same share of the frame at every size: under water stripes two pixels
// wide survive the blur at 600 rows and one pixel wide do not; at 1200 rows it takes four and two.
// The shafts' occlusion image likewise, at sixteen and eight, then thirty-two and sixteen.
TEST_F(TargetsTest, BlursSpanTheSameShareOfTheFrameAtEverySize)
{
    const auto passthrough = Shader::LoadFromFile("pp_passthrough", false);
    const DrawContext quad = renderer->contextOf(std::make_shared<Camera>(), glm::mat4(1.0f)).with(passthrough);
    // The contrast a row across the frame keeps of stripes `wide` pixels wide in the scene's image.
    const auto kept = [&](bool underwater, int wide) {
        const RenderTarget& scene = targets->scene();
        const bool colour = underwater;
        std::vector<uint8_t> stripes(size_t(scene.width) * size_t(scene.height) * (colour ? 4 : 1));
        for (size_t i = 0; i < stripes.size(); ++i) {
            const int x = int(i / (colour ? 4 : 1)) % scene.width;
            stripes[i] = (x / wide) % 2 ? 255 : 0;
        }
        glActiveTexture(GL_TEXTURE0 + (colour ? TextureUnit::SceneColor : TextureUnit::LightScatter));
        glBindTexture(GL_TEXTURE_2D, scene.textures[colour ? 0 : 1]);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, scene.width, scene.height, colour ? GL_RGBA : GL_RED,
                        GL_UNSIGNED_BYTE, stripes.data());
        if (underwater)
            targets->prepareBlurredSceneTexture();
        else
            targets->prepareSceneTextures();
        renderer->begin({0, {0, 0, renderer->width, renderer->height}});
        renderer->UseShader(quad);
        glUniform1i(passthrough->uni_RTT_Texture, colour ? TextureUnit::SceneColor : TextureUnit::LightScatter);
        renderer->drawScreenQuad(quad);
        std::vector<uint8_t> row(size_t(renderer->width) * 4);
        glReadPixels(0, renderer->height / 2, renderer->width, 1, GL_RGBA, GL_UNSIGNED_BYTE, row.data());
        int least = 255, most = 0;
        for (int x = renderer->width / 4; x < 3 * renderer->width / 4; ++x) {
            least = std::min(least, int(row[size_t(x) * 4]));
            most = std::max(most, int(row[size_t(x) * 4]));
        }
        return most - least;
    };
    const auto resize = [this](int w, int h) {
        window->setSize(w, h);
        for (int i = 0; i < 200 && window->width != w; ++i) {
            window->swapBuffers();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(targets->scene().height, h);
    };
    const struct {
        int rows;
        bool underwater;
        int blurred, resolved; // stripe widths in pixels
    } cases[] = {{600, true, 1, 2}, {600, false, 8, 16}, {1200, true, 2, 4}, {1200, false, 16, 32}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << (c.underwater ? " rows under water" : " rows, the occlusion"));
        if (targets->scene().height != c.rows)
            resize(c.rows * 4 / 3, c.rows);
        EXPECT_LT(kept(c.underwater, c.blurred), 20);
        EXPECT_GT(kept(c.underwater, c.resolved), 60);
    }
}

// The glow target keeps its size whatever the window's, so its halo spreads as far over any frame;
// its blur spreads a spot evenly to all sides, keeps its light, reaches only so far, and leaves the
// window bound.
TEST_F(TargetsTest, TheGlowIsBlurredEvenlyInATargetOfItsOwnSize)
{
    const int size = targets->glow.width;
    EXPECT_EQ(targets->glow.height, size);
    EXPECT_EQ(targets->glowBlur.width, size);
    renderer->resize(400, 100);
    EXPECT_EQ(targets->glow.width, size);
    renderer->resize(800, 600);

    targets->beginGlow();
    // A white spot of 2 × 2 texels in the middle.
    const int c = size / 2;
    glEnable(GL_SCISSOR_TEST);
    glScissor(c - 1, c - 1, 2, 2);
    const GLfloat white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    glClearBufferfv(GL_COLOR, 0, white);
    glDisable(GL_SCISSOR_TEST);
    const auto camera = std::make_shared<Camera>();
    const DrawContext eye = renderer->contextOf(camera, glm::mat4(1.0f));
    const auto across = Shader::LoadFromFile("pp_glowblur", false);
    const auto down = Shader::LoadFromFile("pp_glowblur", false, {"VERTICAL"});
    targets->blurGlow(eye.with(across), eye.with(down));
    GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);

    std::vector<unsigned char> texels(size_t(size) * size_t(size));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, targets->glow.framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, size, size, GL_RED, GL_UNSIGNED_BYTE, texels.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    const auto at = [&](int x, int y) { return int(texels[size_t(y) * size_t(size) + size_t(x)]); };
    double total = 0.0;
    for (const unsigned char t : texels)
        total += t;
    EXPECT_NEAR(total, 4.0 * 255.0, 0.1 * 4.0 * 255.0) << "the blur keeps the light";
    EXPECT_LT(at(c, c), 128) << "spread out";
    for (const int d : {3, 6}) {
        SCOPED_TRACE(d);
        const int right = at(c + d, c);
        EXPECT_GT(right, 0);
        EXPECT_NEAR(at(c - 1 - d, c), right, 1) << "to the left as to the right";
        EXPECT_NEAR(at(c, c + d), right, 1) << "down as across";
        EXPECT_NEAR(at(c, c - 1 - d), right, 1);
    }
    EXPECT_EQ(at(c + 20, c), 0) << "but only so far";
    EXPECT_EQ(at(c + 20, c + 20), 0);
}
