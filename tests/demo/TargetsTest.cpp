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
    glBindFramebuffer(GL_FRAMEBUFFER, targets->scene.framebuffer);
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
