// Time of one update pass and one draw of each of the show's particle systems at the size they run
// at, at 800 × 600: the volcano after twenty seconds of eruption seen from 1500 units into the scene
// targets, the bubbles and the churned column from under water onto the screen. Two figures each:
// the GPU time from timer queries, and the wall time from finish to finish, which on a software
// driver also holds the vertex and geometry work that the queries miss.
#include "core/Log.h"
#include "core/ResourceFolder.h"
#include "particles/ParticleSystem.h"
#include "render/QuenloRenderer.h"
#include "platform/QuenloWindow.h"
#include "core/FSUtils.h"

#include <boost/random/linear_congruential.hpp>
#include <boost/random/uniform_real_distribution.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int Repeats = 60;

struct Timing {
    double gpu = 0.0;  // median milliseconds by timer query
    double wall = 0.0; // median milliseconds from finish to finish

    Timing operator-(const Timing& other) const
    {
        return {std::max(gpu - other.gpu, 0.0), std::max(wall - other.wall, 0.0)};
    }
};

double Median(std::vector<double> values)
{
    std::nth_element(values.begin(), values.begin() + long(values.size() / 2), values.end());
    return values[values.size() / 2];
}

Timing Measure(const std::function<void()>& work)
{
    std::vector<double> gpu, wall;
    GLuint query = 0;
    glGenQueries(1, &query);
    for (int i = 0; i < Repeats; ++i) {
        glFinish();
        const auto start = std::chrono::steady_clock::now();
        glBeginQuery(GL_TIME_ELAPSED, query);
        work();
        glEndQuery(GL_TIME_ELAPSED);
        glFinish();
        wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        GLuint64 nanoseconds = 0;
        glGetQueryObjectui64v(query, GL_QUERY_RESULT, &nanoseconds);
        gpu.push_back(double(nanoseconds) * 1e-6);
    }
    glDeleteQueries(1, &query);
    return {Median(gpu), Median(wall)};
}

// Fragments one draw shades, in screens of 800 × 600: the overdraw that fill rate pays for.
double Screens(const std::function<void()>& work)
{
    GLuint query = 0, samples = 0;
    glGenQueries(1, &query);
    glBeginQuery(GL_SAMPLES_PASSED, query);
    work();
    glEndQuery(GL_SAMPLES_PASSED);
    glGetQueryObjectuiv(query, GL_QUERY_RESULT, &samples);
    glDeleteQueries(1, &query);
    return double(samples) / (800.0 * 600.0);
}

GLuint CountRecords(ParticleSystem& system, float time, float step)
{
    GLuint query = 0, written = 0;
    glGenQueries(1, &query);
    glBeginQuery(GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN, query);
    system.update(time, step);
    glEndQuery(GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN);
    glGetQueryObjectuiv(query, GL_QUERY_RESULT, &written);
    glDeleteQueries(1, &query);
    return written;
}

// The show's seeds, with the sea floor of the emitters drawn at random instead of read from the island.
std::vector<Particle> SplashSeeds()
{
    boost::random::rand48 random(1234);
    boost::random::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<Particle> seeds;
    for (int i = 0; i < 10000; ++i) {
        const float a = unit(random) * 6.2831853f, r = unit(random) * 300.0f;
        const float height = unit(random) * 220.0f - 20.0f, size = unit(random) * 20.0f, rise = unit(random) * 50.0f + 30.0f;
        seeds.push_back({{std::cos(a) * r - 300.0f, height, std::sin(a) * r + 582.0f}, 0.0f,
                         (1.0f - r / 300.0f) * size + 1.0f, 1, {0.0f, rise, 0.0f}, 0.0f});
    }
    return seeds;
}

std::vector<Particle> BubbleSeeds()
{
    boost::random::rand48 random(1337);
    boost::random::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<Particle> seeds;
    for (int i = 0; i < 500; ++i) {
        const float x = unit(random) * 2000.0f - 300.0f, z = unit(random) * 2000.0f - 700.0f;
        const float floor = unit(random) * 190.0f;
        seeds.push_back({{x, floor, z}, 0.0f, unit(random) * 20.0f + 5.0f, 0, {0.0f, -100.0f, 0.0f}, unit(random) * 0.3f});
    }
    return seeds;
}

struct View {
    std::shared_ptr<Camera> camera = std::make_shared<Camera>();
    glm::mat4 projection{1.0f};
};

void Look(Renderer& renderer, View& view, const glm::vec3& eye, const glm::vec3& target)
{
    view.camera->viewMatrix = glm::lookAt(eye, target, AxisY);
    view.camera->transform = inverse(view.camera->viewMatrix);
    view.projection = renderer.projection;
}

// One draw of the kind the show makes: blended, depth tested, no depth writes.
void DrawBlended(Renderer& renderer, const View& view, const std::shared_ptr<Shader>& program, ParticleSystem& system,
                 float time)
{
    const DrawContext context = renderer.contextOf(view.camera, view.projection).with(program);
    renderer.UseShader(context);
    renderer.uploadCameraMatrices(context);
    renderer.uploadCameraVectors(context);
    glUniform1f(program->uni_Time, time);
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    system.draw(renderer, context);
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
}

} // namespace

int main()
{
    CreateLogRing();
    SetResourceFolder(QUENLO_CONTENT_DIR);
    Window window(WindowSettings{.width = 800, .height = 600}, WindowVisibility::Hidden);
    Renderer renderer(window);
    // A colour target like the show's scene, which the eruption is drawn into.
    const RenderTarget& sceneTarget = renderer.makeTarget(
        {"scene", {{.unit = TextureUnit::SceneColor}, {.attachment = GL_DEPTH_ATTACHMENT, .unit = TextureUnit::SceneDepth,
                    .internalFormat = GL_DEPTH_COMPONENT24, .format = GL_DEPTH_COMPONENT, .type = GL_FLOAT}}});
    glActiveTexture(GL_TEXTURE0 + TextureUnit::TextAtlas);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_DEPTH_TEST);

    auto volcanoDraw = Shader::LoadFromFile("ps_volcano_draw", false);
    auto bubbleDraw = Shader::LoadFromFile("ps_bubble_draw", false);
    const glm::vec3 crater(64.39387f, 509.03165f, -54.931984f);
    ParticleSystem volcano(Texture::LoadFromFile("hole.png"), crater, Shader::LoadFromFile("ps_volcano", true));
    auto bubbleTexture = Texture::LoadFromFile("bubble.png");
    ParticleSystem bubbles(bubbleTexture, BubbleSeeds(), Shader::LoadFromFile("ps_bubble", true));
    ParticleSystem splash(bubbleTexture, SplashSeeds(), Shader::LoadFromFile("ps_splash", true));

    const float step = 1.0f / 60.0f;
    float time = 100.0f;
    for (int frame = 0; frame < 20 * 60; ++frame, time += step) {
        volcano.update(time, frame == 0 ? 0.0f : step);
        splash.update(time, frame == 0 ? 0.0f : step);
        bubbles.update(time, frame == 0 ? 0.0f : step);
    }
    // Each measured pass runs with no time step, so the systems keep the size they have now.
    struct Row {
        const char* name;
        ParticleSystem& system;
        std::shared_ptr<Shader> draw;
        bool intoSceneTargets;
        glm::vec3 eye, target;
    } rows[] = {
        {"volcano", volcano, volcanoDraw, true, crater + glm::vec3(1200.0f, 100.0f, 900.0f), crater + glm::vec3(0, 250, 0)},
        {"bubbles", bubbles, bubbleDraw, false, {-300.0f, 120.0f, 582.0f}, {200.0f, 90.0f, 300.0f}},
        {"splash", splash, bubbleDraw, false, {-300.0f, 120.0f, 582.0f}, {200.0f, 90.0f, 300.0f}},
    };
    std::printf("particle systems at 800 x 600 on %s, median of %d, milliseconds\n", glGetString(GL_RENDERER), Repeats);
    std::printf("%-8s %8s %12s %12s %12s %12s %8s\n", "system", "records", "update gpu", "update wall", "draw gpu",
                "draw wall", "screens");
    Timing total;
    View view;
    for (Row& row : rows) {
        const GLuint records = CountRecords(row.system, time, 0.0f);
        const Timing update = Measure([&] { row.system.update(time, 0.0f); });
        glBindFramebuffer(GL_FRAMEBUFFER, row.intoSceneTargets ? sceneTarget.framebuffer : 0);
        glViewport(0, 0, 800, 600);
        Look(renderer, view, row.eye, row.target);
        const Timing clear = Measure([] { glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT); });
        const Timing draw = Measure([&] {
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            DrawBlended(renderer, view, row.draw, row.system, time);
        }) - clear;
        const double screens = Screens([&] { DrawBlended(renderer, view, row.draw, row.system, time); });
        std::printf("%-8s %8u %12.3f %12.3f %12.3f %12.3f %8.2f\n", row.name, records, update.gpu, update.wall, draw.gpu,
                    draw.wall, screens);
        total.gpu += update.gpu + draw.gpu;
        total.wall += update.wall + draw.wall;
    }
    std::printf("all three per frame: %.3f gpu, %.3f wall\n", total.gpu, total.wall);
    DestroyLogRing();
    return 0;
}
