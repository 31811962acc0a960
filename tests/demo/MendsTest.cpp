// The show's start-up stops clearly on a broken heightmap, and the population survives content
// that has no sea floor or no meshes.
#include "ShowFixture.h"

TEST_F(ShowTest, AnIslandWithoutASeaFloorGivesFewerBubbleEmittersAndAWarning)
{
    open();
    app->scene->terrain->waterHeight = -1000.0f; // every point of the map is dry
    std::vector<Particle> seeds;
    // The list only collects what this call places. With no point under water it must come back
    // empty, and the call must return with none of the 500 placed instead of searching on.
    app->scene->createBubbleEmitters(seeds);
    EXPECT_TRUE(seeds.empty());
    EXPECT_TRUE(WasLogged("Found only 0 of 500 bubble emitters on the sea floor"));
}

TEST_F(ShowTest, AModelWithoutMeshesIsDrawnAsNothingAndBatchedAsNothing)
{
    open();
    const auto empty = std::make_shared<MeshDrawable>(0u, nullptr, nullptr);
    BoundingBoxDrawable bounds(empty);
    // There are no vertices to enclose, so all eight corners are expected at the origin.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(bounds.mesh->vertices[size_t(i)].position, glm::vec3(0.0f));
    const DrawContext context =
        renderer->contextOf(app->scene->cinematicCamera, renderer->projection).with(app->programs.colorShader);
    renderer->UseShader(context);
    // Nothing is checked after the draw: it passes by returning.
    bounds.draw(*renderer, context);

    const auto palm = std::static_pointer_cast<MeshDrawable>(app->scene->treesB.at(0));
    const size_t before = app->scene->treesA.size();
    app->scene->plantTrees(0.0f, 0.0f, 7000.0f, 7000.0f, empty, palm);
    EXPECT_GT(app->scene->treesA.size(), before);
    // The population test reads two meshes from this batch. Here the empty model adds none, so the
    // palm's single contribution is left in each.
    EXPECT_EQ(app->scene->combinedTreesA->meshCount, 1u);
    EXPECT_EQ(app->scene->combinedTreesB->meshCount, 1u);
}

class BrokenHeightmapTest : public ShowTest {
protected:
    void linkContent() override
    {
        // The base must go first, as it puts the textures entry there. The remove below does not
        // follow a link, and would throw on a folder with content.
        ShowTest::linkContent();
        // The textures folder holds everything but the heightmap, which is not square.
        std::filesystem::remove(folder.path / "textures");
        // A real folder, so that the image written later stays out of the shared content.
        std::filesystem::create_directories(folder.path / "textures");
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(QUENLO_CONTENT_DIR) / "textures"))
            if (entry.path().filename() != "heightmap4.png")
                std::filesystem::create_symlink(entry.path(), folder.path / "textures" / entry.path().filename());
    }
};

TEST_F(BrokenHeightmapTest, StopsStartUpNamingTheFile)
{
    // 30 by 20 is the broken shape.
    WriteSolidImage(folder.path / "textures" / "heightmap4.png", 30, 20, {128});
    const std::string error = ErrorOf([this] { open(); });
    EXPECT_NE(error.find("heightmap4.png"), std::string::npos) << error;
}
