#pragma once
// A renderer over a resource folder of the test's own: the project's programs plus whatever
// images and models the test writes into it.
#include "GLFixture.h"

#include <glm/gtc/matrix_transform.hpp>
#include "ImageFixture.h"
#include "drawables/QuenloModelLoader.h"
#include "render/QuenloRenderer.h"
#include "TempFolder.h"
#include "core/FSUtils.h"


class SceneTest : public GLTest {
protected:
    void SetUp() override
    {
        std::filesystem::create_directory_symlink(QUENLO_SOURCE_DIR "/resources/shaders", folder.path / "shaders");
        GLTest::SetUp();
        renderer = std::make_unique<Renderer>(*window, rendererSettings());
        glBindFramebuffer(GL_FRAMEBUFFER, 0); // a target made last stays bound
        glDisable(GL_FRAMEBUFFER_SRGB);       // read back the values the programs wrote
        glActiveTexture(GL_TEXTURE0 + TextureUnit::TextAtlas); // keep loads off the material units
    }
    void TearDown() override
    {
        renderer.reset();
        GLTest::TearDown();
    }
    std::filesystem::path resourceFolder() const override { return folder.path; }
    virtual RendererSettings rendererSettings() const { return {.shadowMapSize = 256}; }

    std::filesystem::path textures() const { return folder.path / "textures"; }

    // A camera at `eye` looking at the origin, with a 60° perspective.
    void lookFrom(const glm::vec3& eye)
    {
        camera = std::make_shared<Camera>();
        camera->viewMatrix = glm::lookAt(eye, glm::vec3(0.0f), std::fabs(eye.y) > std::fabs(eye.z) ? AxisZ : AxisY);
        camera->transform = inverse(camera->viewMatrix);
        projection = perspectiveProjection(float(window->width) / float(window->height), 60.0f, 0.5f, 100.0f);
    }

    // The view of lookFrom (or of a camera at the origin) drawing with `program`, made current. The
    // program is kept for the test, as the show keeps its programs: work that switches programs on
    // its own puts the current one back.
    DrawContext use(const std::shared_ptr<Shader>& program)
    {
        if (!camera)
            camera = std::make_shared<Camera>();
        programs.push_back(program);
        const DrawContext context = renderer->contextOf(camera, projection).with(program);
        renderer->UseShader(context);
        return context;
    }

    // A 2 × 2 quad in the xy plane facing +z, texture coordinates 0…1.
    static std::shared_ptr<TexturedMesh> Quad(float offsetX = 0.0f)
    {
        SharedArray<StructNormalTex3DVertex> vertices(new StructNormalTex3DVertex[4]{
            {{-1 + offsetX, -1, 0}, {0, 0, 1}, {0, 0}}, {{1 + offsetX, -1, 0}, {0, 0, 1}, {1, 0}},
            {{1 + offsetX, 1, 0}, {0, 0, 1}, {1, 1}}, {{-1 + offsetX, 1, 0}, {0, 0, 1}, {0, 1}}});
        return std::make_shared<TexturedMesh>(4, 2, 6, GL_TRIANGLES, SharedArray<uint32_t>(new uint32_t[6]{0, 1, 2, 0, 2, 3}),
                                              vertices);
    }

    static glm::ivec4 Pixel(int x, int y)
    {
        unsigned char p[4] = {};
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return {p[0], p[1], p[2], p[3]};
    }

    static void Clear()
    {
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    TempFolder folder{"quenlo-scene"};
    std::unique_ptr<Renderer> renderer;
    std::shared_ptr<Camera> camera;
    glm::mat4 projection{1.0f};
    std::vector<std::shared_ptr<Shader>> programs;
};

// A scene over the generated textures and models, with the model loader running. Derived set-ups
// return at once when this one skipped the test.
class ContentSceneTest : public SceneTest {
protected:
    void SetUp() override
    {
#ifndef QUENLO_CONTENT_GENERATED
        GTEST_SKIP() << "built without the content generator";
#endif
        for (const char* part : {"textures", "models"})
            std::filesystem::create_directory_symlink(std::filesystem::path(QUENLO_CONTENT_DIR) / part, folder.path / part);
        SceneTest::SetUp();
        ModelLoader::InitializeLoader();
    }
    void TearDown() override
    {
        ModelLoader::DestroyLoader();
        SceneTest::TearDown();
    }
};
