#include "drawables/QuenloModelLoader.h"
#include "gl/SceneFixture.h"
#include "drawables/SceneNode.h"
#include "drawables/Skybox.h"
#include "terrain/Terrain.h"

#include <functional>
#include <map>

namespace {

// Small terrains drawn with the terrain and water programs over plain-coloured textures: a sand
// that is clearly yellow, a stone that is clearly grey, and a pale blue sky.
class TerrainDrawing : public SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        WriteSolidImage(textures() / "sand.png", 4, 4, {220, 180, 110});
        WriteSolidImage(textures() / "stone.png", 4, 4, {120, 120, 120});
        WriteSolidImage(textures() / "dull.png", 4, 4, {0, 0, 0});
        for (int face = 1; face <= 6; ++face)
            WriteSolidImage(textures() / ("sky" + std::to_string(face) + ".png"), 4, 4, {150, 190, 230});
        material = std::make_shared<Material>();
        material->diffuseMap = Texture::LoadWithAlpha("sand.png", "dull.png");
        material->diffuseMap2 = Texture::LoadWithAlpha("stone.png", "dull.png");
        sky = std::make_unique<Skybox>("sky.png");
        // The shadow programs read a map on its unit: cleared, nothing casts into it.
        renderer->begin(renderer->makeTarget(ShadowMapTarget(renderer->shadowMapSize)).whole(GL_DEPTH_BUFFER_BIT));
        renderer->begin({0, {0, 0, window->width, window->height}});
    }

    // n × n samples, spacing 10, height scale 100; height(row, column) gives the normalised height.
    static std::shared_ptr<Terrain> Grid(int n, float waterHeight, const std::function<float(int, int)>& height)
    {
        std::shared_ptr<float[]> heights(new float[size_t(n * n)]);
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c)
                heights[size_t(r * n + c)] = height(r, c);
        testing::internal::CaptureStdout();
        auto terrain = std::make_shared<Terrain>(n, 10.0f, 100.0f, waterHeight, heights);
        testing::internal::GetCapturedStdout();
        return terrain;
    }

    void view(const glm::vec3& eye, const glm::vec3& target)
    {
        camera = std::make_shared<Camera>();
        camera->viewMatrix = glm::lookAt(eye, target, std::fabs(eye.x - target.x) + std::fabs(eye.z - target.z) < 1e-3f
                                                          ? glm::vec3(0.0f, 0.0f, -1.0f)
                                                          : AxisY);
        camera->transform = inverse(camera->viewMatrix);
        projection = perspectiveProjection(float(window->width) / float(window->height), 60.0f, 1.0f, 2000.0f);
    }

    void shine(const glm::vec3& travelDirection)
    {
        light = std::make_shared<ParallelLightSource>(glm::vec3(0.1f), glm::vec3(1.0f), glm::vec3(1.0f), travelDirection);
        renderer->setLight(light, *camera);
    }

    // Draws the ground as the show does: program, camera vectors, water height, then the drawable.
    void drawGround(const Terrain& terrain, const std::string& program)
    {
        const DrawContext context = use(Shader::LoadFromFile(program, false));
        renderer->uploadCameraVectors(context);
        glUniform1f(context.program->uni_WaterHeight, terrain.waterHeight);
        MeshDrawable ground(terrain.getTerrainMesh(), material);
        ground.draw(*renderer, context);
    }

    void drawSky()
    {
        glDisable(GL_DEPTH_TEST);
        sky->draw(*renderer, use(Shader::LoadFromFile("cubeshader", false)));
        glEnable(GL_DEPTH_TEST);
    }

    void drawWater(const Terrain& terrain, float time)
    {
        auto program = Shader::LoadFromFile("watershader", false);
        setWaveUniforms(terrain, *program);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        const DrawContext context = use(program);
        renderer->uploadCameraVectors(context);
        glUniform1f(program->uni_WaterHeight, terrain.waterHeight);
        glUniform1f(program->uni_Time, time);
        glUniform1i(program->uni_EyeUnderwater, IsUnderwater(terrain, glm::vec3(camera->transform[3]), time));
        MeshDrawable water(terrain.getWaterMesh());
        water.draw(*renderer, context);
        glDisable(GL_BLEND);
    }

    // The window pixel of a world point.
    glm::ivec2 pixelOf(const glm::vec3& point) const
    {
        const glm::vec4 clip = projection * camera->viewMatrix * glm::vec4(point, 1.0f);
        const glm::vec2 ndc = glm::vec2(clip) / clip.w;
        return {int((ndc.x * 0.5f + 0.5f) * float(window->width)), int((ndc.y * 0.5f + 0.5f) * float(window->height))};
    }

    // The mean colour, 0…1, of the 7 × 7 pixels around a world point.
    glm::vec3 colourAt(const glm::vec3& point) const
    {
        const glm::ivec2 at = pixelOf(point);
        std::vector<uint8_t> pixels(7 * 7 * 4);
        glReadPixels(at.x - 3, at.y - 3, 7, 7, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glm::vec3 sum(0.0f);
        for (size_t i = 0; i < pixels.size(); i += 4)
            sum += glm::vec3(pixels[i], pixels[i + 1], pixels[i + 2]);
        return sum / (49.0f * 255.0f);
    }

    // Pixels still showing the magenta background where the eye looks down onto the map, short of
    // the far plane at 2000 (rays that reach height 0 within 1200 of the centre).
    int backgroundOverTheMap() const
    {
        const int w = window->width, h = window->height;
        std::vector<uint8_t> pixels(size_t(w) * size_t(h) * 4);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        const glm::mat4 unproject = inverse(projection * camera->viewMatrix);
        int found = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const glm::vec2 ndc((float(x) + 0.5f) / float(w) * 2.0f - 1.0f, (float(y) + 0.5f) / float(h) * 2.0f - 1.0f);
                const glm::vec4 nearPoint = unproject * glm::vec4(ndc, -1.0f, 1.0f), farPoint = unproject * glm::vec4(ndc, 1.0f, 1.0f);
                const glm::vec3 from = glm::vec3(nearPoint) / nearPoint.w, to = glm::vec3(farPoint) / farPoint.w;
                if (to.y >= from.y)
                    continue;
                const glm::vec3 ground = from + (to - from) * (from.y / (from.y - to.y));
                if (std::fabs(ground.x) > 1200.0f || std::fabs(ground.z) > 1200.0f || glm::distance(ground, from) > 1900.0f)
                    continue;
                const uint8_t* p = &pixels[(size_t(y) * size_t(w) + size_t(x)) * 4];
                found += p[0] == 255 && p[1] == 0 && p[2] == 255 ? 1 : 0;
            }
        return found;
    }

    std::shared_ptr<Material> material;
    std::shared_ptr<ParallelLightSource> light;
    std::unique_ptr<Skybox> sky;
};

// Sand is yellow: red well above blue. Stone is grey.
float Warmth(const glm::vec3& c) { return (c.r - c.b) / std::max(c.r, 1e-3f); }

const char* const TerrainPrograms[] = {"triplanartextureshader", "triplanartextureshaderphong",
                                       "triplanartextureshaderphongvertexlighting",
                                       "triplanartextureshaderphongvertexlightingshadowmap"};

} // namespace

TEST_F(TerrainDrawing, EveryTerrainProgramPutsSandOnFlatGroundAndStoneOnCliffs)
{
    // Flat ground for x ≤ −10, a cliff rising 80 between x = −10 and x = 10, a flat top beyond;
    // the water far below.
    const auto terrain = Grid(9, -100.0f, [](int, int c) { return c <= 3 ? 0.0f : c == 4 ? 0.4f : 0.8f; });
    view({-90.0f, 70.0f, 0.0f}, {0.0f, 30.0f, 0.0f});
    shine({1.0f, -1.0f, -0.2f}); // onto the cliff's face
    for (const char* program : TerrainPrograms) {
        SCOPED_TRACE(program);
        Clear();
        drawSky(); // leaves the cube map on unit 0, where the sand goes as a 2D texture
        drawGround(*terrain, program);
        const glm::vec3 flat = colourAt({-25.0f, 0.0f, 0.0f});
        const glm::vec3 cliff = colourAt({0.0f, 40.0f, 0.0f});
        EXPECT_GT(Warmth(flat), 0.5f) << "flat ground " << flat.r << " " << flat.g << " " << flat.b;
        EXPECT_GT(flat.r, 0.15f);
        EXPECT_LT(std::fabs(Warmth(cliff)), 0.1f) << "cliff " << cliff.r << " " << cliff.g << " " << cliff.b;
        EXPECT_GT(cliff.g, 0.05f);
    }
}

TEST_F(TerrainDrawing, TilesOfTwoDetailLevelsMeetWithoutACrack)
{
    // 257 × 257 samples 10 apart of hilly ground, 5 to 85 high, under water 100 high, seen from above
    // one end down the map: tiles of two levels in one view, their seams across it. Through a crack
    // the eye would see the underside of the ground or of the sea, which is nothing.
    const auto terrain = Grid(257, 100.0f, [](int r, int c) {
        return 0.45f + 0.4f * std::sin(float(r) * 0.5f) * std::cos(float(c) * 0.45f);
    });
    // Short steep waves, so that a sample off the coarser surface opens a seam wider than a pixel.
    // The tiles' boxes keep the former heights; the slide is taken at the still water, inside them.
    for (size_t i = 0; i < 4; ++i) {
        terrain->waveAmplitude[i] = 12.0f;
        terrain->waveFrequency[i] = 6.2831853f / (50.0f + 7.0f * float(i));
    }
    view({5.0f, 1100.0f, -1000.0f}, {5.0f, 0.0f, 500.0f});
    shine({0.3f, -1.0f, 0.2f});
    // Culled in a wider view, so that no wave lifted out of its tile's box is left out at the edges.
    const ViewVolume volume(perspectiveProjection(float(window->width) / float(window->height), 100.0f, 1.0f, 2000.0f) *
                            camera->viewMatrix);
    const glm::vec4 groundRanges = DetailRanges(*terrain, window->height, 60.0f);
    ASSERT_LT(groundRanges.y, 2400.0f) << "the view would not reach a third level of the ground";

    const struct {
        const char* what;
        const char* program;
        std::shared_ptr<TexturedMesh> mesh;
        glm::vec4 ranges;
    } surfaces[] = {
        {"ground", "triplanartextureshaderphongvertexlighting", terrain->getTerrainMesh(), groundRanges},
        {"water", "watershader", terrain->getWaterMesh(), WaterDetailRanges(groundRanges)},
    };
    for (const auto& surface : surfaces) {
        SCOPED_TRACE(surface.what);
        ASSERT_LT(surface.ranges.x, 1900.0f) << "the view would not reach a second level";
        // Background pixels where the eye looks down onto the map: each such ray meets the surface
        // before it reaches height 0 inside the map, so anything else showing there is a crack.
        const auto cracks = [&](bool slide) {
            glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            auto program = Shader::LoadFromFile(surface.program, false);
            programs.push_back(program);
            setWaveUniforms(*terrain, *program);
            DrawContext context = renderer->contextOf(camera, projection).with(program);
            context.cullVolume = &volume;
            context.detailRanges = &surface.ranges;
            renderer->UseShader(context);
            renderer->uploadCameraVectors(context);
            glUniform1f(program->uni_WaterHeight, terrain->waterHeight);
            glUniform1f(program->uni_Time, 3.0f);
            if (!slide) {
                const glm::vec4 never(LargestFloat);
                glUniform4fv(program->uni_DetailRanges, 1, &never[0]);
            }
            MeshDrawable(surface.mesh, material).draw(*renderer, context);
            return backgroundOverTheMap();
        };
        EXPECT_EQ(cracks(true), 0);
        // The same tiles without the slide onto the coarser surface: the seams open.
        EXPECT_GT(cracks(false), 0) << "the view shows no seam between levels, so it tests nothing";
    }
}

TEST_F(TerrainDrawing, ShadowProgramDarkensTheGroundBehindAnOccluder)
{
    const auto terrain = Grid(9, -100.0f, [](int, int) { return 0.0f; });
    const glm::vec3 travel = glm::normalize(glm::vec3(0.2f, -1.0f, 0.1f));
    view({0.0f, 110.0f, 50.0f}, {0.0f, 0.0f, 0.0f});
    shine(travel);
    const auto viewer = camera;

    // The shadow pass: a 20 × 20 square hovering 30 above the ground, into the renderer's map.
    SharedArray<StructNormalTex3DVertex> corners(new StructNormalTex3DVertex[4]{
        {{-10, 30, -10}, {0, 1, 0}, {0, 0}}, {{-10, 30, 10}, {0, 1, 0}, {0, 0}},
        {{10, 30, 10}, {0, 1, 0}, {0, 0}}, {{10, 30, -10}, {0, 1, 0}, {0, 0}}});
    MeshDrawable occluder(std::make_shared<TexturedMesh>(
        4, 2, 6, GL_TRIANGLES, SharedArray<uint32_t>(new uint32_t[6]{0, 1, 2, 0, 2, 3}), corners));
    std::array<glm::vec3, 8> box;
    for (int i = 0; i < 8; ++i)
        box[size_t(i)] = {(i & 1) ? 45.0f : -45.0f, (i & 2) ? 40.0f : -5.0f, (i & 4) ? 45.0f : -45.0f};
    const RenderTarget& shadowMap = renderer->makeTarget(ShadowMapTarget(renderer->shadowMapSize));
    renderer->begin(shadowMap.whole(GL_DEPTH_BUFFER_BIT));
    renderer->fitShadowProjection(light, box, false);
    glEnable(GL_DEPTH_TEST);
    const DrawContext casting =
        renderer->shadowContext(light->getCamera()).with(Shader::LoadFromFile("transformshader", false));
    renderer->UseShader(casting);
    occluder.draw(*renderer, casting);

    renderer->begin({0, {0, 0, window->width, window->height}});
    renderer->setLight(light, *viewer); // after the shadow fit: takes the light's matrix
    Clear();
    drawGround(*terrain, "triplanartextureshaderphongvertexlightingshadowmap");

    const glm::vec3 shadowCentre = glm::vec3(0.0f, 30.0f, 0.0f) + travel * (30.0f / -travel.y);
    const glm::vec3 away{-30.0f, 0.0f, -25.0f};
    const glm::vec3 shaded = colourAt(shadowCentre), lit = colourAt(away);
    // The same ground under the same lighting without the shadow map.
    Clear();
    drawGround(*terrain, "triplanartextureshaderphongvertexlighting");
    const glm::vec3 open = colourAt(shadowCentre);
    EXPECT_LT(shaded.r, 0.5f * open.r) << "in the shadow " << shaded.r << ", without shadows " << open.r;
    EXPECT_GT(Warmth(shaded), 0.5f); // still sand, only darker
    EXPECT_NEAR(lit.r, colourAt(away).r, 0.05f * lit.r) << "away from the occluder the sun shines";
}

TEST_F(TerrainDrawing, WaterIsBluerOverDeepGroundThanOverShallowGround)
{
    // Under water at 100 the ground slopes from 8 deep at x = −80 to 80 deep at x = 80.
    const auto terrain = Grid(17, 100.0f, [](int, int c) { return (92.0f - 4.5f * float(c)) / 100.0f; });
    view({0.0f, 260.0f, 0.0f}, {0.0f, 100.0f, 0.0f}); // looking straight down: little reflection
    shine({0.5f, -0.6f, -0.6f});
    Clear();
    // The sky's cube map stays on unit 0, where the water program reflects it; a 2D sampler left on
    // that unit would make the draw fail, and any driver error fails the test.
    drawSky();
    drawGround(*terrain, "triplanartextureshaderphongvertexlighting");
    const glm::vec3 sandBelow = colourAt({-70.0f, 100.0f, 0.0f});
    drawWater(*terrain, 0.0f);

    const auto blueShare = [](const glm::vec3& c) { return c.b / std::max(c.r + c.g + c.b, 1e-3f); };
    const glm::vec3 shallow = colourAt({-70.0f, 100.0f, 0.0f});
    const glm::vec3 deep = colourAt({70.0f, 100.0f, 0.0f});
    EXPECT_GT(blueShare(deep), blueShare(shallow) + 0.1f)
        << "shallow " << shallow.r << " " << shallow.g << " " << shallow.b << ", deep " << deep.r << " " << deep.g
        << " " << deep.b;
    EXPECT_GT(shallow.g, shallow.r) << "shallow water over sand is turquoise";
    EXPECT_GT(blueShare(shallow), blueShare(sandBelow) + 0.1f) << "the sand shows through, tinted";
}

TEST_F(TerrainDrawing, WaterNormalsShowAsLinesRisingFromTheSurface)
{
    const auto terrain = Grid(9, 50.0f, [](int, int) { return 0.0f; });
    view({0.0f, 90.0f, 80.0f}, {0.0f, 50.0f, 0.0f});
    Clear();
    auto program = Shader::LoadFromFile("waternormaldebug", false);
    setWaveUniforms(*terrain, *program);
    const DrawContext context = use(program);
    glUniform1f(program->uni_WaterHeight, terrain->waterHeight);
    glUniform1f(program->uni_Time, 3.0f);
    MeshDrawable water(terrain->getWaterMesh());
    water.meshes[0]->primitiveMode = GL_POINTS;
    water.draw(*renderer, context);
    water.meshes[0]->primitiveMode = GL_TRIANGLES;

    // Each line runs from blue at the surface to yellow at its tip, 12 units up.
    std::vector<uint8_t> pixels(size_t(window->width * window->height * 4));
    glReadPixels(0, 0, window->width, window->height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    int blue = 0, yellow = 0;
    for (size_t i = 0; i < pixels.size(); i += 4) {
        blue += pixels[i + 2] > pixels[i] + 60;
        yellow += pixels[i] > pixels[i + 2] + 60 && pixels[i + 1] > pixels[i + 2] + 60;
    }
    EXPECT_GT(blue, 81 * 3);
    EXPECT_GT(yellow, 81 * 3);
}

TEST_F(TerrainDrawing, WaveUniformsReachBothWaterPrograms)
{
    const auto terrain = Grid(2, 50.0f, [](int, int) { return 0.0f; });
    for (const char* name : {"watershader", "waternormaldebug"}) {
        SCOPED_TRACE(name);
        auto program = Shader::LoadFromFile(name, false);
        const auto drawing = Shader::LoadFromFile("colorshader", false);
        use(drawing);
        setWaveUniforms(*terrain, *program);
        GLint current = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &current);
        EXPECT_EQ(GLuint(current), drawing->program) << "the renderer's program stays current";
        GLfloat settle = 0.0f;
        glGetUniformfv(program->program, glGetUniformLocation(program->program, "uni_WaveSettleDepth"), &settle);
        EXPECT_EQ(settle, Terrain::WaveSettleDepth);
        for (int i = 0; i < 4; ++i) {
            const auto value = [&](const std::string& uniform, int components) {
                const std::string element = uniform + "[" + std::to_string(i) + "]";
                GLfloat v[2] = {};
                glGetUniformfv(program->program, glGetUniformLocation(program->program, element.c_str()), v);
                return components == 1 ? glm::vec2(v[0], 0.0f) : glm::vec2(v[0], v[1]);
            };
            EXPECT_EQ(value("uni_Amplitude", 1).x, terrain->waveAmplitude[size_t(i)]);
            EXPECT_EQ(value("uni_Frequency", 1).x, terrain->waveFrequency[size_t(i)]);
            EXPECT_EQ(value("uni_Phase", 1).x, terrain->wavePhase[size_t(i)]);
            EXPECT_EQ(value("uni_Direction", 2), terrain->waveDirection[size_t(i)]);
        }
    }
    testing::internal::CaptureStderr();
    auto missing = Shader::LoadFromFile("no-such-water", false);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(ErrorOf([&] { setWaveUniforms(*terrain, *missing); }),
              "Cannot use shader 'no-such-water' in it's current state!");
}

TEST_F(TerrainDrawing, TheHeightQueryFollowsTheSurfaceTheWaterProgramDraws)
{
    // Ground rising along x from 100 below the water to 50 above it: the shore at x ≈ 53, where
    // the waves settle over x ≈ 28…53.
    const auto terrain = Grid(33, 200.0f, [](int, int c) { return 1.0f + 1.5f * float(c) / 32.0f; });
    camera = std::make_shared<Camera>();
    camera->viewMatrix = glm::lookAt(glm::vec3(0.0f, 400.0f, 0.0f), glm::vec3(0.0f), glm::vec3(0.0f, 0.0f, -1.0f));
    camera->transform = inverse(camera->viewMatrix);
    projection = glm::ortho(-150.0f, 150.0f, -150.0f, 150.0f, 100.0f, 300.0f);
    shine({0.5f, -0.6f, -0.6f});
    Clear();
    const float time = 23.7f;
    glEnable(GL_DEPTH_TEST);
    drawWater(*terrain, time);
    glDisable(GL_DEPTH_TEST);

    // The depth buffer holds the drawn surface exactly; each pixel centre back in the world. The
    // program places the vertices, 10 apart, and the surface between them is flat, while the query
    // evaluates the same formula at the point itself: they differ by a few hundredths in open
    // water and up to about 0.2 where the waves settle.
    const glm::mat4 toWorld = inverse(projection * camera->viewMatrix);
    for (const float x : {-120.0f, -40.0f, 20.0f, 35.0f, 45.0f, 51.0f})
        for (const float z : {-100.0f, 0.0f, 90.0f}) {
            const glm::ivec2 at = pixelOf({x, 200.0f, z});
            float depth = 1.0f;
            glReadPixels(at.x, at.y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
            const glm::vec2 ndc = (glm::vec2(at) + 0.5f) / glm::vec2(window->width, window->height) * 2.0f - 1.0f;
            const glm::vec4 p = toWorld * glm::vec4(ndc, depth * 2.0f - 1.0f, 1.0f);
            const glm::vec3 drawn = glm::vec3(p) / p.w;
            EXPECT_NEAR(terrain->waterHeight + waveHeightAt(*terrain, drawn.x, drawn.z, time), drawn.y, 0.25f)
                << "at " << drawn.x << ", " << drawn.z << " over ground " << terrain->heightAt(drawn.x, drawn.z);
        }
}

namespace {

struct Shares {
    double sea = 0.0, sand = 0.0, rock = 0.0; // below the horizon
    double window = 0.0, deep = 0.0;          // above it, seen from under water
};

// The show's island drawn as the show draws its scene (sky, shadowed terrain, palms, water) from a
// few viewpoints; the pictures go to the build folder for people to look at.
class ShowIsland : public ContentSceneTest {
protected:
    void SetUp() override
    {
        ContentSceneTest::SetUp();
        if (IsSkipped())
            return;
        testing::internal::CaptureStdout();
        terrain = Terrain::LoadFromFile("heightmap4.png", 15.0f, 1000.0f, 200.0f);
        ASSERT_NE(terrain, nullptr);
        auto material = std::make_shared<Material>();
        material->diffuseMap = Texture::LoadWithAlpha("sand.jpg", "sand_specular.jpg");
        material->diffuseMap2 = Texture::LoadWithAlpha("stone.jpg", "stone_spec.jpg");
        ground = std::make_shared<MeshDrawable>(terrain->getTerrainMesh(), material);
        water = std::make_shared<MeshDrawable>(terrain->getWaterMesh());
        sky = std::make_unique<Skybox>("skyb.jpg");
        plantPalms();
        testing::internal::GetCapturedStdout();
        for (const char* name : {"cubeshader", "transformshader", "transformshaderalphatest", "textureshaderphongspecularmap",
                                 "textureshaderphongalphatestspecularmap", "triplanartextureshaderphongvertexlightingshadowmap",
                                 "watershader"})
            programs[name] = Shader::LoadFromFile(name, false);
        setWaveUniforms(*terrain, *programs["watershader"]);
        shadowMap = &renderer->makeTarget(ShadowMapTarget(renderer->shadowMapSize));
    }
    WindowSettings windowSettings() const override { return {.width = 1280, .height = 720}; }
    RendererSettings rendererSettings() const override { return {.shadowMapSize = 2048}; }

    static float Halton(uint32_t i, uint32_t base)
    {
        float result = 0.0f, f = 1.0f / float(base);
        for (; i > 0; i /= base, f /= float(base))
            result += f * float(i % base);
        return result;
    }

    // The palms where the show plants them: a Halton pattern over the map, above the beach.
    void plantPalms()
    {
        const auto first = ModelLoader::LoadBasicModel("adipalme.DAE");
        const auto second = ModelLoader::LoadBasicModel("palme.DAE");
        std::vector<glm::mat4> a, b;
        for (uint32_t i = 0; i < 2000; ++i) {
            const float x = Halton(i, 5) * 7000.0f - 3500.0f, z = Halton(i, 3) * 7000.0f - 3500.0f;
            if (x < -1900.0f && z > 200.0f)
                continue;
            const float h = terrain->heightAt(x, z);
            if (h <= terrain->waterHeight + 20.0f)
                continue;
            const float s = i % 2 == 0 ? 1.5f * Halton(i, 5) + 2.5f : 0.6f * Halton(i, 5) + 0.8f;
            glm::mat4 m = scaleColumns(rotate(glm::mat4(1.0f), Halton(i, 11) * 360.0f, AxisY), glm::vec3(s));
            m[3] = glm::vec4(x, h - 5.0f, z, 1.0f);
            (i % 2 == 0 ? a : b).push_back(m);
        }
        trunks = PretransformInstances({first->meshes[0], second->meshes[1]}, {first->materials[0], second->materials[1]}, {a, b});
        leaves = PretransformInstances({first->meshes[1], second->meshes[0]}, {first->materials[1], second->materials[0]}, {a, b});
    }

    // One frame of the scene pass from `eye` towards `target` under a sun travelling `sun`, written
    // as <name>.png. Returns the pixels, rows bottom first.
    std::vector<uint8_t> picture(const std::string& name, const glm::vec3& eye, const glm::vec3& target,
                                 const glm::vec3& sun, float time)
    {
        auto viewer = std::make_shared<Camera>();
        viewer->viewMatrix = glm::lookAt(eye, target, AxisY);
        viewer->transform = inverse(viewer->viewMatrix);
        lastView = viewer->viewMatrix;
        auto light = std::make_shared<ParallelLightSource>(glm::vec3(0.1f), glm::vec3(1.0f), glm::vec3(1.0f), sun);

        // The shadow map covers the near part of the view, as in the show.
        Frustum near;
        near.update(inverse(renderer->shadowRangeProjection * viewer->viewMatrix));
        renderer->begin(shadowMap->whole(GL_DEPTH_BUFFER_BIT));
        renderer->fitShadowProjection(light, near.corners, true);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(6.5f, 4.0f);
        const DrawContext fromSun = renderer->shadowContext(light->getCamera());
        const auto draw = [&](const DrawContext& context, const char* program, MeshDrawable& drawable) {
            const DrawContext with = context.with(programs[program]);
            renderer->UseShader(with);
            drawable.draw(*renderer, with);
            return with;
        };
        draw(fromSun, "transformshader", *trunks);
        draw(fromSun, "transformshaderalphatest", *leaves);
        glDisable(GL_POLYGON_OFFSET_FILL);

        renderer->begin({0, {0, 0, window->width, window->height}});
        const DrawContext seen = renderer->contextOf(viewer, renderer->projection);
        glEnable(GL_FRAMEBUFFER_SRGB);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        renderer->setLight(light, *viewer);
        glDisable(GL_DEPTH_TEST);
        const DrawContext cube = seen.with(programs["cubeshader"]);
        renderer->UseShader(cube);
        sky->draw(*renderer, cube);
        glEnable(GL_CULL_FACE);
        glEnable(GL_DEPTH_TEST);
        const DrawContext sand = seen.with(programs["triplanartextureshaderphongvertexlightingshadowmap"]);
        renderer->UseShader(sand);
        renderer->uploadCameraVectors(sand);
        glUniform1f(sand.program->uni_WaterHeight, terrain->waterHeight);
        ground->draw(*renderer, sand);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDisable(GL_CULL_FACE);
        const DrawContext sea = seen.with(programs["watershader"]);
        renderer->UseShader(sea);
        renderer->uploadCameraVectors(sea);
        glUniform1f(sea.program->uni_WaterHeight, terrain->waterHeight);
        glUniform1f(sea.program->uni_Time, time);
        glUniform1i(sea.program->uni_EyeUnderwater, IsUnderwater(*terrain, eye, time));
        water->draw(*renderer, sea);
        glEnable(GL_CULL_FACE);
        glDisable(GL_BLEND);
        if (eye.y > terrain->waterHeight) {
            draw(seen, "textureshaderphongspecularmap", *trunks);
            draw(seen, "textureshaderphongalphatestspecularmap", *leaves);
        }
        glDisable(GL_CULL_FACE);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_FRAMEBUFFER_SRGB);

        std::vector<uint8_t> pixels(size_t(window->width * window->height * 3));
        {
            const TightlyPackedRows packed(GL_PACK_ALIGNMENT);
            glReadPixels(0, 0, window->width, window->height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
        }
        const auto file = std::filesystem::path(QUENLO_PREVIEW_DIR) / "island-views" / (name + ".png");
        std::filesystem::remove(file);
        WriteTestImage(file, window->width, window->height, IL_RGB, 3, pixels);
        return pixels;
    }

    // Rough kinds of pixel, as shares of the whole picture: below the horizon blue-green sea, warm
    // sand and grey rock; above it, the bright sky through the water's window and the dark blue of
    // the deep mirrored beyond it.
    Shares classify(const std::vector<uint8_t>& pixels, const glm::mat4& viewMatrix) const
    {
        const glm::mat4 toWorld = inverse(renderer->projection * viewMatrix);
        const glm::vec3 eye = position(inverse(viewMatrix));
        Shares shares;
        const double share = 1.0 / double(window->width * window->height);
        for (int y = 0; y < window->height; ++y)
            for (int x = 0; x < window->width; ++x) {
                const glm::vec4 far = toWorld * glm::vec4((float(x) + 0.5f) / float(window->width) * 2.0f - 1.0f,
                                                          (float(y) + 0.5f) / float(window->height) * 2.0f - 1.0f, 1.0f, 1.0f);
                const size_t i = size_t(y * window->width + x) * 3;
                const int r = pixels[i], g = pixels[i + 1], b = pixels[i + 2];
                if ((glm::vec3(far) / far.w - eye).y >= 0.0f) {
                    shares.window += r + g + b > 450 ? share : 0.0;
                    shares.deep += b > r + 40 && r < 60 ? share : 0.0;
                    continue;
                }
                if (b > r + 20 && g > r)
                    shares.sea += share;
                else if (r > b + 35 && g > b + 15 && r > 90)
                    shares.sand += share;
                else if (std::abs(r - b) < 18 && std::abs(r - g) < 18 && r > 50 && r < 200)
                    shares.rock += share;
            }
        return shares;
    }

    std::shared_ptr<Terrain> terrain;
    std::shared_ptr<MeshDrawable> ground, water, trunks, leaves;
    std::unique_ptr<Skybox> sky;
    const RenderTarget* shadowMap = nullptr;
    std::map<std::string, std::shared_ptr<Shader>> programs;
    glm::mat4 lastView{1.0f};
};

// Sun directions of the show: the low morning sun and the sun for most of the day.
const glm::vec3 MorningSun{0.5773505568504333f, -0.1329548954963684f, 0.805598795413971f};
const glm::vec3 DaySun{0.5773506f, -0.4772282f, 0.6625100f};

} // namespace

TEST_F(ShowIsland, ViewsShowBeachesCliffsAndTheSea)
{
    const struct {
        const char* name;
        glm::vec3 eye, target, sun;
        float time;
        Shares least;
    } views[] = {
        {"overview", {-3600.0f, 1900.0f, -3600.0f}, {0.0f, 150.0f, 0.0f}, DaySun, 20.0f, {0.3, 0.05, 0.005}},
        {"volcano", {1000.0f, 330.0f, -1000.0f}, {64.0f, 420.0f, -55.0f}, DaySun, 35.0f, {0.2, 0.0, 0.03}},
        {"beach", {820.0f, 235.0f, 120.0f}, {1500.0f, 215.0f, 760.0f}, DaySun, 50.0f, {0.3, 0.02, 0.0}},
        {"shore", {-150.0f, 232.0f, -3160.0f}, {250.0f, 203.0f, -2990.0f}, DaySun, 12.0f, {0.2, 0.05, 0.0}},
        {"morning", {1800.0f, 420.0f, 1800.0f}, {-900.0f, 150.0f, -900.0f}, MorningSun, 5.0f, {0.25, 0.0, 0.0}},
        // Looking up from the bay: the sky through the window overhead, the deep all around it.
        {"underwater", {-240.0f, 150.0f, 615.0f}, {-140.0f, 330.0f, 760.0f}, DaySun, 60.0f, {0.0, 0.0, 0.0, 0.03, 0.4}},
    };
    for (const auto& view : views) {
        SCOPED_TRACE(view.name);
        const auto pixels = picture(view.name, view.eye, view.target, view.sun, view.time);
        const Shares shares = classify(pixels, lastView);
        EXPECT_GE(shares.sea, view.least.sea);
        EXPECT_GE(shares.sand, view.least.sand);
        EXPECT_GE(shares.rock, view.least.rock);
        EXPECT_GE(shares.window, view.least.window);
        EXPECT_GE(shares.deep, view.least.deep);
        std::cout << view.name << ": sea " << shares.sea << ", sand " << shares.sand << ", rock " << shares.rock
                  << ", window " << shares.window << ", deep " << shares.deep << "\n";
    }
}
