/*
 * Loads the generated models and sky through the engine's own loaders and checks that they are
 * complete and visible. For each model the test captures stderr during the load, compares its mesh
 * count, then has drawnShare frame it by its bounding box, render it, save a preview and return
 * the fraction of the window it covers. A build without the content generator skips these tests in
 * the fixture's set-up.
 */
#include "drawables/QuenloModelLoader.h"
#include "gl/SceneFixture.h"
#include "drawables/Skybox.h"

#include <IL/il.h>

namespace {

// The generated content next to the project's programs; previews of what it draws go to the build
// folder for people to look at.
class DemoContentTest : public ContentSceneTest {
protected:
    // Draws the model lit from the front-left, seen from the front-right, filling the window.
    double drawnShare(MeshDrawable& model, const std::string& program)
    {
        BoundingBox box;
        for (unsigned i = 0; i < model.meshCount; ++i) {
            box.include(model.meshes[i]->bounds->min);
            box.include(model.meshes[i]->bounds->max);
        }
        const glm::vec3 centre = (box.min + box.max) * 0.5f;
        const float radius = glm::length(box.max - box.min) * 0.5f;
        // lookFrom aims at the origin, so the model's centre is moved there.
        model.transform = translate(glm::mat4(1.0f), -centre);
        // At twice its radius a sphere spans 2 · asin(1/2) = 60°, exactly the vertical field of
        // view, so the bounding sphere just fits.
        lookFrom(glm::normalize(glm::vec3(0.8f, 0.45f, 1.0f)) * radius * 2.0f);
        // The planes scale with the model: its sphere lies between 1 and 3 radii from the eye,
        // well inside 0.05 to 10, whatever unit the model is built in.
        projection = perspectiveProjection(800.0f / 600.0f, 60.0f, radius * 0.05f, radius * 10.0f);
        renderer->setLight(std::make_shared<ParallelLightSource>(glm::vec3(0.25f), glm::vec3(0.9f), glm::vec3(0.6f),
                                                                 glm::vec3(0.5f, -0.6f, -0.6f)),
                           *camera);
        glClearColor(0.55f, 0.7f, 0.85f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_FRAMEBUFFER_SRGB);
        model.draw(*renderer, use(Shader::LoadFromFile(program, false)));
        glDisable(GL_DEPTH_TEST);
        // Back to the fixture's state, in which tests read the values the programs wrote.
        glDisable(GL_FRAMEBUFFER_SRGB);

        std::vector<uint8_t> pixels(800 * 600 * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, 800, 600, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
        const auto preview = std::filesystem::path(QUENLO_PREVIEW_DIR) / "model-previews";
        const std::string file = (preview / (model.name + ".png")).string();
        std::filesystem::remove(file);
        WriteTestImage(file, 800, 600, IL_RGB, 3, pixels);
        // The clear colour through the sRGB encoding.
        const glm::ivec3 background = Pixel(0, 0);
        // The bounding sphere reaches the top and bottom edges but not the corners, so pixel (0,
        // 0) stays background and serves as the reference. A model pixel of exactly that colour is
        // not counted.
        size_t drawn = 0;
        for (size_t i = 0; i < pixels.size(); i += 3)
            drawn += glm::ivec3(pixels[i], pixels[i + 1], pixels[i + 2]) != background;
        return double(drawn) / (800.0 * 600.0);
    }
};

} // namespace

TEST_F(DemoContentTest, EveryModelLoadsWithItsTexturesWithoutAWarning)
{
    const struct {
        const char* file;
        unsigned meshes;
        const char* program;
    } models[] = {
        {"duck.dae", 1, "textureshaderphong"},
        {"adipalme.DAE", 2, "textureshaderphongalphatestspecularmap"},
        {"palme.DAE", 2, "textureshaderphongalphatestspecularmap"},
        {"rock_small_a.ase", 1, "textureshaderphongspecularmap"},
        {"rock_small_b.ase", 1, "textureshaderphongspecularmap"},
        {"moai_1.ase", 1, "textureshaderphongspecularmap"},
        {"moai_2.ase", 1, "textureshaderphongspecularmap"},
        {"plant1.dae", 1, "textureshaderphongalphatestspecularmap"},
        {"plant2.dae", 1, "textureshaderphongalphatestspecularmap"},
    };
    for (const auto& m : models) {
        SCOPED_TRACE(m.file);
        testing::internal::CaptureStderr();
        auto model = ModelLoader::LoadBasicModel(m.file);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), ""); // no warning, no error
        // A wrong count ends the whole test, leaving the models after it in the table unchecked.
        ASSERT_EQ(model->meshCount, m.meshes);
        for (unsigned i = 0; i < model->meshCount; ++i) {
            ASSERT_NE(model->materials[i]->diffuseMap, nullptr);
            EXPECT_GT(model->meshes[i]->indexCount, 0u);
        }
        // The name becomes the preview's file name, so it is set before drawnShare and the stems
        // in the table have to differ.
        model->name = std::filesystem::path(m.file).stem().string();
        const double share = drawnShare(*model, m.program);
        // 0.015 of 800 × 600 is 7200 pixels.
        EXPECT_GT(share, 0.015) << "the model hardly shows";
    }
}

TEST_F(DemoContentTest, SkyLoadsItsSixFaces)
{
    Skybox sky("skyb.jpg");
    for (const auto& face : *sky.cubeMap->faces)
        EXPECT_EQ(face->width, 1024);
}
