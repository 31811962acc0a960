// turntable: an amphora on a slate plate under one light that casts a soft shadow onto the floor, a
// camera that circles it on a timeline, a title and the time over it, and a music box playing. It
// uses the engine as any program would, through its modules' headers, and nothing of the show.
//
//   turntable [--resourceFolder DIR] [--winX W] [--winY H] [--frame SECONDS [--out FILE.png]]
//
// Live, it plays until Escape or the window closes. --frame steps the clock by 1/30 s up to SECONDS,
// writes that frame to --out and ends: the same frame every time.
#include "anim/KeyframeAnimation.h"
#include "anim/TimeLine.h"
#include "core/Exception.h"
#include "core/FSUtils.h"
#include "core/Log.h"
#include "core/Options.h"
#include "core/ResourceFolder.h"
#include "drawables/QuenloModelLoader.h"
#include "platform/HeadlessDisplay.h"
#include "platform/MainLoop.h"
#include "platform/QuenloWindow.h"
#include "render/QuenloRenderer.h"
#include "render/Screenshot.h"
#include "scene/Light.h"
#include "sound/QuenloSound.h"
#include "text/QuenloText.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

namespace po = boost::program_options;

namespace {

constexpr int StepsPerSecond = 30; // of --frame's fixed step
constexpr float Lap = 24.0f;       // seconds the camera takes round the model
constexpr int LapKeys = 12;        // keyframes of the path round
const glm::vec3 LookAt(0.0f, 0.5f, 0.0f);
// Where the light comes from: high on the right of the view at 3 s, so that the shadow falls across
// the floor to the left (azimuth 120 degrees from +Z towards +X, 50 degrees up).
const glm::vec3 SunFrom(0.557f, 0.766f, -0.321f);
// Where the light's shadow map is spent: the model and the floor its shadow can fall on.
const BoundingBox Stage({-1.6f, 0.0f, -1.6f}, {1.6f, 1.1f, 1.6f});

struct Settings {
    WindowSettings window{.title = "Turntable - a QuenloEngine example"};
    std::optional<double> frame; // seconds on the clock
    std::string out;
};

std::string SideProblem(const po::variables_map& options, const char* key)
{
    const int v = options[key].as<int>();
    return v >= 1 && v <= 32767 ? std::string() : RefusedValue(key, v, "1 to 32767");
}

OptionSet Options()
{
    // A handful of options, all on the command line: no configuration file.
    OptionSet options{.configuration = OptionGroup("Options"), .configurationFile = ""};
    const Settings defaults;
    options.configuration.add_options()
        ("resourceFolder", po::value<std::string>()->default_value(DefaultResourceFolder),
         "folder of the example's shaders, models, textures and sounds")
        ("winX", po::value<int>()->default_value(defaults.window.width), "window width (1 to 32767)")
        ("winY", po::value<int>()->default_value(defaults.window.height), "window height (1 to 32767)")
        ("frame", po::value<double>(), "write the frame at this time (seconds, 0 to 3600) to --out and end")
        ("out", po::value<std::string>()->default_value("turntable.png"), "PNG file of --frame");
    options.rules = {{"winX", [](const po::variables_map& m) { return SideProblem(m, "winX"); }},
                     {"winY", [](const po::variables_map& m) { return SideProblem(m, "winY"); }},
                     {"frame", [](const po::variables_map& m) {
                          const double v = m["frame"].as<double>();
                          return v >= 0.0 && v <= 3600.0 ? std::string() : RefusedValue("frame", v, "0 to 3600 (seconds)");
                      }}};
    return options;
}

// What would keep the run from starting or from writing its frame, or "".
std::string Problem(const po::variables_map& options)
{
    const std::string generated = " (the build generates them)";
    if (const std::string problem = ResourceFolderProblem(
            ResourceFolder(), {{"shaders", ""}, {"models", generated}, {"textures", generated}, {"sounds", generated}});
        !problem.empty())
        return problem + ": pass --resourceFolder with the example's folder, build/examples/turntable/resources";
    if (!options.count("frame") && !options["out"].defaulted())
        return "--out names the file of --frame: give --frame too";
    const std::string out = options["out"].as<std::string>();
    if (options.count("frame"))
        if (const std::string reason = UnwritableReason(out); !reason.empty())
            return "Cannot write the frame to " + out + " (--out): " + reason;
    return "";
}

// Starts the music box's loop when the clock passes it.
class StartLoop : public TimeLineItem {
public:
    explicit StartLoop(Sound::SoundId loop) : sound(loop) {}
    float getDuration() const override { return 0.0f; }
    void activate() override { Sound::check(Sound::play(sound, {.loop = true}, channel), "starting the music box"); }

private:
    Sound::SoundId sound;
    Sound::Channel channel;
};

// The loaders that fonts and models need, open while the example is.
struct Loaders {
    Loaders()
    {
        Font::InitializeLoader();
        ModelLoader::InitializeLoader();
    }
    ~Loaders()
    {
        ModelLoader::DestroyLoader();
        Font::DestroyLoader();
    }
};

class Turntable {
public:
    Turntable(Window& window, InputState& input, Renderer& renderer, const Settings& settings);

    // What the frame loop calls (platform/MainLoop.h); the first update is frame 0.
    void beginMainLoop() {}
    bool update(double dt);
    void render();
    bool running = false;
    double time = 0.0;

private:
    void drawShadowMap();
    void drawScene();
    void drawText();

    Window& window;
    InputState& input;
    Renderer& renderer;
    const Settings& settings;
    Loaders loaders;
    // The light's depths, kept bound on the shadow map's texture unit for the lit program.
    RenderTarget& shadowMap;
    std::shared_ptr<Shader> skyProgram, litProgram, depthProgram, textProgram;
    std::shared_ptr<MeshDrawable> amphora = ModelLoader::LoadBasicModel("amphora.dae");
    std::shared_ptr<MeshDrawable> floor = ModelLoader::LoadBasicModel("floor.dae");
    std::shared_ptr<ParallelLightSource> sun = std::make_shared<ParallelLightSource>(
        glm::vec3(0.38f), glm::vec3(1.05f, 0.98f, 0.88f), glm::vec3(0.35f), -SunFrom);
    std::shared_ptr<Camera> camera = std::make_shared<Camera>();
    // What happens once (the title fades in, the music box starts), and the camera's lap round the
    // model, begun again after every lap.
    TimeLine opening, lap;
    std::shared_ptr<LinearTimelineInterpolator> titleFade = std::make_shared<LinearTimelineInterpolator>(1.5f);
    std::shared_ptr<Font> titleFont, textFont;
    std::shared_ptr<RenderableString> title, subtitle, clockText;
    double clock = 0.0; // seconds since the start
    long frame = -1;    // frames updated so far, less one
};

Turntable::Turntable(Window& appWindow, InputState& appInput, Renderer& appRenderer, const Settings& appSettings)
    : window(appWindow), input(appInput), renderer(appRenderer), settings(appSettings),
      shadowMap(renderer.makeTarget(ShadowMapTarget(renderer.shadowMapSize)))
{
    LoadPrograms({{&skyProgram, "sky"}, {&litProgram, "lit"}, {&depthProgram, "depth"}, {&textProgram, "text"}});

    // The text is laid out for an 800 x 600 window and scales with it.
    ScaleTextWithWindow(800, 600);
    titleFont = Font::LoadSystemFont("DejaVuSans-Bold.ttf", 30);
    textFont = Font::LoadSystemFont("DejaVuSans.ttf", 15);
    title = CreateString("Turntable", titleFont, textProgram);
    subtitle = CreateString("an amphora, one light and its soft shadow", textFont, textProgram);
    clockText = CreateString("", textFont, textProgram);

    // Once round the model, the eye a little higher at the sides than in front and behind. The curve
    // runs from the second keyframe to the last but one (the first and last only shape its ends), so
    // the path starts a step before the clock and is at its second keyframe at 0.
    auto orbit = std::make_shared<KeyframeLookatCamera>(camera, "orbit");
    const float step = Lap / LapKeys;
    for (int k = 0; k <= LapKeys + 2; ++k) {
        const float angle = 2.0f * 3.14159265f * float(k - 1) / LapKeys;
        const glm::vec3 eye(3.3f * std::sin(angle), 1.25f + 0.15f * std::sin(2.0f * angle), 3.3f * std::cos(angle));
        orbit->addKeyframe(eye, LookAt, step * float(k));
    }
    orbit->sortKeyframes();
    lap.addItem(orbit, -step);
    opening.addItem(titleFade, 0.2f);
    opening.addItem(std::make_shared<StartLoop>(Sound::load("music-box.ogg", Sound::Placement::Direct,
                                                            Sound::Loading::Whole, "loading the music box")),
                    0.0f);
}

bool Turntable::update(double dt)
{
    // A fixed step counts frames, so that frame k is at k/30 s however the run got there; live, the
    // time passed. A lap's timeline starts again (replayed to its time) whenever the clock ends one.
    ++frame;
    clock = settings.frame ? double(frame) / StepsPerSecond : clock + dt;
    opening.advanceTo(float(clock));
    const float lapTime = float(std::fmod(clock, double(Lap)));
    if (lapTime < lap.getTime())
        lap.SetTime(lapTime);
    else
        lap.advanceTo(lapTime);
    Sound::update();

    input.update();
    return !input.keyPressedOnce(Key::Escape) && window.isOpen();
}

void Turntable::render()
{
    // A chosen frame: the frames before it are only stepped.
    const bool chosen = settings.frame && frame == std::lround(*settings.frame * StepsPerSecond);
    if (settings.frame && !chosen)
        return;
    drawShadowMap();
    drawScene();
    drawText();
    if (chosen) {
        if (std::string problem; !SaveFrame(settings.out, problem))
            QUENLO_THROW_ADVISED("Could not write the frame to " + settings.out + ": " + problem,
                                 "Pass --out with a file in a folder that can be written.");
        LogInfo(boost::format("Wrote the frame at %1% s to %2%") % *settings.frame % settings.out);
        running = false;
        return;
    }
    window.swapBuffers();
}

void Turntable::drawShadowMap()
{
    // The map is fitted round the stage as the light sees it, on a grid of whole texels.
    std::array<glm::vec3, 8> corners;
    for (int i = 0; i < 8; ++i)
        corners[size_t(i)] = Stage.corner(i);
    renderer.fitShadowProjection(sun, corners, true);

    // Both sides of the model cast (its neck is open), pushed back a little against acne.
    renderer.begin(shadowMap.whole(GL_DEPTH_BUFFER_BIT));
    renderer.apply({.depthTest = true, .polygonOffset = true, .offsetFactor = 2.0f, .offsetUnits = 4.0f});
    const DrawContext fromSun = renderer.shadowContext(sun->getCamera()).with(depthProgram);
    renderer.UseShader(fromSun);
    amphora->draw(renderer, fromSun);
}

void Turntable::drawScene()
{
    renderer.begin({0, {0, 0, renderer.width, renderer.height}, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT});
    // After the fit: the light's direction as the eye sees it, and the map's matrix for the lit program.
    renderer.setLight(sun, *camera);
    const DrawContext eye = renderer.contextOf(camera, renderer.projection);

    // The sky behind everything, then the floor and the model.
    renderer.apply({.depthWrite = false});
    const DrawContext sky = eye.with(skyProgram);
    renderer.UseShader(sky);
    renderer.uploadViewProjection(sky);
    renderer.drawScreenQuad(sky);

    renderer.apply({.depthTest = true, .cullBackFaces = true});
    const DrawContext lit = eye.with(litProgram);
    renderer.UseShader(lit);
    floor->draw(renderer, lit);
    amphora->draw(renderer, lit);
}

void Turntable::drawText()
{
    const int minutes = int(clock / 60.0);
    char shown[32];
    std::snprintf(shown, sizeof(shown), "%d:%05.2f", minutes, clock - 60.0 * minutes);
    clockText->text = shown;
    clockText->rebuild();

    // Each line over a soft dark copy of itself, so that it reads on the sky and on the floor alike.
    renderer.apply({.blend = true});
    const DrawContext text = renderer.contextOf(camera, renderer.projection).with(textProgram);
    renderer.UseShader(text);
    const float alpha = titleFade->getValue();
    const auto line = [&](const RenderableString& string, glm::vec2 corner, int x, int y, float opacity) {
        const glm::ivec2 at(ScaledPixels(x), ScaledPixels(y));
        DrawString(*textProgram, {0.0f, 0.0f, 0.0f, 0.5f * opacity}, string, corner, at + glm::ivec2(2, -2));
        DrawString(*textProgram, {1.0f, 1.0f, 1.0f, opacity}, string, corner, at);
    };
    line(*title, {-1.0f, 1.0f}, 24, -50, alpha);
    line(*subtitle, {-1.0f, 1.0f}, 26, -76, alpha);
    line(*clockText, {-1.0f, -1.0f}, 26, 22, 1.0f);
}

int Run(int argc, const char* const argv[])
{
    po::variables_map options;
    ParseOptions(options, argc, argv, Options());
    SetResourceFolder(options["resourceFolder"].as<std::string>());
    if (const std::string problem = Problem(options); !problem.empty()) {
        std::cerr << problem << std::endl;
        return 1;
    }
    Settings settings;
    settings.window.width = options["winX"].as<int>();
    settings.window.height = options["winY"].as<int>();
    if (options.count("frame"))
        settings.frame = options["frame"].as<double>();
    settings.out = options["out"].as<std::string>();

    // A chosen frame needs no screen: a virtual one serves where there is none, and no window shows.
    const auto display = settings.frame ? HeadlessDisplay::StartIfNone(settings.window.width, settings.window.height)
                                        : nullptr;
    Window window(settings.window, settings.frame ? WindowVisibility::Hidden : WindowVisibility::Shown);
    InputState input(window);
    Renderer renderer(window, {.fovY = 40.0f, .nearZ = 0.1f, .farZ = 60.0f, .shadowMapSize = 512});
    // Live to the speakers; a chosen frame plays its sound into the loopback, which nobody hears.
    Sound::Init(settings.frame ? Sound::Output::Loopback : Sound::Output::Device);
    struct SoundGoesLast {
        ~SoundGoesLast() { Sound::Shutdown(); }
    } sound;
    Turntable app(window, input, renderer, settings);
    if (settings.frame)
        RunMainLoop(app, input, FixedStepClock(StepsPerSecond));
    else
        RunMainLoop(app, input);
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    try {
        return Run(argc, argv);
    } catch (...) {
        // Said last, after the teardown's own lines.
        if (const std::string advice = quenlo::ReportUncaught(std::current_exception()); !advice.empty())
            std::cerr << advice << std::endl;
    }
    return 1;
}
