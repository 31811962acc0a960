// The show's render targets and its post-processing over them.
#include "ShowTargets.h"

#include "gl/GLFixture.h"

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

// The scene's blurs read levels of as many rows at every size (the whole scene, the reduced one),
// so that they span the same share of the frame as at the 600 rows they were chosen at.
TEST_F(TargetsTest, BlursSpanTheSameShareOfTheFrameAtEverySize)
{
    const auto rowsRead = [](GLenum unit, int rows) {
        GLfloat bias = 0.0f;
        glActiveTexture(GL_TEXTURE0 + unit);
        glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_LOD_BIAS, &bias);
        return float(rows) / std::exp2(bias);
    };
    for (const bool reduced : {false, true}) {
        SCOPED_TRACE(reduced);
        targets->useScene(reduced);
        const int rows = targets->scene().height;
        targets->prepareBlurredSceneTexture();
        EXPECT_NEAR(rowsRead(TextureUnit::SceneColor, rows), 300.0f, 0.01f); // under water
        targets->prepareSceneTextures();
        EXPECT_NEAR(rowsRead(TextureUnit::LightScatter, rows), 600.0f / 16.0f, 0.01f); // the shafts' occlusion
    }
    EXPECT_EQ(targets->fullScene.height, 600);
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
