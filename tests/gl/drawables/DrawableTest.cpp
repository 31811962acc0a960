/*
 * Checks drawables, from the data they build to the pixels they leave in an 800 × 600 window. A
 * typical test writes its textures into the fixture's folder, loads them, places the camera with
 * lookFrom, sets a light and draws with use(program), then reads single pixels or depths back. The
 * order matters: a texture file has to exist before it is loaded, and the camera before setLight,
 * which takes it. Expected values are worked out from the geometry and the light, with frame
 * buffer sRGB conversion off so that linear results are read unchanged.
 */
#include "drawables/DebugDrawables.h"
#include "gl/SceneFixture.h"
#include "drawables/SceneNode.h"
#include "drawables/Skybox.h"

namespace {

using DrawableTest = SceneTest;

// Takes the bare file name of an image already written to textures(). Only the diffuse map is set;
// tests that need a specular map add it themselves.
std::shared_ptr<Material> SolidMaterial(const std::string& name)
{
    auto material = std::make_shared<Material>();
    material->diffuseMap = Texture::LoadFromFile(name);
    return material;
}

} // namespace

TEST_F(DrawableTest, CloneSharesMeshesAndMaterialsButNotPlacement)
{
    WriteSolidImage(textures() / "white.png", 2, 2, {255, 255, 255});
    MeshDrawable model(Quad(), SolidMaterial("white.png"));
    EXPECT_EQ(model.name, "<no name set>");
    EXPECT_EQ(model.getModelMatrix(), glm::mat4(1.0f));
    model.transform = translate(glm::mat4(1.0f), {1.0f, 2.0f, 3.0f});
    model.scale = {2.0f, 2.0f, 2.0f};
    model.name = "original";

    auto copy = std::dynamic_pointer_cast<MeshDrawable>(model.clone());
    ASSERT_NE(copy, nullptr);
    // Pointer equality: the copy uses the same mesh object and no second set of vertices.
    EXPECT_EQ(copy->meshes[0], model.meshes[0]);
    EXPECT_EQ(copy->materials[0], model.materials[0]);
    EXPECT_TRUE(copy->hasMaterials);
    EXPECT_EQ(copy->transform, model.transform);
    EXPECT_EQ(copy->scale, model.scale);
    // The name is the one property tested here that a clone does not take over; it starts at the
    // default.
    EXPECT_EQ(copy->name, "<no name set>");
    copy->transform = glm::mat4(1.0f);
    // Had the two shared one transform, resetting the copy's would have moved the original too.
    EXPECT_NE(model.transform, copy->transform);

    MeshDrawable bare(Quad());
    EXPECT_FALSE(std::dynamic_pointer_cast<MeshDrawable>(bare.clone())->hasMaterials);
}

TEST_F(DrawableTest, DrawInternalComposesTheWorldMatrix)
{
    auto program = Shader::LoadFromFile("whiteshader", false);
    lookFrom({0.0f, 0.0f, 10.0f});
    const DrawContext context = use(program);
    MeshDrawable model(Quad());
    model.transform = translate(glm::mat4(1.0f), {0.0f, 1.0f, 0.0f});
    // The matrix passed in is combined with the model's own: (2, 0, 0) and (0, 1, 0) give (2, 1,
    // 0), which getModelMatrix reports after the draw. Both are translations, so the order of the
    // product is not tested.
    model.drawInternal(*renderer, context, translate(glm::mat4(1.0f), {2.0f, 0.0f, 0.0f}));
    EXPECT_EQ(position(model.getModelMatrix()), glm::vec3(2.0f, 1.0f, 0.0f));

    SceneNode& node = model;
    // Overrides draw and clone only, so the call below reaches the drawInternal of SceneNode
    // itself, which logs a message.
    struct Plain : SceneNode {
        void draw(Renderer&, const DrawContext&) override {}
        std::shared_ptr<SceneNode> clone() override { return nullptr; }
    } plain;
    plain.drawInternal(*renderer, context, glm::mat4(1.0f));
    EXPECT_EQ(LoggedMessages().back(), "drawInternal called for plain SceneNode");
    (void)node;
}

TEST_F(DrawableTest, PretransformInstancesBakesEveryPlacement)
{
    SharedArray<StructNormalTex3DVertex> vertices(new StructNormalTex3DVertex[3]{
        {{0, 0, 0}, {0, 1, 0}, {0, 0}}, {{1, 0, 0}, {0, 1, 0}, {1, 0}}, {{0, 0, 1}, {0, 1, 0}, {0, 1}}});
    auto triangle = std::make_shared<TexturedMesh>(3, 1, 3, GL_TRIANGLES, SharedArray<uint32_t>(new uint32_t[3]{0, 1, 2}),
                                                   vertices);
    // The turn is applied first and the shift second: (0, 0, 1) becomes (0, −1, 0) and then (10,
    // −1, 0).
    const glm::mat4 turned = rotate(translate(glm::mat4(1.0f), {10.0f, 0.0f, 0.0f}), 90.0f, AxisX);

    testing::internal::CaptureStdout();
    // One source mesh with two placements: the first copy stays where it is, the second is turned
    // and shifted. The empty material list is why the result has no materials.
    auto baked = PretransformInstances({triangle}, {}, {{glm::mat4(1.0f), turned}});
    // The progress counts placements, and each carriage return lets the next count overwrite the
    // last on a terminal.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Pretransforming some stuff, please wait: \n1/2\r2/2\r\n");

    ASSERT_EQ(baked->meshCount, 1u);
    EXPECT_FALSE(baked->hasMaterials);
    const TexturedMesh& mesh = *baked->meshes[0];
    EXPECT_EQ(mesh.vertexCount, 6u);
    EXPECT_EQ(mesh.indexCount, 6u);
    EXPECT_EQ(mesh.faceCount, 2u);
    // The second copy's indices are raised by the three vertices before it; unshifted, they would
    // draw the first triangle twice.
    EXPECT_EQ(std::vector<uint32_t>(mesh.indices.get(), mesh.indices.get() + 6), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
    // Vertices 3 to 5 are the second copy. Number 4 comes from (1, 0, 0), which the turn about x
    // leaves alone and the shift takes to 11.
    EXPECT_EQ(mesh.vertices[4].position.x, 11.0f);
    EXPECT_NEAR(mesh.vertices[5].position.y, -1.0f, 1e-6f); // z turned onto −y
    EXPECT_NEAR(mesh.vertices[3].normal.z, 1.0f, 1e-6f);   // the normal turned with it
    EXPECT_EQ(mesh.vertices[5].texCoord, glm::vec2(0, 1));
    EXPECT_EQ(triangle->vertexCount, 3u); // the source is untouched

    testing::internal::CaptureStdout();
    // Without placements there is still a baked mesh, only an empty one.
    auto empty = PretransformInstances({triangle}, {}, {{}});
    // Ends the capture and drops the progress text; gtest allows only one stdout capture at a
    // time.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(empty->meshes[0]->vertexCount, 0u);
    EXPECT_EQ(empty->meshes[0]->indexCount, 0u);
}

TEST_F(DrawableTest, BoundingBoxOutlineSpansAllMeshes)
{
    std::shared_ptr<TexturedMesh> meshes[2] = {Quad(0.0f), Quad(5.0f)};
    auto model = std::make_shared<MeshDrawable>(2, meshes, nullptr);
    BoundingBoxDrawable outline(model);
    EXPECT_EQ(outline.mesh->bounds->min, glm::vec3(-1.0f, -1.0f, 0.0f));
    // The quads span x from −1 to 1 and from 4 to 6, so the box around both also covers the gap
    // between them.
    EXPECT_EQ(outline.mesh->bounds->max, glm::vec3(6.0f, 1.0f, 0.0f));
    // Six faces of two triangles with three indices each.
    EXPECT_EQ(outline.mesh->indexCount, 36u);
    EXPECT_EQ(outline.mesh->vertices[7].color, glm::vec3(1.0f, 0.0f, 0.0f));
}

TEST_F(DrawableTest, FrustumOutlineOfTheIdentityIsTheClipCube)
{
    auto frustum = std::make_shared<Frustum>();
    // With the identity matrix, world and clip space coincide, so the frustum's corners are at ±1
    // on each axis.
    frustum->update(glm::mat4(1.0f));
    FrustumDrawable outline(frustum);
    auto program = Shader::LoadFromFile("colorshader", false);
    lookFrom({0.0f, 0.0f, 6.0f});
    Clear();
    // Faces have to show whichever way they are wound.
    glDisable(GL_CULL_FACE);
    // The nearest face has to win, not the one drawn last.
    glEnable(GL_DEPTH_TEST);
    outline.draw(*renderer, use(program));
    glDisable(GL_DEPTH_TEST);
    // The face nearest this camera is the far end of the clip cube (z = +1): green; its edges lie
    // where a cube of half-width 1 at distance 5 appears.
    EXPECT_EQ(Pixel(400, 300), glm::ivec4(0, 255, 0, 255));
    // 300 is half the window's height and 5 the distance from the eye at z = 6 to the face at z =
    // 1. That gives 103.9, so row 400 is still on the face and row 406 is past it.
    const float edge = 300.0f * (1.0f / 5.0f) / std::tan(30.0f * DegreesToRadians);
    EXPECT_EQ(Pixel(400, 300 + int(edge) - 3).g, 255);
    EXPECT_EQ(Pixel(400, 300 + int(edge) + 3), glm::ivec4(0, 0, 0, 255));
}

TEST_F(DrawableTest, PhongQuadIsBrighterLitFromTheFront)
{
    WriteSolidImage(textures() / "grey.png", 2, 2, {180, 180, 180});
    auto program = Shader::LoadFromFile("textureshaderphong", false);
    MeshDrawable quad(Quad(), SolidMaterial("grey.png"));
    lookFrom({0.0f, 0.0f, 4.0f});
    // `travel` is the direction the light moves in, not the direction towards it: −z strikes the
    // side of the quad that faces the camera.
    auto brightness = [&](const glm::vec3& travel) {
        renderer->setLight(std::make_shared<ParallelLightSource>(glm::vec3(0.1f), glm::vec3(0.8f), glm::vec3(0.5f), travel),
                           *camera);
        Clear();
        quad.draw(*renderer, use(program));
        return Pixel(400, 300);
    };
    // Lighting runs on linear values: the sRGB texel 180 is 0.456.
    const glm::ivec4 front = brightness({0.0f, 0.0f, -1.0f});
    const glm::ivec4 behind = brightness({0.0f, 0.0f, 1.0f});
    // 0.9 is ambient 0.1 plus diffuse 0.8. The sum is 0.410 + 0.075 = 0.485, or 123 of 255.
    EXPECT_NEAR(front.r, int(255 * (0.456f * 0.9f + 0.15f * 0.5f)), 4); // ambient, diffuse and a faint sheen
    // 0.456 · 0.1 · 255 gives 11: light from behind adds neither diffuse light nor a highlight.
    EXPECT_NEAR(behind.r, int(255 * 0.456f * 0.1f), 3);                 // ambient only
}

TEST_F(DrawableTest, AlphaTestProgramsDiscardTexelsBelowTheCutoutThreshold)
{
    // Left half red with the least alpha that passes at the threshold cut-out mip levels are made
    // for, right half with the next lower one: the programs must test at that same threshold.
    const auto passing = uint8_t(std::ceil(CutoutAlphaThreshold * 255.0f));
    std::vector<uint8_t> pixels;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            pixels.insert(pixels.end(), {255, 0, 0, uint8_t(x == 0 ? passing : passing - 1)});
    WriteTestImage(textures() / "cutout.png", 2, 2, IL_RGBA, 4, pixels);
    auto material = SolidMaterial("cutout.png");
    EXPECT_TRUE(material->diffuseMap->format == GL_RGBA);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, material->diffuseMap->textureName);
    // Nearest filtering without mip levels keeps the two alphas apart; interpolation would blend
    // them into values on either side of the threshold. The setting belongs to the texture, so it
    // holds for the draws below.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    MeshDrawable quad(Quad(), material);
    // At distance 4 the view is about 3.1 to either side of the centre, so the quad, now 4 to
    // either side, fills the window. Columns 200 and 600 fall at texture coordinates 0.31 and
    // 0.69, one in each texel.
    quad.scale = {4.0f, 4.0f, 1.0f};
    lookFrom({0.0f, 0.0f, 4.0f});
    renderer->setLight(std::make_shared<ParallelLightSource>(glm::vec3(0.3f), glm::vec3(0.7f), glm::vec3(0.0f), -AxisZ),
                       *camera);
    for (const char* name : {"textureshaderphongalphatest", "textureshaderphongalphatestspecularmap", "transformshaderalphatest"}) {
        SCOPED_TRACE(name);
        auto program = Shader::LoadFromFile(name, false);
        Clear();
        // OpenGL writes no depth while the depth test is off, and the depth buffer is what shows a
        // discard here.
        glEnable(GL_DEPTH_TEST);
        quad.draw(*renderer, use(program));
        glDisable(GL_DEPTH_TEST);
        float left = 0.0f, right = 0.0f;
        glReadPixels(200, 300, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &left);
        glReadPixels(600, 300, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &right);
        EXPECT_LT(left, 1.0f);  // drawn
        EXPECT_EQ(right, 1.0f); // discarded: the depth buffer kept its cleared value
        // This program is judged by depth alone. For the others, ambient 0.3 plus diffuse 0.7
        // brings the red texel to full brightness.
        if (std::string(name) != "transformshaderalphatest") {
            EXPECT_GT(Pixel(200, 300).r, 200);
            EXPECT_EQ(Pixel(600, 300), glm::ivec4(0, 0, 0, 255));
        }
    }
}

// Blended cut-outs cover the share of each pixel their shapes take: stripes finer than a pixel show
// as half of it, not all or nothing; magnified, a stripe stays sharp, its edge a pixel wide.
TEST_F(DrawableTest, BlendedCutOutsCoverTheShareOfThePixelTheyTake)
{
    constexpr int Side = 512;
    std::vector<uint8_t> pixels;
    for (int y = 0; y < Side; ++y)
        for (int x = 0; x < Side; ++x)
            pixels.insert(pixels.end(), {255, 255, 255, uint8_t(x % 16 < 8 ? 255 : 0)});
    WriteTestImage(textures() / "stripes.png", Side, Side, IL_RGBA, 4, pixels);
    auto material = std::make_shared<Material>();
    material->diffuseMap = Texture::LoadFromFile("stripes.png", AlphaUse::Cutout);
    WriteSolidImage(textures() / "dull.png", 2, 2, {0});
    material->specularMap = Texture::LoadFromFile("dull.png");
    MeshDrawable quad(Quad(), material);
    lookFrom({0.0f, 0.0f, 4.0f});
    // Full ambient light and nothing else, so the white texels come out as 1 and only coverage can
    // darken a pixel.
    renderer->setLight(std::make_shared<ParallelLightSource>(glm::vec3(1.0f), glm::vec3(0.0f), glm::vec3(0.0f), -AxisZ),
                       *camera);
    auto program = Shader::LoadFromFile("textureshaderphongalphatestspecularmap", false, {"BLENDED_COVERAGE"});
    const struct {
        float scale;        // the quad's; 2 is about a pixel a texel, 0.12 a stripe and a gap a pixel
        double leastSharp;  // the share of the row's pixels wholly in or out
        // At scale 2 the quad is about 520 pixels wide for 512 texels. At 0.12 it is about 31
        // pixels for 32 stripe pairs, so nearly every pixel holds half a pair of each kind.
        double mostSharp;
    } cases[] = {{2.0f, 0.6, 1.0}, {0.12f, 0.0, 0.1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        quad.scale = {c.scale, c.scale, 1.0f};
        Clear();
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_BLEND);
        // White blended over black by its alpha leaves the coverage itself in the red channel.
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        quad.draw(*renderer, use(program));
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        // A row across the quad's middle, away from its outline: white over black, by coverage.
        const int half = int(c.scale * 0.4f * 300.0f / std::tan(glm::radians(30.0f)) / 4.0f);
        // `half` comes to 103 and 6 for the two scales, so the rows are 206 and 12 pixels long and
        // take the middle 80% of the quad.
        std::vector<uint8_t> row(size_t(2 * half) * 4);
        glReadPixels(400 - half, 300, 2 * half, 1, GL_RGBA, GL_UNSIGNED_BYTE, row.data());
        double sum = 0.0;
        int sharp = 0;
        for (int x = 0; x < 2 * half; ++x) {
            const int red = row[size_t(x) * 4];
            sum += red;
            // Values within 3 of black or white count as wholly out or in.
            sharp += red <= 3 || red >= 252;
        }
        // The mean has to be one half at both scales; the sharp shares below tell crisp stripes
        // from evenly averaged ones.
        EXPECT_NEAR(sum / (2 * half) / 255.0, 0.5, 0.08);
        EXPECT_GE(double(sharp) / (2 * half), c.leastSharp);
        EXPECT_LE(double(sharp) / (2 * half), c.mostSharp);
    }
}

// Fronds are mostly seen at a slant, towards the sun as often as not: their highlight is weighed by
// the light the sheet receives, or the sun's mirror image at a grazing angle turns them white.
TEST_F(DrawableTest, CutoutHighlightFadesWithTheSunsGrazingAngle)
{
    // Black texels under a light without ambient or diffuse parts leave the highlight as the only
    // source of brightness. Alpha 255 keeps the alpha test from discarding the quad.
    WriteSolidImage(textures() / "black.png", 2, 2, {0, 0, 0, 255});
    WriteSolidImage(textures() / "shiny.png", 2, 2, {255});
    auto material = SolidMaterial("black.png");
    material->specularMap = Texture::LoadFromFile("shiny.png");
    MeshDrawable quad(Quad(), material);
    quad.scale = {4.0f, 4.0f, 1.0f};
    auto program = Shader::LoadFromFile("textureshaderphongalphatestspecularmap", false);
    const struct {
        float degrees; // between the quad's normal and both the eye and the sun, on either side of it
        // Weighed by the cosine of the angle, the highlight at 80° is at most 255 · 0.174 = 44,
        // under the limit of 60; unweighed it would be near 255.
        int least, most;
    } cases[] = {{0.0f, 250, 255}, {80.0f, 0, 60}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.degrees);
        const float a = c.degrees * DegreesToRadians;
        // At 80° the eye is at about (0, 3.94, 0.69). Light arriving along (0, sin a, −cos a) is
        // reflected by the +z face into (0, sin a, cos a), straight at the eye.
        lookFrom(glm::vec3(0.0f, std::sin(a), std::cos(a)) * 4.0f);
        // The eye sees the sun's mirror image at the quad's centre.
        renderer->setLight(std::make_shared<ParallelLightSource>(glm::vec3(0.0f), glm::vec3(0.0f), glm::vec3(1.0f),
                                                                 glm::vec3(0.0f, std::sin(a), -std::cos(a))),
                           *camera);
        Clear();
        glEnable(GL_DEPTH_TEST);
        quad.draw(*renderer, use(program));
        glDisable(GL_DEPTH_TEST);
        const int highlight = Pixel(400, 300).r;
        EXPECT_GE(highlight, c.least);
        EXPECT_LE(highlight, c.most);
    }
}

TEST_F(DrawableTest, SkyStaysCentredOnTheEye)
{
    // Six different colours, so that one pixel in the middle of the window tells which face is
    // seen.
    const std::vector<std::vector<uint8_t>> colours = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255},
                                                       {255, 255, 0}, {0, 255, 255}, {255, 0, 255}};
    // Skybox is given "sky.png" and finds its faces as sky1.png to sky6.png.
    for (int i = 0; i < 6; ++i)
        WriteSolidImage(textures() / ("sky" + std::to_string(i + 1) + ".png"), 4, 4, colours[size_t(i)]);
    Skybox sky("sky.png");
    EXPECT_TRUE(WasLogged("Skybox initialized"));
    auto program = Shader::LoadFromFile("cubeshader", false);
    // lookFrom always aims at the origin, so views in a chosen direction need a camera of their
    // own.
    auto view = [&](const glm::vec3& eye, const glm::vec3& target) {
        camera = std::make_shared<Camera>();
        camera->viewMatrix = glm::lookAt(eye, target, AxisY);
        camera->transform = inverse(camera->viewMatrix);
        projection = perspectiveProjection(800.0f / 600.0f, 60.0f, 0.5f, 100.0f);
        Clear();
        sky.draw(*renderer, use(program));
        return Pixel(400, 300);
    };
    const glm::ivec4 home = view({0, 0, 0}, {0, 0, -1});
    EXPECT_EQ(home, glm::ivec4(255, 0, 255, 255)); // looking along −z shows face 6
    // The same direction from about 1000 units away has to show the same face, so only the
    // camera's rotation may affect the sky.
    EXPECT_EQ(view({500, 40, -900}, {500, 40, -901}), home); // moving never brings the sky closer
    // Looking along +x shows face 1, the red one.
    EXPECT_EQ(view({500, 40, -900}, {501, 40, -900}), glm::ivec4(255, 0, 0, 255)); // turning does
}

TEST_F(DrawableTest, SunIsADiscAroundItsPoint)
{
    WriteSolidImage(textures() / "brickwall.png", 2, 2, {90, 40, 30});
    // The mesh is a single point at the origin; the disc's extent on the screen comes from drawing
    // it as a billboard.
    BillboardSystem sun(Texture::LoadFromFile("brickwall.png"),
                        std::make_shared<ThreeDSimpleMesh>(SharedArray<Struct3DVertex>(new Struct3DVertex[1]{{0, 0, 0}})));
    auto program = Shader::LoadFromFile("sunshader", false);
    lookFrom({0.0f, 0.0f, 10.0f});
    Clear();
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    const DrawContext context = use(program);
    // The camera matrices are uploaded for this context before the billboard is drawn with it.
    renderer->uploadCameraMatrices(context);
    sun.draw(*renderer, context);
    glDisable(GL_BLEND);
    const glm::ivec4 centre = Pixel(400, 300), halo = Pixel(400 + 60, 300), outside = Pixel(400 + 250, 300);
    EXPECT_GT(centre.r, 240);
    // The texture's blue is only 30, so a blue above 200 comes from the program's glow and not
    // from the texel colour.
    EXPECT_GT(centre.b, 200); // white-hot core
    EXPECT_GT(halo.r, 5);
    EXPECT_LT(halo.r, centre.r);
    // The glow has to end within 250 pixels of the centre, leaving the cleared black exactly as it
    // was.
    EXPECT_EQ(outside, glm::ivec4(0, 0, 0, 255));
}
