/*
 * Turns small Collada and ASE files, written by the tests themselves, into models through
 * ModelLoader and checks the meshes, materials, textures and log messages that result. Most tests
 * go through LoadBasicModel, which takes a file name relative to the models folder. Two import
 * with Assimp directly and hand the scene to ConvertScene, because they need a scene that the
 * normal import would change or that has to be altered first. The fixture starts the loader after
 * the scene base and stops it before the base is torn down, so a test always has a live loader.
 * Much of the evidence is the log, compared word for word or by the fixed text around a variable
 * part.
 */
#include "gl/ModelFixture.h"
#include "drawables/QuenloModelLoader.h"
#include "gl/SceneFixture.h"

#include <assimp/cimport.h>
#include <assimp/material.h>
#include <assimp/scene.h>

namespace {

class ModelLoaderTest : public SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        ModelLoader::InitializeLoader();
        // The channel counts matter: leaf.png has a fourth channel, with alpha 0, so materials
        // using it must report alpha. bark.png has three channels and shine.png one, and bark.png
        // must not report alpha.
        WriteSolidImage(textures() / "models" / "leaf.png", 4, 4, {20, 200, 20, 0});
        WriteSolidImage(textures() / "models" / "bark.png", 4, 4, {120, 80, 40});
        WriteSolidImage(textures() / "models" / "shine.png", 4, 4, {200});
    }
    void TearDown() override
    {
        // Mirrors SetUp in reverse, so the loader is gone before the scene it was started in.
        ModelLoader::DestroyLoader();
        SceneTest::TearDown();
    }
    void writeModel(const std::string& name, const std::string& text) const { folder.write("models/" + name, text); }

    // Compares whole messages, so counting "Mesh loaded" does not also count "Mesh loaded from
    // cache".
    static int Count(const std::string& message)
    {
        const auto messages = LoggedMessages();
        return int(std::count(messages.begin(), messages.end(), message));
    }
};

} // namespace

TEST_F(ModelLoaderTest, LoaderStartsAndStopsWithItsMessages)
{
    EXPECT_TRUE(LoggedMessages().size() > 0);
    EXPECT_TRUE(WasLogged("Model loader initialized"));
    ModelLoader::DestroyLoader();
    EXPECT_EQ(LoggedMessages().back(), "Model loader destroyed");
    // TearDown destroys the loader again, so the test has to leave an initialized one behind.
    ModelLoader::InitializeLoader();
}

TEST_F(ModelLoaderTest, KeepsEightOfTenMeshesAndReportsTheRest)
{
    std::vector<DaeMaterial> materials;
    std::vector<DaeGeometry> geometries;
    DaeNode node{"crowd", {}};
    for (int i = 0; i < 10; ++i) { // distinct materials keep the importer from merging the meshes
        materials.push_back({"m" + std::to_string(i)});
        // The first value gives the geometry texture coordinates; without them the mesh would be
        // skipped for another reason and the count below would be wrong.
        geometries.push_back({true, 3.0f * float(i)});
        node.instances.push_back({i, i});
    }
    writeModel("ten.dae", Collada(materials, geometries, {node}));
    auto model = ModelLoader::LoadBasicModel("ten.dae");
    // Ten meshes go in and eight stay, so the warning must report 10 - 8 = 2 skipped. Going over
    // the limit also withholds the success message, though the model is still returned and usable.
    EXPECT_EQ(model->meshCount, 8u);
    EXPECT_TRUE(model->hasMaterials);
    EXPECT_TRUE(WasLogged("Exceeded QUENLO_MESHDRAWABLE_MAX_MESHES while loading model, skipped 2 meshes"));
    EXPECT_FALSE(WasLogged("Model loaded successfully!"));
    EXPECT_EQ(model->meshes[0]->primitiveMode, GLenum(GL_TRIANGLES));
    // Six indices in GL_TRIANGLES mode make two triangles.
    EXPECT_EQ(model->meshes[0]->indexCount, 6u);
}

TEST_F(ModelLoaderTest, MeshWithoutTextureCoordinatesIsSkipped)
{
    writeModel("bare.dae", Collada({{"bark", "phong", "bark.png"}}, {{false}}, {{"bare", {{0, 0}}}}));
    auto model = ModelLoader::LoadBasicModel("bare.dae");
    // A mesh that cannot be used is left out without an exception, so a caller may receive a model
    // with no meshes at all.
    EXPECT_EQ(model->meshCount, 0u);
    const auto messages = LoggedMessages();
    // The node name in the middle is left open; just the fixed text on either side of it is
    // compared.
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const std::string& m) {
        return m.starts_with("Skipping a mesh in node '") && m.ends_with("' because of missing texture coords!");
    }));
    // Unlike going over the mesh limit, skipping a mesh for its missing coordinates does not
    // withhold the success message.
    EXPECT_TRUE(WasLogged("Model loaded successfully!"));
}

TEST_F(ModelLoaderTest, NodesSharingAMeshShareItsConversion)
{
    // The import flags fold nodes together, so the sharing is shown on the scene as written.
    writeModel("shared.dae", Collada({{"bark", "phong", "bark.png"}}, {{true}}, {{"left", {{0, 0}}}, {"right", {{0, 0}}}}));
    // Flags of 0 ask Assimp for no post-processing, so the left and right nodes both survive and
    // refer to the same mesh.
    const aiScene* scene = aiImportFile((folder.path / "models" / "shared.dae").c_str(), 0);
    ASSERT_NE(scene, nullptr);
    auto model = ModelLoader::ConvertScene(*scene);
    // The scene is released before the model is examined, so the model must not point into
    // Assimp's data.
    aiReleaseImport(scene);
    ASSERT_EQ(model->meshCount, 2u);
    // These compare pointers: both entries must be the same object, not equal copies.
    EXPECT_EQ(model->meshes[0], model->meshes[1]);
    EXPECT_EQ(model->materials[0], model->materials[1]);
    EXPECT_EQ(Count("Mesh loaded"), 1);
    EXPECT_EQ(Count("Mesh loaded from cache"), 1);
    EXPECT_EQ(Count("Material loaded from cache"), 1);
    // The second node takes its material from the cache, so the texture is requested once. The
    // message gives the name relative to the textures folder first and the full path after it.
    EXPECT_EQ(Count("Loading texture 'models/bark.png' from '" + (textures() / "models" / "bark.png").string() + "'"), 1);
}

TEST_F(ModelLoaderTest, ShadingModelDecidesWhetherTexturesAreUsed)
{
    writeModel("flat.ase", AseQuad("Flat", "bark.png"));
    auto flat = ModelLoader::LoadBasicModel("flat.ase");
    ASSERT_EQ(flat->meshCount, 1u);
    // Unsupported shading costs the material its textures, not the model its mesh. The 1 in the
    // message is Assimp's value for flat shading.
    EXPECT_EQ(flat->materials[0]->diffuseMap, nullptr);
    EXPECT_TRUE(WasLogged("Material Stone in node <ASERoot> uses an unsupported shading format (1), ignoring!"));

    // Assimp reports Collada's lambert as Gouraud shading, which the loader accepts as Phong, so
    // the texture is kept.
    writeModel("soft.dae", Collada({{"soft", "lambert", "bark.png"}}, {{true}}, {{"soft", {{0, 0}}}}));
    auto soft = ModelLoader::LoadBasicModel("soft.dae");
    ASSERT_EQ(soft->meshCount, 1u);
    EXPECT_NE(soft->materials[0]->diffuseMap, nullptr);
    const auto messages = LoggedMessages();
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const std::string& m) {
        return m.starts_with("Treating Gourard shading model in Material soft (node '") && m.ends_with("') as Phong...");
    }));
}

TEST_F(ModelLoaderTest, MaterialThatDoesNotNameItsShadingCountsAsPhong)
{
    writeModel("plain.dae", Collada({{"plain", "phong", "bark.png"}}, {{true}}, {{"plain", {{0, 0}}}}));
    const aiScene* scene = aiImportFile((folder.path / "models" / "plain.dae").c_str(), 0);
    ASSERT_NE(scene, nullptr);
    // The scene is const but the materials it points to are not, so the property can be removed
    // before conversion. The loader then finds no shading model to read, which must not be treated
    // as an unsupported one.
    ASSERT_EQ(scene->mMaterials[0]->RemoveProperty(AI_MATKEY_SHADING_MODEL), AI_SUCCESS);
    auto model = ModelLoader::ConvertScene(*scene);
    aiReleaseImport(scene);
    ASSERT_EQ(model->meshCount, 1u);
    EXPECT_NE(model->materials[0]->diffuseMap, nullptr);
    EXPECT_TRUE(WasLogged("Model loaded successfully!"));
}

TEST_F(ModelLoaderTest, TexturesComeFromTheModelsFolderAndAlphaIsNoted)
{
    writeModel("palm.dae", Collada({{"fronds", "phong", "leaf.png", "shine.png"}, {"trunk", "phong", "bark.png"}},
                                   {{true, 0.0f}, {true, 5.0f}}, {{"palm", {{0, 0}, {1, 1}}}}));
    auto model = ModelLoader::LoadBasicModel("palm.dae");
    ASSERT_EQ(model->meshCount, 2u);
    // Keyed by diffuse texture name, so the test does not depend on the order in which the
    // importer delivers the two meshes.
    std::map<std::string, std::shared_ptr<Material>> byTexture;
    for (unsigned i = 0; i < 2; ++i)
        byTexture[model->materials[i]->diffuseMap->name] = model->materials[i];
    // Checked before the lookups because operator[] would insert an empty pointer for a missing
    // name, and the next line dereferences it.
    ASSERT_EQ(byTexture.count("models/leaf.png"), 1u);
    EXPECT_TRUE(byTexture["models/leaf.png"]->hasAlpha);
    EXPECT_EQ(byTexture["models/leaf.png"]->specularMap->name, "models/shine.png");
    EXPECT_FALSE(byTexture["models/bark.png"]->hasAlpha);
    EXPECT_EQ(byTexture["models/bark.png"]->specularMap, nullptr);
    EXPECT_TRUE(WasLogged("Model loaded successfully!"));
}

TEST_F(ModelLoaderTest, CutoutModelsTestTheAlphaOfTheirDiffuseTextures)
{
    writeModel("palm.dae", Collada({{"fronds", "phong", "leaf.png", "shine.png"}, {"trunk", "phong", "bark.png"}},
                                   {{true, 0.0f}, {true, 5.0f}}, {{"palm", {{0, 0}, {1, 1}}}}));
    // The same file is loaded both ways and the plain model stays alive to the end, so a cutout
    // load that altered textures shared with it would be caught by the last loop.
    const auto plain = ModelLoader::LoadBasicModel("palm.dae");
    const auto cutout = ModelLoader::LoadBasicModel("palm.dae", AlphaUse::Cutout);
    std::map<std::string, std::shared_ptr<Material>> byTexture;
    for (unsigned i = 0; i < cutout->meshCount; ++i)
        byTexture[cutout->materials[i]->diffuseMap->name] = cutout->materials[i];
    ASSERT_EQ(byTexture.size(), 2u);
    EXPECT_EQ(byTexture["models/leaf.png"]->diffuseMap->alphaUse, AlphaUse::Cutout);
    // Cutout applies to the diffuse map alone; the specular map of the same material keeps
    // blending.
    EXPECT_EQ(byTexture["models/leaf.png"]->specularMap->alphaUse, AlphaUse::Blend);
    EXPECT_EQ(byTexture["models/bark.png"]->diffuseMap->alphaUse, AlphaUse::Blend); // no alpha to test
    for (unsigned i = 0; i < plain->meshCount; ++i)
        EXPECT_EQ(plain->materials[i]->diffuseMap->alphaUse, AlphaUse::Blend);
}

TEST_F(ModelLoaderTest, StoredTexturePathsResolveInsideTheModelsFolder)
{
    // An absolute path names a file inside the models folder, never the file at that path.
    const std::string outside = (folder.path / "outside.png").string();
    WriteSolidImage(outside, 4, 4, {255, 0, 0});
    // relative_path() drops the leading slash; joining an absolute path with / would discard the
    // models folder instead. With a folder /t/x the file lands at models/t/x/outside.png, the name
    // expected for the absolute case.
    WriteSolidImage(textures() / "models" / folder.path.relative_path() / "outside.png", 4, 4, {0, 0, 255});
    WriteSolidImage(textures() / "models" / "maps" / "bark.png", 4, 4, {120, 80, 40});
    const struct {
        std::string stored;
        std::string name;
    } cases[] = {
        {"maps\\bark.png", "models/maps/bark.png"}, // backslashes as another system writes them
        {outside, "models" + outside},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // The same file is overwritten in each round, so the second load must read it afresh.
        writeModel("quad.ase", AseQuad("Phong", c.stored));
        auto model = ModelLoader::LoadBasicModel("quad.ase");
        ASSERT_EQ(model->meshCount, 1u);
        ASSERT_NE(model->materials[0]->diffuseMap, nullptr);
        EXPECT_EQ(model->materials[0]->diffuseMap->name, c.name);
    }
}

TEST_F(ModelLoaderTest, UnreadableFileFailsWithTheImporterMessage)
{
    // This file exists but cannot be parsed, while absent.dae below does not exist; both failures
    // surface as an exception with the same opening words.
    writeModel("broken.dae", "<COLLADA>this is not a model");
    const std::string path = (folder.path / "models" / "broken.dae").string();
    EXPECT_TRUE(ErrorOf([] { ModelLoader::LoadBasicModel("broken.dae"); })
                    .starts_with("Could not load model '" + path + "'. Assimp error: "));
    EXPECT_TRUE(ErrorOf([] { ModelLoader::LoadBasicModel("absent.dae"); }).starts_with("Could not load model '"));
}
