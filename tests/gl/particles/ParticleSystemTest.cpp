/*
 * Runs particle systems on the GPU and checks the records their update programs write as well as
 * the pictures they draw. A system keeps two buffers: an update reads the current one, writes the
 * other through transform feedback and swaps them, and drawing shows the current one. The fixture
 * counts the records of a pass with GL queries, and that count then bounds what Records reads
 * back. Small programs written by the tests pin down the mechanism itself; the project's volcano,
 * bubble and splash programs are then run for long stretches and judged by limits and by pixels.
 * Views come from lookAt, which has to precede the draws that use them.
 */
#include "gl/GLFixture.h"
#include "gl/ImageFixture.h"
#include "particles/ParticleSystem.h"
#include "render/QuenloRenderer.h"
#include "terrain/Terrain.h"
#include "gl/TempFolder.h"
#include "core/FSUtils.h"

#include <IL/il.h>
#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <cstring>
#include <random>

namespace {

// Where the show's volcano erupts from, and a sea level other than the show's: the bubbles stop
// at the level they are given.
const glm::vec3 Crater(64.39387f, 509.03165f, -54.931984f);
constexpr float SeaLevel = 120.0f;

// Copies every field, moves the position by the velocity over the time step, adds the time to the
// lifetime and turns by the random table's sixth entry over the time step: with a zero time and
// step it is an exact pass-through.
const char* const StepVertex = R"(#version 330 core
in vec3 in_Vertex; in float in_Rotation; in float in_Scale; in int in_PType; in vec3 in_PVelocity; in float in_PLifetime;
uniform float uni_Time; uniform float uni_TimeDelta; uniform sampler1D uni_RandomTexture;
out vec3 out_Position; out float out_Rotation; out float out_Scale; flat out int out_Type; out vec3 out_Velocity;
out float out_Lifetime;
void main()
{
    out_Position = in_Vertex + in_PVelocity * uni_TimeDelta;
    out_Rotation = in_Rotation + texelFetch(uni_RandomTexture, 5, 0).x * uni_TimeDelta;
    out_Scale = in_Scale; out_Type = in_PType; out_Velocity = in_PVelocity;
    out_Lifetime = in_PLifetime + uni_Time;
}
)";

// Hands the position on unchanged, since the geometry stage below decides whether a record lives.
const char* const VanishVertex = "#version 330 core\nin vec3 in_Vertex;\nout vec3 position;\n"
                                 "void main() { position = in_Vertex; }\n";
// Keeps a record only when time runs backwards, which it never does here.
const char* const VanishGeometry = R"(#version 330 core
layout(points) in;
layout(points, max_vertices = 1) out;
in vec3 position[];
uniform float uni_TimeDelta;
out vec3 out_Position; out float out_Rotation; out float out_Scale; flat out int out_Type; out vec3 out_Velocity;
out float out_Lifetime;
void main()
{
    if (uni_TimeDelta < 0.0) {
        out_Position = position[0]; out_Rotation = 0.0; out_Scale = 0.0; out_Type = 0; out_Velocity = vec3(0.0);
        out_Lifetime = 0.0;
        EmitVertex();
    }
}
)";

// Plain points that read the position only.
const char* const PointsVertex = "#version 330 core\nin vec3 in_Vertex;\nuniform mat4 uni_ModelViewProjMatrix;\n"
                                 "void main() { gl_Position = uni_ModelViewProjMatrix * vec4(in_Vertex, 1.0); }\n";
// Full white, so that a drawn point stands out clearly from the black the tests clear to.
const char* const PointsFragment = "#version 330 core\nout vec4 frag_Color;\nvoid main() { frag_Color = vec4(1.0); }\n";

// Fills the fields in the order Particle declares them: position, rotation, scale, type, velocity,
// lifetime. A change of that order has to be followed here and in the emitter functions below.
// Rotation and lifetime start at zero.
Particle Record(glm::vec3 position, int32_t type, float scale = 10.0f, glm::vec3 velocity = glm::vec3(0.0f))
{
    return {position, 0.0f, scale, type, velocity, 0.0f};
}

// A renderer (for its random table on unit 11) over a resource folder holding the project's
// programs, the test's own programs and, where generated, the show's textures.
class ParticleTest : public GLTest {
protected:
    // The shader folder is filled before the base class sets up, and the renderer comes after it
    // because it is built on the base class's window.
    void SetUp() override
    {
        const std::filesystem::path shaders = folder.path / "shaders";
        std::filesystem::create_directory(shaders);
        for (const auto& file : std::filesystem::directory_iterator(QUENLO_SOURCE_DIR "/resources/shaders"))
            std::filesystem::create_symlink(file.path(), shaders / file.path().filename());
        // These names must differ from those of the project's programs: a name linked above
        // already leads to the project's own file.
        write("step.vs", StepVertex);
        write("vanish.vs", VanishVertex);
        write("vanish.gs", VanishGeometry);
        write("points.vs", PointsVertex);
        write("points.fs", PointsFragment);
#ifdef QUENLO_CONTENT_GENERATED
        std::filesystem::create_directory_symlink(std::filesystem::path(QUENLO_CONTENT_DIR) / "textures",
                                                  folder.path / "textures");
#endif
        GLTest::SetUp();
        renderer = std::make_unique<Renderer>(*window, RendererSettings{.shadowMapSize = 256});
        glBindFramebuffer(GL_FRAMEBUFFER, 0); // a target made last stays bound
        glDisable(GL_FRAMEBUFFER_SRGB);       // read back the values the programs wrote
        // Making a target may leave its unit active. Switching here keeps the textures that tests
        // bind and unbind from landing on that unit.
        glActiveTexture(GL_TEXTURE0 + TextureUnit::TextAtlas);
        lookAt(glm::vec3(0.0f, 0.0f, 100.0f), glm::vec3(0.0f));
    }
    // The reverse of SetUp: the renderer was built on the base class's window, so it is released
    // before the base class tears down.
    void TearDown() override
    {
        renderer.reset();
        GLTest::TearDown();
    }
    std::filesystem::path resourceFolder() const override { return folder.path; }
    void write(const std::string& file, const std::string& text) const { folder.write("shaders/" + file, text); }

    static void SkipWithoutContent()
    {
#ifndef QUENLO_CONTENT_GENERATED
        GTEST_SKIP() << "built without the content generator";
#endif
    }

    // Sets `projection` and `seen`, which use, drawBlended and onScreen read, so a later call
    // changes the view for the draws after it. The direction of view must not run along AxisY, or
    // glm::lookAt finds no sideways axis.
    void lookAt(const glm::vec3& eye, const glm::vec3& target)
    {
        auto camera = std::make_shared<Camera>();
        camera->viewMatrix = glm::lookAt(eye, target, AxisY);
        camera->transform = inverse(camera->viewMatrix);
        projection = perspectiveProjection(float(window->width) / float(window->height), 45.0f, 1.0f, 10000.0f);
        seen = renderer->contextOf(camera, projection);
    }

    // The view of lookAt drawing with `program`, made current; the program is kept for the test, as
    // the show keeps its programs (an update puts the current one back).
    DrawContext use(const std::shared_ptr<Shader>& program)
    {
        programs.push_back(program);
        const DrawContext context = seen.with(program);
        renderer->UseShader(context);
        return context;
    }

    // The records one update pass writes.
    static GLuint updateCounted(ParticleSystem& system, float time, float timeStep)
    {
        // The passes write points, so one primitive written is one record. GL allows a single
        // active query per target, which means update cannot use this target itself. Fetching the
        // result waits until the pass has finished.
        GLuint query = 0, written = 0;
        glGenQueries(1, &query);
        glBeginQuery(GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN, query);
        system.update(time, timeStep);
        glEndQuery(GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN);
        glGetQueryObjectuiv(query, GL_QUERY_RESULT, &written);
        glDeleteQueries(1, &query);
        return written;
    }

    // The points one draw sends down the pipeline.
    GLuint drawCounted(ParticleSystem& system, const std::string& program)
    {
        // This query counts primitives before clipping, so points outside the window are included.
        // The count tells how many records were sent, not how many can be seen.
        const DrawContext context = use(Shader::LoadFromFile(program, false));
        GLuint query = 0, drawn = 0;
        glGenQueries(1, &query);
        glBeginQuery(GL_PRIMITIVES_GENERATED, query);
        system.draw(*renderer, context);
        glEndQuery(GL_PRIMITIVES_GENERATED);
        glGetQueryObjectuiv(query, GL_QUERY_RESULT, &drawn);
        glDeleteQueries(1, &query);
        return drawn;
    }

    // Reads the buffer that drawing would use: the seeds before the first update, the latest
    // records afterwards. `count` must not exceed the records present, and the bytes are taken as
    // Particle objects, so the feedback layout has to match the struct. The copy-read target is
    // used because binding to it disturbs no vertex array and no feedback object.
    static std::vector<Particle> Records(const ParticleSystem& system, GLuint count)
    {
        std::vector<Particle> records(count);
        glBindBuffer(GL_COPY_READ_BUFFER, system.buffers[system.current]);
        glGetBufferSubData(GL_COPY_READ_BUFFER, 0, GLsizeiptr(count * sizeof(Particle)), records.data());
        glBindBuffer(GL_COPY_READ_BUFFER, 0);
        return records;
    }

    // Draws the system with `program` the way the show does: blended (by the source's alpha, or with
    // `sourceFactor` GL_ONE, premultiplied, as the volcano's colours are), no depth writes.
    void drawBlended(ParticleSystem& system, const std::string& program, float time, GLenum sourceFactor = GL_SRC_ALPHA)
    {
        auto shader = Shader::LoadFromFile(program, false);
        const DrawContext context = use(shader);
        // The program has to be current before the uploads, which use has seen to.
        renderer->uploadCameraMatrices(context);
        renderer->uploadCameraVectors(context);
        glUniform1f(shader->uni_Time, time);
        glDepthMask(GL_FALSE);
        glEnable(GL_BLEND);
        glBlendFunc(sourceFactor, GL_ONE_MINUS_SRC_ALPHA);
        system.draw(*renderer, context);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDisable(GL_BLEND);
        // glClear leaves the depth buffer alone while depth writes are off, so the clear before
        // the next picture depends on this line.
        glDepthMask(GL_TRUE);
    }

    // Coordinates count from the lower left corner of the bound framebuffer, as those from
    // onScreen do. Alpha is read along with the rest but dropped.
    static glm::ivec3 Pixel(glm::ivec2 at)
    {
        unsigned char p[4] = {};
        glReadPixels(at.x, at.y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return {p[0], p[1], p[2]};
    }

    // Follows the path of a vertex: to clip space, division by w, then from -1..1 to pixels. A
    // point in the middle of the view has 0 for both coordinates and lands on half the window's
    // size. The point must lie in front of the eye, since w is not checked.
    glm::ivec2 onScreen(const glm::vec3& point) const
    {
        const glm::vec4 clip = projection * seen.view * glm::vec4(point, 1.0f);
        const glm::vec2 ndc = glm::vec2(clip) / clip.w;
        return glm::ivec2((ndc * 0.5f + 0.5f) * glm::vec2(window->width, window->height));
    }

    // The view set last by lookAt, still without a program; use adds one for each draw.
    DrawContext seen;
    std::vector<std::shared_ptr<Shader>> programs;
    TempFolder folder{"quenlo-particles"};
    std::unique_ptr<Renderer> renderer;
    glm::mat4 projection{1.0f};
};

// Emitters on a sea floor between `deepest` and just below the surface at `level`, as the show
// scatters them.
std::vector<Particle> BubbleEmitters(int count, float deepest, float level)
{
    // A fixed seed gives the same emitters on each run, so a failure can be repeated.
    std::mt19937 random(1337);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<Particle> emitters;
    for (int i = 0; i < count; ++i) {
        // The first emitter is placed half a unit under the surface, so the hardest case does not
        // depend on chance. For a level of 120 it sits at 119.5, while the others spread between
        // `deepest` and 120.
        const float floor = i == 0 ? level - 0.5f : deepest + (level - deepest) * unit(random);
        // The seeds are emitters, type 0; the records of type 1 that the tests count have to come
        // from the update program. Braces are evaluated from left to right, so the random numbers
        // are drawn in the order written, and moving a field changes the whole scene.
        emitters.push_back({{unit(random) * 2000.0f - 300.0f, floor, unit(random) * 2000.0f - 700.0f},
                            0.0f, unit(random) * 20.0f + 5.0f, 0, {0.0f, -100.0f, 0.0f}, unit(random) * 0.3f});
    }
    return emitters;
}

// The churned column around the diver, as the show's dive churns it: rising records from 220 below
// the surface at `level` up to it, larger towards the middle.
std::vector<Particle> SplashColumn(int count, float level)
{
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<Particle> column;
    for (int i = 0; i < count; ++i) {
        // Drawing the radius evenly, and not by area, crowds the records towards the middle of the
        // column.
        const float angle = unit(random) * 6.2831853f, radius = unit(random) * 300.0f;
        // The first record starts 0.01 under the surface, so already the first step would carry it
        // through if the program did not hold it back.
        const float height = i == 0 ? level - 0.01f : level - 220.0f + unit(random) * 220.0f;
        // The size runs from 1 to 15 in the middle and shrinks to 1 at a radius of 300. These
        // records are of type 1 from the start. The column stands around x = -300, z = 582, where
        // the preview's splash view has its eye.
        column.push_back({{std::cos(angle) * radius - 300.0f, height, std::sin(angle) * radius + 582.0f}, 0.0f,
                          (1.0f - radius / 300.0f) * unit(random) * 14.0f + 1.0f, 1,
                          {0.0f, unit(random) * 50.0f + 30.0f, 0.0f}, 0.0f});
    }
    return column;
}

// A plain cone with a crater stands in for the volcano, so the fountain rises out of the crater and
// bombs fall behind the rim.
std::shared_ptr<ColoredMesh> Mountain()
{
    constexpr unsigned Sides = 48;
    // Three rings from the outside in: the foot, the rim at 595 and the crater floor at 487. The
    // eruption starts at about 509, so 22 above the floor and 86 below the rim.
    const struct {
        float radius, height;
        glm::vec3 color;
    } rings[] = {{1100.0f, -100.0f, {0.16f, 0.14f, 0.1f}}, {180.0f, 595.0f, {0.1f, 0.085f, 0.075f}},
                 {50.0f, 487.0f, {0.05f, 0.04f, 0.04f}}};
    SharedArray<StructCol3DVertex> vertices(new StructCol3DVertex[3 * Sides]);
    for (unsigned ring = 0; ring < 3; ++ring)
        for (unsigned side = 0; side < Sides; ++side) {
            const float angle = float(side) / float(Sides) * 6.2831853f;
            // Light is painted into the vertex colours: from 0.55 on the side turned away up to 1
            // where the angle is 0.6. The crater floor keeps its plain colour.
            const float light = 0.55f + 0.45f * std::max(0.0f, std::cos(angle - 0.6f));
            vertices[ring * Sides + side] = {
                {Crater.x + std::cos(angle) * rings[ring].radius, rings[ring].height,
                 Crater.z + std::sin(angle) * rings[ring].radius},
                rings[ring].color * (ring == 2 ? 1.0f : light)};
        }
    SharedArray<uint32_t> indices(new uint32_t[2 * Sides * 6]);
    unsigned n = 0;
    for (unsigned band = 0; band < 2; ++band)
        for (unsigned side = 0; side < Sides; ++side) {
            // The remainder closes the ring by joining the last side to the first. For band 0 and
            // side 47, a is 47 and b is 0, which gives the triangles 47, 0, 95 and 0, 48, 95.
            const unsigned a = band * Sides + side, b = band * Sides + (side + 1) % Sides;
            for (unsigned index : {a, b, a + Sides, b, b + Sides, a + Sides})
                indices[n++] = index;
        }
    // Two bands of 48 sides with two triangles each make 192 triangles, or 4 * Sides, and 576
    // indices.
    return std::make_shared<ColoredMesh>(3 * Sides, 4 * Sides, n, GL_TRIANGLES, indices, vertices);
}

} // namespace

TEST_F(ParticleTest, SeedsAreDrawnUntilTheFirstUpdateAndAtMostCapacityIsKept)
{
    const struct {
        int seeds;
        GLuint kept;
    } cases[] = {{3, 3}, {20000, 16000}};
    auto step = Shader::LoadFromFile("step", true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seeds);
        std::vector<Particle> seeds;
        for (int i = 0; i < c.seeds; ++i)
            seeds.push_back(Record({float(i % 100), float(i / 100), 0.0f}, 1));
        ParticleSystem system(nullptr, seeds, step);
        // The number of seeds is reported as it was given, while what is stored and drawn stops at
        // the capacity: 20000 seeds leave 16000 points.
        EXPECT_EQ(system.seedCount, c.seeds);
        EXPECT_EQ(drawCounted(system, "points"), c.kept);

        // Two passes take the buffers once round, from 0 to 1 and back. The first starts from the
        // seeds and the second from what the first wrote, so both ways of feeding a pass are
        // covered. With a zero time and step the records must come out byte for byte the same and
        // in order.
        EXPECT_EQ(updateCounted(system, 0.0f, 0.0f), c.kept);
        EXPECT_EQ(system.current, 1);
        EXPECT_EQ(system.next, 0);
        EXPECT_EQ(drawCounted(system, "points"), c.kept);
        EXPECT_EQ(updateCounted(system, 0.0f, 0.0f), c.kept);
        EXPECT_EQ(system.current, 0);
        EXPECT_EQ(system.next, 1);
        const auto records = Records(system, c.kept);
        EXPECT_EQ(std::memcmp(records.data(), seeds.data(), c.kept * sizeof(Particle)), 0);
    }
}

TEST_F(ParticleTest, UpdatesKeepTheRecordLayoutAndUseTheCallersTime)
{
    // The values are exact in binary, so the sums below can be compared without tolerance: -2.25 -
    // 8 * 0.5 is exactly -6.25. The type 2147483647 survives only as an integer, because a float
    // would round it to 2147483648.
    const std::vector<Particle> seeds = {
        {{1.5f, -2.25f, 3.0f}, 0.75f, 12.5f, -7, {4.0f, -8.0f, 0.5f}, 0.125f},
        {{-1024.0f, 0.0625f, 65536.0f}, -3.0f, 0.0f, 2147483647, {0.0f, 16.0f, -32.0f}, 9.5f},
    };
    ParticleSystem system(nullptr, seeds, Shader::LoadFromFile("step", true));
    ASSERT_EQ(updateCounted(system, 0.0f, 0.0f), 2u);
    auto records = Records(system, 2);
    EXPECT_EQ(std::memcmp(records.data(), seeds.data(), sizeof(Particle) * 2), 0);

    float randomEntries[Renderer::RandomTextureSize * 3];
    glActiveTexture(GL_TEXTURE0 + TextureUnit::Random);
    glGetTexImage(GL_TEXTURE_1D, 0, GL_RGB, GL_FLOAT, randomEntries);
    // The table has three floats per entry, so index 15 is the x of entry 5, the one the step
    // program fetches.
    const float turn = randomEntries[5 * 3];
    // With a zero entry the rotation check would pass even if the program never saw the table.
    ASSERT_NE(turn, 0.0f);
    // Time and step differ on purpose, so one passed in place of the other would show: the first
    // lifetime must become 0.125 + 2, while the positions move by half the velocity.
    ASSERT_EQ(updateCounted(system, 2.0f, 0.5f), 2u);
    records = Records(system, 2);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(records[i].position, seeds[i].position + seeds[i].velocity * 0.5f);
        EXPECT_FLOAT_EQ(records[i].rotation, seeds[i].rotation + turn * 0.5f);
        EXPECT_EQ(records[i].scale, seeds[i].scale);
        EXPECT_EQ(records[i].type, seeds[i].type);
        EXPECT_EQ(records[i].velocity, seeds[i].velocity);
        EXPECT_EQ(records[i].lifetime, seeds[i].lifetime + 2.0f);
    }
}

TEST_F(ParticleTest, AnUpdateThatKeepsNothingLeavesNothingToDraw)
{
    ParticleSystem system(nullptr, {Record({0, 0, 0}, 1), Record({1, 1, 0}, 1)}, Shader::LoadFromFile("vanish", true));
    EXPECT_EQ(updateCounted(system, 0.0f, 0.016f), 0u);
    EXPECT_EQ(drawCounted(system, "points"), 0u);
    // The second round matters: a pass that wrote nothing must not be mistaken for a system that
    // has yet to start, or the seeds would return.
    EXPECT_EQ(updateCounted(system, 0.016f, 0.016f), 0u);
    EXPECT_EQ(drawCounted(system, "points"), 0u);
}

TEST_F(ParticleTest, AnUnusableUpdateProgramFails)
{
    // Must match the thrown text letter for letter, its spelling included.
    const std::string message = "Cannot use shader 'absent' in it's current state!";
    EXPECT_EQ(ErrorOf([] { ParticleSystem(nullptr, glm::vec3(0.0f), Shader::LoadFromFile("absent", false)); }),
              message);

    // A program that stops loading on a reload fails every later pass too.
    write("absent.vs", StepVertex);
    // The name that failed above has a source by now, so it loads. The update that follows
    // succeeds, which pins the later failures on the reload.
    auto program = Shader::LoadFromFile("absent", true);
    ParticleSystem system(nullptr, {Record({0, 0, 0}, 1)}, program);
    system.update(0.0f, 0.0f);
    std::filesystem::remove(folder.path / "shaders" / "absent.vs");
    // Reads the sources anew; with the only one removed, the program object remains but can no
    // longer be used.
    program->load();
    EXPECT_EQ(ErrorOf([&] { system.update(0.1f, 0.1f); }), message);
    EXPECT_EQ(ErrorOf([&] { system.restart(); }), message);
}

TEST_F(ParticleTest, RestartStartsOverFromTheSeedsAndDestructionReleasesEverything)
{
    const std::vector<Particle> seeds = {Record({0, 0, 0}, 1, 5.0f, {1, 2, 3}), Record({5, 0, 0}, 1, 5.0f, {0, 1, 0})};
    auto system = std::make_unique<ParticleSystem>(nullptr, seeds, Shader::LoadFromFile("step", true));
    for (int i = 0; i < 3; ++i)
        system->update(float(i), 1.0f);
    // After three steps of one second the first record stands at (3, 6, 9) and the current buffer
    // is number 1. Restarting therefore has both the records and the buffer order to put back.
    ASSERT_NE(Records(*system, 2)[0].position, seeds[0].position);

    system->restart();
    EXPECT_TRUE(system->firstUpdate);
    EXPECT_EQ(system->current, 0);
    EXPECT_EQ(system->next, 1);
    EXPECT_EQ(drawCounted(*system, "points"), 2u);
    EXPECT_EQ(std::memcmp(Records(*system, 2).data(), seeds.data(), sizeof(Particle) * 2), 0);
    EXPECT_EQ(updateCounted(*system, 0.0f, 1.0f), 2u);
    // One step from the seed at the origin. Had the old records been carried over, the step would
    // have started from (3, 6, 9).
    EXPECT_EQ(Records(*system, 2)[0].position, glm::vec3(1, 2, 3));

    // The names are copied out before the system goes. The glIs calls answer false for deleted
    // names, which shows that nothing was left behind.
    const auto feedbacks = system->feedbacks;
    const auto buffers = system->buffers;
    const auto arrays = system->vertexArrays;
    system.reset();
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(glIsTransformFeedback(feedbacks[i]));
        EXPECT_FALSE(glIsBuffer(buffers[i]));
    }
    for (GLuint array : arrays)
        EXPECT_FALSE(glIsVertexArray(array));
}

TEST_F(ParticleTest, VolcanoEruptsWithinCapacityForTwoMinutes)
{
    ParticleSystem volcano(nullptr, Crater, Shader::LoadFromFile("ps_volcano", true));
    // A first frame has no time step.
    GLuint count = updateCounted(volcano, 0.0f, 0.0f), most = count;
    // Without a time step nothing is thrown yet, so the two sources are all there is.
    EXPECT_EQ(count, 2u);
    for (int frame = 1; frame <= 120 * 60; ++frame) {
        count = updateCounted(volcano, float(frame) / 60.0f, 1.0f / 60.0f);
        most = std::max(most, count);
    }
    // The capacity is 16000, so the largest count in 7200 frames must stay under 4000. A rate that
    // kept growing would pass this limit long before records were dropped for want of room.
    EXPECT_LT(most, GLuint(ParticleSystem::Capacity) / 4) << "the emission rate is far from steady";
    EXPECT_GT(count, 300u) << "hardly erupting";

    int sources = 0, bombs = 0, smoke = 0;
    float highest = 0.0f;
    for (const Particle& p : Records(volcano, count)) {
        const float fields[] = {p.position.x, p.position.y, p.position.z, p.rotation, p.scale,
                                p.velocity.x, p.velocity.y, p.velocity.z, p.lifetime};
        for (float field : fields)
            ASSERT_TRUE(std::isfinite(field));
        sources += p.type == 0;
        bombs += p.type == 1;
        smoke += p.type == 2;
        if (p.type == 1)
            highest = std::max(highest, p.position.y - Crater.y);
        // Sources must stay exactly where they were put: they mark where the eruption starts, so a
        // drifting one would carry the fountain away from the crater.
        if (p.type == 0) {
            EXPECT_EQ(p.position, Crater);
        }
    }
    EXPECT_EQ(sources, 2);
    EXPECT_GT(bombs, 100);
    EXPECT_GT(smoke, 20);
    EXPECT_GT(highest, 250.0f) << "the lava fountain should stand several hundred units high";
}

// Each run gets a new system but shares the program and the renderer's random table, so the times
// passed in are the one thing that can tell the runs apart. A hidden clock or state left over from
// an earlier run would break the byte comparison.
TEST_F(ParticleTest, TheSameTimesGiveTheSameParticles)
{
    auto program = Shader::LoadFromFile("ps_volcano", true);
    // Three seconds of eruption from `start`, at 60 steps per second.
    auto erupt = [&](float start) {
        ParticleSystem volcano(nullptr, Crater, program);
        GLuint count = 0;
        for (int frame = 0; frame <= 180; ++frame)
            count = updateCounted(volcano, start + float(frame) / 60.0f, frame == 0 ? 0.0f : 1.0f / 60.0f);
        return Records(volcano, count);
    };
    const auto first = erupt(100.0f), again = erupt(100.0f), later = erupt(110.0f);
    ASSERT_GT(first.size(), 100u);
    ASSERT_EQ(again.size(), first.size());
    EXPECT_EQ(std::memcmp(again.data(), first.data(), first.size() * sizeof(Particle)), 0);
    ASSERT_EQ(later.size(), first.size()); // the same rates ...
    EXPECT_NE(std::memcmp(later.data(), first.data(), first.size() * sizeof(Particle)), 0); // ... other throws
}

TEST_F(ParticleTest, BubblesAndChurnedWaterStayBelowTheSurface)
{
    // Deep water everywhere: the waves as high as they go, troughs included, and the bubbles burst
    // before their tops reach them (the surface would cut them off otherwise).
    testing::internal::CaptureStdout();
    // Four zero heights make a flat floor 120 below the surface. Output is captured around the
    // constructor to keep it out of the test log.
    const Terrain sea(2, 15.0f, 1000.0f, SeaLevel, std::shared_ptr<float[]>(new float[4]{}));
    testing::internal::GetCapturedStdout();
    const struct {
        const char* program;
        std::vector<Particle> seeds;
        int fewest; // records of type 1 at any check
        bool underTheWaves; // a record's top, half its size above it, stays under the waves, not under the still level
    } cases[] = {
        {"ps_bubble", BubbleEmitters(500, 0.0f, SeaLevel), 100, true},
        {"ps_splash", SplashColumn(2000, SeaLevel), 2000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        ParticleSystem system(nullptr, c.seeds, Shader::LoadFromFile(c.program, true));
        // The update programs stop records at this height, so it has to be set before the first
        // pass.
        system.waterHeight = SeaLevel;
        if (c.underTheWaves)
            setWaveUniforms(sea, *system.updateProgram);
        GLuint count = updateCounted(system, 0.0f, 0.0f);
        for (int frame = 1; frame <= 40 * 60; ++frame) {
            // Now and then a long frame, which must not carry anything through the surface.
            const float time = float(frame) / 60.0f, step = frame % 400 == 0 ? 0.5f : 1.0f / 60.0f;
            // A long frame moves the records by half a second, as far as 30 ordinary ones, though
            // the clock advances as usual. Long frames fall on multiples of 400 and checks on
            // multiples of 120, so frames 1200 and 2400 are looked at straight after a long one.
            count = updateCounted(system, time, step);
            ASSERT_LT(count, GLuint(ParticleSystem::Capacity));
            if (frame % 120 != 0)
                continue;
            int rising = 0;
            for (const Particle& p : Records(system, count)) {
                ASSERT_TRUE(std::isfinite(p.position.y) && std::isfinite(p.scale));
                if (p.type != 1)
                    continue;
                ++rising;
                // The surface is taken at the record's own place and at the time of the pass that
                // moved it, since the waves shift from frame to frame.
                const float surface =
                    c.underTheWaves ? SeaLevel + waveHeightAt(sea, p.position.x, p.position.z, time) : SeaLevel;
                ASSERT_LE(p.position.y + (c.underTheWaves ? 0.5f * p.scale : 0.0f), surface + 1e-3f)
                    << "at frame " << frame;
            }
            // For the splash the limit equals the number of seeds, so not one record may be lost.
            // The bubbles come and go, and 100 of them must be about.
            ASSERT_GE(rising, c.fewest) << "at frame " << frame;
        }
    }
}

TEST_F(ParticleTest, DrawingShowsTheLatestRecords)
{
    // One record moving 20 along x per second: each update leaves it 20 further in the other buffer.
    ParticleSystem system(nullptr, {Record(glm::vec3(-20.0f, 0.0f, 0.0f), 1, 10.0f, {20.0f, 0.0f, 0.0f})},
                          Shader::LoadFromFile("step", true));
    // Points 7 pixels wide forgive the rounding to whole pixels in onScreen. A step of 20 units is
    // far wider than that, so neighbouring places cannot be confused.
    glPointSize(7.0f);
    const auto litAt = [&](float x) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        drawCounted(system, "points");
        return Pixel(onScreen({x, 0.0f, 0.0f})).r > 200;
    };
    EXPECT_TRUE(litAt(-20.0f)); // the seed, before any update
    // Three updates go through both buffers. Looking at the place just left as well catches a draw
    // that shows the buffer from one update before.
    for (const float x : {0.0f, 20.0f, 40.0f}) {
        system.update(0.0f, 1.0f);
        EXPECT_TRUE(litAt(x)) << x;
        EXPECT_FALSE(litAt(x - 20.0f)) << x;
    }
    glPointSize(1.0f);
}

// An update has to switch to its own program. If it did not switch back, the uniforms set for the
// next draw would reach the wrong program.
TEST_F(ParticleTest, AnUpdateLeavesTheRenderersProgramCurrent)
{
    ParticleSystem system(nullptr, {Record(glm::vec3(0.0f), 1)}, Shader::LoadFromFile("step", true));
    const auto drawing = Shader::LoadFromFile("points", false);
    use(drawing);
    system.update(0.0f, 0.0f);
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(GLuint(current), drawing->program);
}

TEST_F(ParticleTest, ASpriteTextureWithoutMipmapsStillShows)
{
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    const std::vector<uint8_t> white(2 * 2 * 4, 255);
    // Only level 0 is given, while GL's default minification filter wants the smaller levels too.
    // The texture is thus incomplete until somebody changes its filter, which the particle system
    // has to cope with.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, white.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    auto plain = std::make_shared<Texture>(GL_RGBA, name, 2, 2, "plain");
    ASSERT_FALSE(HasMipmaps(*plain));

    ParticleSystem bubble(plain, {Record(glm::vec3(0.0f), 1, 5.0f)}, Shader::LoadFromFile("ps_bubble", true));
    // Half grey reads as about 128 and leaves room both ways: the white sprite must lift it above
    // 140, while black would pull it down.
    glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    drawBlended(bubble, "ps_bubble_draw", 0.0f);
    // An incomplete texture would read as opaque black and darken the grey.
    EXPECT_GT(Pixel(onScreen(glm::vec3(0.0f))).r, 140);
}

// A small bubble looks like one four times as large scaled down: its texture is read over the
// pixel's footprint, not at the one level that blurs its rim into a halo.
TEST_F(ParticleTest, ASmallBubbleLooksLikeALargeOneScaledDown)
{
    SkipWithoutContent();
    lookAt(glm::vec3(0.0f), glm::vec3(0.0f, 0.0f, -1.0f));
    // Both within the distance at which bubbles show fully, the large one a quarter as far: its
    // centre and the small one's on pixel corners, (600, 300) and (200, 300).
    const float toSide = std::tan(glm::radians(22.5f)) * float(window->width) / float(window->height);
    const float size = 0.52f; // the large one 54 pixels wide, below the size at which bubbles fade
    // At a depth of 28 the view reaches 28 * toSide to either side, so half of that lies a quarter
    // of the window in from the left, at x = 200; the same sum at depth 7 gives x = 600 on the
    // right. The sizes are equal in the world, so the pictures are about 13 and 54 pixels wide.
    const std::vector<Particle> records = {Record({-0.5f * toSide * 28.0f, 0.0f, -28.0f}, 1, size),
                                           Record({0.5f * toSide * 7.0f, 0.0f, -7.0f}, 1, size)};
    ParticleSystem bubbles(Texture::LoadFromFile("bubble.png"), records, Shader::LoadFromFile("ps_bubble", true));
    glClearColor(0.05f, 0.2f, 0.25f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    drawBlended(bubbles, "ps_bubble_draw", 0.0f);

    constexpr int Side = 18; // the small one and a margin
    std::vector<uint8_t> small(Side * Side * 4), large(16 * Side * Side * 4);
    glReadPixels(200 - Side / 2, 300 - Side / 2, Side, Side, GL_RGBA, GL_UNSIGNED_BYTE, small.data());
    // A block four times as wide around the large bubble, 72 x 72 pixels from (564, 264), so that
    // 4 x 4 of its pixels cover one of the small block's.
    glReadPixels(600 - 2 * Side, 300 - 2 * Side, 4 * Side, 4 * Side, GL_RGBA, GL_UNSIGNED_BYTE, large.data());
    double error = 0.0, shown = 0.0;
    for (int y = 0; y < Side; ++y)
        for (int x = 0; x < Side; ++x) {
            // The mean of the 4 x 4 pixels that correspond to this one. For y = 1 and v = 2 they
            // come from row 6 of the large block, whose rows are 4 * Side pixels long.
            double scaledDown = 0.0;
            for (int v = 0; v < 4; ++v)
                for (int u = 0; u < 4; ++u)
                    scaledDown += large[size_t(((4 * y + v) * 4 * Side + 4 * x + u) * 4)] / 16.0;
            const double red = small[size_t((y * Side + x) * 4)];
            error += std::abs(red - scaledDown);
            // The background's red, 0.05 * 255 = 12.75, is taken off so that only the bubble
            // counts. Without this sum two empty blocks would agree perfectly and pass.
            shown += scaledDown - 0.05 * 255.0;
        }
    ASSERT_GT(shown / (Side * Side), 5.0) << "the bubbles show";
    EXPECT_LT(error / (Side * Side), 0.8) << "levels of red, on average (one tap at the pixel's level: 1.2)";
}

TEST_F(ParticleTest, VolcanoSpritesGlowWhereTheLavaIsAndSourcesStayUnseen)
{
    SkipWithoutContent();
    lookAt(Crater + glm::vec3(0.0f, 150.0f, 1200.0f), Crater + glm::vec3(0.0f, 150.0f, 0.0f));
    const glm::vec3 hot = Crater + glm::vec3(-120.0f, 200.0f, 0.0f), cool = Crater + glm::vec3(120.0f, 200.0f, 0.0f);
    const glm::vec3 smoke = Crater + glm::vec3(0.0f, 330.0f, 0.0f), ember = Crater + glm::vec3(0.0f, 120.0f, 600.0f);
    const float hotSize = 56.0f;
    // The two bombs are alike but for place and size, so it is by size that the draw program has
    // to tell fresh lava from cooled. The ember stands 600 nearer to the eye, which doubles its
    // few pixels.
    const std::vector<Particle> records = {Record(Crater, 0, 0.0f), Record(hot, 1, hotSize), Record(cool, 1, 14.0f),
                                           Record(smoke, 2, 150.0f), Record(ember, 3, 7.0f)};
    const glm::vec3 sky(0.45f, 0.62f, 0.85f);
    // Builds a new system for each picture, so the records are the untouched seeds, and takes the
    // light away again afterwards so that it cannot reach later draws.
    const auto draw = [&](const PointLightSource* light) {
        ParticleSystem volcano(Texture::LoadFromFile("hole.png"), records, Shader::LoadFromFile("ps_volcano", true));
        renderer->setPointLight(light, *seen.camera);
        glClearColor(sky.r, sky.g, sky.b, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        drawBlended(volcano, "ps_volcano_draw", 0.0f, GL_ONE);
        renderer->setPointLight(nullptr, *seen.camera);
    };
    draw(nullptr);

    // The sky is read back from a corner the sprites do not reach. Comparing with this reading
    // instead of the clear colour lets the equality checks below be exact.
    const glm::ivec3 background = Pixel({5, 5});
    const glm::ivec3 fresh = Pixel(onScreen(hot)), cooled = Pixel(onScreen(cool)), puff = Pixel(onScreen(smoke));
    EXPECT_GT(fresh.r, 240);
    EXPECT_GT(fresh.g, 150) << "fresh lava glows yellow-orange";
    EXPECT_LT(fresh.b, background.b);
    EXPECT_GT(cooled.r, cooled.g + 40) << "cooled lava glows red";
    EXPECT_GT(Pixel(onScreen(ember)).r, background.r + 60) << "an ember glows";
    EXPECT_LT(puff.b, background.b - 60) << "smoke hides the sky";
    EXPECT_LT(puff.r, 150) << "smoke does not glow";
    EXPECT_EQ(Pixel(onScreen(Crater)), background) << "a source draws nothing";

    // Round, soft and as wide as its size in the world: brightest at the heart, fading towards its
    // rim, and nothing at the corners of its square.
    const glm::ivec2 centre = onScreen(hot);
    // Half the sprite's width in the world, projected to pixels, so the samples below follow the
    // size of the window.
    const int radius = onScreen(hot + glm::vec3(0.5f * hotSize, 0.0f, 0.0f)).x - centre.x;
    ASSERT_GT(radius, 8) << "the sprite is sized in the world, not in pixels";
    const glm::ivec3 half = Pixel(centre + glm::ivec2(radius / 2, 0));
    EXPECT_GT(fresh.g, half.g + 15);
    EXPECT_NE(half, background);
    // Three quarters along both axes is about 1.06 radii from the centre: just outside the disc
    // but well inside the square.
    EXPECT_EQ(Pixel(centre + glm::ivec2(radius * 3 / 4, radius * 3 / 4)), background) << "a square, not a disc";

    // The vent's light warms the smoke near it, and only there.
    const PointLightSource vent{Crater + glm::vec3(0.0f, 120.0f, 0.0f), glm::vec3(1.0f, 0.42f, 0.12f) * 1.6f, 800.0f};
    draw(&vent);
    const glm::ivec3 lit = Pixel(onScreen(smoke));
    EXPECT_GT(lit.r, puff.r + 10) << "the light reaches the smoke";
    EXPECT_GT(lit.r - puff.r, lit.b - puff.b) << "warmly";
    // The smoke is 210 above the first light and within its radius of 800. Moved back by 2000, the
    // light is over 2000 away, and the puff must look exactly as it did unlit.
    const PointLightSource faraway{vent.position + glm::vec3(0.0f, 0.0f, -2000.0f), vent.colour, vent.radius};
    draw(&faraway);
    EXPECT_EQ(Pixel(onScreen(smoke)), puff) << "beyond its radius the light gives nothing";
}

TEST_F(ParticleTest, ShowSystemsLookRightInPreviews)
{
    SkipWithoutContent();
    const auto previews = std::filesystem::path(QUENLO_PREVIEW_DIR) / "particle-previews";
    std::filesystem::create_directories(previews);
    // Returns the pixels it saves, so the picture on disk and the share measured from it come from
    // one reading.
    auto save = [&](const std::string& name) {
        std::vector<uint8_t> pixels(size_t(window->width * window->height * 3));
        TightlyPackedRows rows(GL_PACK_ALIGNMENT);
        glReadPixels(0, 0, window->width, window->height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
        // DevIL does not overwrite an existing file unless that is enabled, so the picture of an
        // earlier run is removed first.
        std::filesystem::remove(previews / name);
        WriteTestImage(previews / name, window->width, window->height, IL_RGB, 3, pixels);
        return pixels;
    };
    // Share of pixels that glow: red well above blue and bright.
    auto glowing = [](const std::vector<uint8_t>& pixels) {
        size_t count = 0;
        for (size_t i = 0; i < pixels.size(); i += 3)
            count += pixels[i] > 180 && pixels[i] > pixels[i + 2] + 100;
        return double(count) / double(pixels.size() / 3);
    };

    ParticleSystem volcano(Texture::LoadFromFile("hole.png"), Crater, Shader::LoadFromFile("ps_volcano", true));
    auto mountain = Mountain();
    auto solid = Shader::LoadFromFile("colorshader", false);
    // Near the end of the eruption, when the plume is at its largest.
    float time = 100.0f;
    // Runs 20 seconds, from time 100 to 120, in steps of 1/60. The first step is zero, as in a
    // first frame.
    for (int frame = 0; frame < 20 * 60; ++frame, time += 1.0f / 60.0f)
        volcano.update(time, frame == 0 ? 0.0f : 1.0f / 60.0f);
    // SetUp turned the encoding off so that tests could read raw values; the previews are meant to
    // be looked at, so it is on until the end of this test.
    glEnable(GL_FRAMEBUFFER_SRGB);
    for (const float distance : {1200.0f, 3000.0f}) {
        SCOPED_TRACE(distance);
        // 0.8 and 0.6 form a direction of length 1, so `distance` is the true horizontal distance
        // to the crater.
        lookAt(Crater + glm::vec3(distance * 0.8f, 100.0f, distance * 0.6f), Crater + glm::vec3(0.0f, 250.0f, 0.0f));
        glClearColor(0.42f, 0.6f, 0.85f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        renderer->uploadModelMatrices(use(solid), glm::mat4(1.0f));
        mountain->bind(*solid);
        // The mountain is drawn first with depth writes on. The sprites are then tested against
        // its depth, which hides those behind the rim or inside the crater.
        glDrawElements(GL_TRIANGLES, GLsizei(mountain->indexCount), GL_UNSIGNED_INT, nullptr);
        drawBlended(volcano, "ps_volcano_draw", time, GL_ONE);
        glDisable(GL_DEPTH_TEST);
        const double share = glowing(save("volcano-" + std::to_string(int(distance)) + ".png"));
        // At 2.5 times the distance the fountain covers about a sixth of the area, so the far view
        // gets a lower limit.
        EXPECT_GT(share, distance < 2000.0f ? 0.004 : 0.0005) << "the lava fountain hardly shows";
    }

    // Under water near the diving spot, looking across the churned column towards the sea floor.
    const float showSeaLevel = 200.0f;
    auto bubbleTexture = Texture::LoadFromFile("bubble.png");
    ParticleSystem bubbles(bubbleTexture, BubbleEmitters(500, 0.0f, showSeaLevel), Shader::LoadFromFile("ps_bubble", true));
    ParticleSystem splash(bubbleTexture, SplashColumn(2000, showSeaLevel), Shader::LoadFromFile("ps_splash", true));
    bubbles.waterHeight = splash.waterHeight = showSeaLevel;
    testing::internal::CaptureStdout();
    const Terrain sea(2, 15.0f, 1000.0f, showSeaLevel, std::shared_ptr<float[]>(new float[4]{}));
    testing::internal::GetCapturedStdout();
    setWaveUniforms(sea, *bubbles.updateProgram);
    int frame = 0;
    // Carries on from the frame reached by the call before, so the moments must be asked for in
    // rising order. Running to 5 seconds plays frames 0 to 299, and the next call starts at 300.
    const auto runTo = [&](float seconds) {
        for (; frame < int(seconds * 60.0f); ++frame) {
            splash.update(float(frame) / 60.0f, frame == 0 ? 0.0f : 1.0f / 60.0f);
            bubbles.update(float(frame) / 60.0f, frame == 0 ? 0.0f : 1.0f / 60.0f);
        }
    };
    const struct {
        const char* file;
        glm::vec3 eye, target;
    } views[] = {
        {"splash.png", {-300.0f, 140.0f, 582.0f}, {-250.0f, 60.0f, 500.0f}}, // inside the churned column
        {"bubbles.png", {500.0f, 150.0f, 400.0f}, {700.0f, 110.0f, 250.0f}}, // over the sea floor
    };
    // A few bubbles near the eye make most of what shows, so each view counts over several moments.
    const float moments[] = {5.0f, 6.0f, 7.0f, 8.0f};
    double shares[2] = {};
    for (const float moment : moments) {
        runTo(moment);
        for (size_t v = 0; v < 2; ++v) {
            lookAt(views[v].eye, views[v].target);
            glClearColor(0.02f, 0.12f, 0.16f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            glEnable(GL_DEPTH_TEST);
            drawBlended(bubbles, "ps_bubble_draw", 8.0f);
            drawBlended(splash, "ps_bubble_draw", 8.0f);
            glDisable(GL_DEPTH_TEST);
            // Each moment writes over the same two files, so the pictures left on disk are those
            // of the last moment, while the shares take in all four.
            const auto underwater = save(views[v].file);
            size_t bright = 0;
            // The water's clear colour stays below both limits even when encoded as sRGB: red 0.02
            // comes to about 39 and blue 0.16 to about 111.
            for (size_t i = 0; i < underwater.size(); i += 3)
                bright += underwater[i] > 120 && underwater[i + 2] > 150;
            // Each moment adds a quarter of its share, which makes the sum an average that one
            // lucky frame cannot carry alone.
            shares[v] += double(bright) / double(underwater.size() / 3) / std::size(moments);
        }
    }
    for (size_t v = 0; v < 2; ++v)
        EXPECT_GT(shares[v], 0.002) << views[v].file << ": the bubbles hardly show";
    glDisable(GL_FRAMEBUFFER_SRGB);
}
