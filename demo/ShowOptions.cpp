/*
 * Declares the show's options with their defaults, refuses values that parse but cannot work, and
 * turns the parsed map into settings structures. ShowOptions gathers the two option groups, the
 * rules and the table of keys into one OptionSet. Once the options have been parsed and checked,
 * the functions at the end read their shares of the map by option name, and UseProcessSettings
 * sets the resource folder. An option's name and type have to agree between its declaration, its
 * rule and its reader, as as<T>() throws when T is not the declared type.
 */
#include "ShowOptions.h"

#include "ShowScript.h"
#include "core/Log.h"
#include "core/ResourceFolder.h"
#include "sound/QuenloSound.h"

#include <cmath>
#include <sstream>
#include <string>

namespace po = boost::program_options;

namespace {

// Defaults are the engine's own, so that a show without options runs as the engine would.
void DeclareConfiguration(po::options_description& group)
{
    // These two exist only to be read for their members' initial values; default_value copies what
    // it is given, so they may go when the function returns.
    const WindowSettings window;
    const RendererSettings renderer;
    // The second argument of some float defaults is the text the help shows for them: without it
    // 0.3f would appear as 0.300000012. It is not derived from the value, so it has to be changed
    // along with the default.
    group.add_options()
        ("resourceFolder", po::value<std::string>()->default_value(DefaultResourceFolder),
         "Folder for resources (shaders, textures, models, sounds; relative to the working directory)")
        ("winX", po::value<int>()->default_value(window.width),
         "X Resolution (windowed); -1 for the desktop's, or 1 to 32767")
        ("winY", po::value<int>()->default_value(window.height),
         "Y Resolution (windowed); -1 for the desktop's, or 1 to 32767")
        ("fullX", po::value<int>()->default_value(window.fullscreenWidth),
         "X Resolution (fullscreen, -1 for desktop resolution); or 1 to 32767")
        ("fullY", po::value<int>()->default_value(window.fullscreenHeight),
         "Y Resolution (fullscreen, -1 for desktop resolution); or 1 to 32767")
        ("fullscreen", po::bool_switch(), "Enable fullscreen")
        ("vsync", po::bool_switch(), "Enable vsync")
        ("fovY", po::value<float>()->default_value(renderer.fovY),
         "Vertical field-of-view (degrees, above 0 and below 180)")
        ("nearZ", po::value<float>()->default_value(renderer.nearZ), "Near Z clipping plane (above 0)")
        ("farZ", po::value<float>()->default_value(renderer.farZ), "Far Z clipping plane (beyond nearZ)")
        ("sm_size", po::value<int>()->default_value(renderer.shadowMapSize),
         "Shadowmap size (texels, 1 up to the GL driver's largest)")
        ("sm_farz_scale", po::value<float>()->default_value(renderer.shadowFarScale, "0.125"),
         "Shadowmap Far Z Scaling (share of the view depth, above 0 up to 1)")
        ("ls_samples", po::value<int>()->default_value(50),
         "Light scattering postprocess samples (accepted, 1 or more, but the pass always takes 50)")
        ("music_volume", po::value<float>()->default_value(Soundtrack::DefaultMusicVolume, "0.3"),
         "Music volume (linear, 0 to 1)")
        ("anisotropy", po::value<float>()->default_value(renderer.anisotropy, "-1"),
         "Anisotropic texture filtering: 1 or more, or -1 for the driver's largest (off on software rasterizers)")
        ("antialiasing", po::value<std::string>()->default_value(AntialiasingName(ShowSettings{}.antialiasing)),
         "How edges are smoothed: off, edges (soft cut-outs and the finished image's edges, the default) or msaa (four "
         "samples a pixel: smoother, but on a software rasterizer the frames take nearly twice as long)")
        ("fullResolution", po::bool_switch(),
         "Live, draw the 3D scene at the window's resolution even when frames run late (by default a late frame's "
         "scene is drawn at 55 % a side and scaled up, the text staying sharp; recordings and benchmarks always draw "
         "it whole)")
        ("drawAll", po::bool_switch(),
         "Draw everything at full detail every frame: no culling, no coarser far ground, the world drawn also beneath "
         "the opening's and closing's black, light shafts at full resolution (for comparisons)");
}

// The show's own options, for the command line only.
po::options_description ShowCommands()
{
    // The options here without a default (record, segment, join, trace) are missing from the
    // parsed map unless given, so a reader has to test for them before calling as<>(). A
    // bool_switch is there in either case, false when not given.
    po::options_description show = OptionGroup("Show");
    show.add_options()
        ("startTime", po::value<float>()->default_value(0.0f), "open the show at this time (seconds, 0 to 140)")
        ("endTime", po::value<float>()->default_value(ShowScript::ShowLength),
         "end the show at this time (seconds, after --startTime, at most 140)")
        ("record", po::value<std::string>(),
         "record the show instead of playing it: a video (PATH.mp4, with the acts as chapters, and PATH.vtt of "
         "them beside it) or PNG frames (folder PATH)")
        ("recordFps", po::value<int>()->default_value(30), "frames per second of --record and --benchmark (1 to 240)")
        ("segment", po::value<std::string>(),
         "record only piece K of N of the window's frames (K/N, with --record); --join N puts the pieces together")
        ("join", po::value<int>(),
         "put together the N pieces of --record made with --segment K/N, mixing the window's sound once")
        ("jobs", po::value<int>()->default_value(1),
         "record in this many pieces at once, each in a process of its own, and join them (with --record)")
        ("benchmark", po::bool_switch(),
         "time the show's passes on a fixed step and print the figures (not with --record)")
        ("benchmarkOut", po::value<std::string>()->default_value("benchmark.json"), "JSON file of --benchmark")
        ("trace", po::value<std::string>(),
         "write a trace of every frame's passes on the CPU and the GPU, with their work, to this file (Trace "
         "Event Format: Perfetto, chrome://tracing)")
        ("glDebug", po::bool_switch(), "report every GL error (debug context)");
    return show;
}

// Gives the message of refusal for the size stored under `key`, or an empty string when the size
// is accepted: -1 and 32767 pass, 0 and 32768 are refused.
std::string WindowSize(const po::variables_map& map, const char* key)
{
    // Up to what an X screen can hold; the GL driver's own limit is checked once it is known.
    const int v = map[key].as<int>();
    return v == -1 || (v >= 1 && v <= 32767) ? "" : RefusedValue(key, v, "-1 (the desktop's size) or 1 to 32767");
}

// The configuration's values that parse but cannot work; the show's commands are checked with the run.
std::vector<ValueRule> ConfigurationRules()
{
    // Each rule names an option and has a check that returns an empty string to accept the value.
    // The check is given the whole map, not just its own value, so that one option can be judged
    // against another, as farZ is against nearZ.
    return {
        {"winX", [](const po::variables_map& m) { return WindowSize(m, "winX"); }},
        {"winY", [](const po::variables_map& m) { return WindowSize(m, "winY"); }},
        {"fullX", [](const po::variables_map& m) { return WindowSize(m, "fullX"); }},
        {"fullY", [](const po::variables_map& m) { return WindowSize(m, "fullY"); }},
        {"fovY",
         [](const po::variables_map& m) {
             const float v = m["fovY"].as<float>();
             // Written as what is accepted, not as what is refused, because comparisons with NaN
             // are false: a NaN angle is refused here without a test of its own, and the upper
             // bound keeps out infinity.
             return v > 0.0f && v < 180.0f ? std::string() : RefusedValue("fovY", v, "above 0 and below 180 (degrees)");
         }},
        {"nearZ",
         [](const po::variables_map& m) {
             const float v = m["nearZ"].as<float>();
             // Infinity is above 0 as well, so the comparison alone would let it through.
             return v > 0.0f && std::isfinite(v) ? std::string() : RefusedValue("nearZ", v, "above 0");
         }},
        {"farZ",
         [](const po::variables_map& m) {
             // The near plane is read again because the bound depends on what was given for it.
             // The comparison is strict: with nearZ at 0.5, a farZ of 0.5 is refused and 0.6
             // passes.
             const float v = m["farZ"].as<float>(), nearZ = m["nearZ"].as<float>();
             std::ostringstream beyond;
             beyond << "beyond --nearZ (" << nearZ << ")";
             return v > nearZ && std::isfinite(v) ? std::string() : RefusedValue("farZ", v, beyond.str());
         }},
        {"sm_size",
         [](const po::variables_map& m) {
             const int v = m["sm_size"].as<int>();
             // Only the lower bound is tested here; the largest size depends on the GL driver,
             // which this check does not ask.
             return v >= 1 ? std::string() : RefusedValue("sm_size", v, "1 or more (texels)");
         }},
        {"sm_farz_scale",
         [](const po::variables_map& m) {
             const float v = m["sm_farz_scale"].as<float>();
             // 0 is refused but 1 is allowed, which is the whole view depth.
             return v > 0.0f && v <= 1.0f ? std::string() : RefusedValue("sm_farz_scale", v, "above 0 and at most 1");
         }},
        {"ls_samples",
         [](const po::variables_map& m) {
             const int v = m["ls_samples"].as<int>();
             return v >= 1 ? std::string() : RefusedValue("ls_samples", v, "1 or more");
         }},
        {"music_volume",
         [](const po::variables_map& m) {
             const float v = m["music_volume"].as<float>();
             // Both ends are allowed, so 0 is a valid way to silence the music.
             return v >= 0.0f && v <= 1.0f ? std::string() : RefusedValue("music_volume", v, "0 to 1");
         }},
        {"antialiasing",
         [](const po::variables_map& m) {
             const std::string v = m["antialiasing"].as<std::string>();
             // ShowSettingsFrom dereferences the result of the same lookup without testing it, and
             // relies on this rule having refused unknown names first.
             return AntialiasingNamed(v) ? std::string() : RefusedValue("antialiasing", v, "off, edges or msaa");
         }},
        {"anisotropy",
         [](const po::variables_map& m) {
             const float v = m["anisotropy"].as<float>();
             // The exact comparison is sound because a float holds -1 exactly. Values between -1
             // and 1 are refused, 0 and 0.5 among them, and so is infinity.
             return v == -1.0f || (v >= 1.0f && std::isfinite(v))
                        ? std::string()
                        : RefusedValue("anisotropy", v, "-1 (the driver's largest) or 1 or more");
         }},
    };
}

// Both lookups below read this one table, so a name written by one is understood by the other. A
// new method needs its entry here, and its word in the option's help and in the rule's message,
// which are written out separately.
constexpr std::pair<Antialiasing, const char*> AntialiasingNames[] = {
    {Antialiasing::Off, "off"}, {Antialiasing::Edges, "edges"}, {Antialiasing::Multisample, "msaa"}};

} // namespace

// The pointer is to a string literal, so it stays valid for the whole run and is not the caller's
// to free.
const char* AntialiasingName(Antialiasing method)
{
    for (const auto& [value, name] : AntialiasingNames)
        if (value == method)
            return name;
    // Reached only by a value that has no entry in the table.
    return "off";
}

// The word has to match exactly, case included: "msaa" gives Multisample, while "MSAA" or an empty
// string gives no value.
std::optional<Antialiasing> AntialiasingNamed(const std::string& name)
{
    for (const auto& [value, word] : AntialiasingNames)
        if (name == word)
            return value;
    return std::nullopt;
}

const std::vector<KeyHelp>& ShowKeys()
{
    // Built at the first call and kept until the program ends, so the reference returned stays
    // valid. ShowOptions prints the entries in this order.
    static const std::vector<KeyHelp> keys = {
        {"F1", "cinematic or free-fly camera (with it: debug view, frame rate, clock, log console)"},
        {"W A S D", "free-fly camera forward, left, back, right (Left Shift: 5 times as fast)"},
        {"Space", "free-fly camera up"},
        {"Backspace", "free-fly camera to the world's origin"},
        {"Left Ctrl", "free-fly camera onto the ground"},
        {"left mouse", "capture the mouse to look around (not while the timeline bar shows)"},
        {"Escape", "release the mouse; when it is free (or in fullscreen): quit"},
        {"F2", "log console: fading, always shown, hidden"},
        {"F3 / F4", "wireframe / back-face culling"},
        {"F5", "log the camera's position"},
        {"F6 / F7 / F8", "shadows / combined trees / post-processing"},
        {"F9", "reload the shaders"},
        {"F11", "screenshot"},
        {"Right", "5 s ahead"},
        {"Pause", "pause or resume the show"},
        {"End", "restart the show"},
        {"T", "timeline bar: acts, clock, loop; click or drag on it to move the show there"},
        {", / .", "one frame back / forward (of --recordFps when recording, 1/30 s live)"},
        {"[ / ]", "1 s back / forward"},
        {"Page Up / Page Down", "previous / next act"},
        {"G", "loop: set its start, then its end, then clear it"},
        {"H", "loop the current act"},
        {"J / Y / U", "shadows of the cinematic camera / shadow texel snapping / water normals"},
        {"L / K / P", "particles on or off / restart them / log their number"},
        {"I / O", "grey / black background"},
        {"keypad 4 6 8 2 5", "turn the sun, or straight overhead (while paused)"},
        {"keypad 7 9 1 3 -", "shadow polygon offset factor, units; log them"},
        {"B N V M (held)", "frame from the sun, shadow map, light-scattering image, line flushes"},
    };
    return keys;
}

OptionSet ShowOptions()
{
    // The configuration group is filled in place after the set is made, whereas the commands and
    // rules are moved in ready-made; both have to be done before the set is returned for parsing.
    OptionSet options{.commands = ShowCommands(), .rules = ConfigurationRules()};
    DeclareConfiguration(options.configuration);
    std::ostringstream keys;
    keys << "Keys:\n";
    for (const KeyHelp& key : ShowKeys()) {
        keys << "  " << key.key;
        // Pads the key to 22 characters so that the actions line up: "F1" gets 20 spaces and "Page
        // Up / Page Down", the longest at 19, gets 3. A key of 22 characters or more would get
        // none and run into its action.
        for (size_t n = std::string(key.key).size(); n < 22; ++n)
            keys << ' ';
        keys << key.action << "\n";
    }
    options.helpEpilogue = keys.str();
    return options;
}

WindowSettings WindowSettingsFrom(const po::variables_map& options)
{
    // A size of -1 is passed on as it is, not resolved to the desktop's here. The designated
    // members have to stay in the order in which WindowSettings declares them, or this does not
    // compile.
    return {.width = options["winX"].as<int>(),
            .height = options["winY"].as<int>(),
            .fullscreenWidth = options["fullX"].as<int>(),
            .fullscreenHeight = options["fullY"].as<int>(),
            .fullscreen = options["fullscreen"].as<bool>(),
            .vsync = options["vsync"].as<bool>(),
            .title = "Ondrevia - a QuenloEngine Demo",
            .virtualDisplayCommand = "xvfb-run -a build/ondrevia",
            .noDisplayAdvice = "run the show under a virtual one (xvfb-run -a build/ondrevia), or use scripts/run, "
                               "which records the show to ondrevia.mp4 when there is no display."};
}

RendererSettings RendererSettingsFrom(const po::variables_map& options)
{
    // Values are copied unchanged, including an anisotropy of -1, so whoever uses these settings
    // has to know its special meaning.
    return {.fovY = options["fovY"].as<float>(),
            .nearZ = options["nearZ"].as<float>(),
            .farZ = options["farZ"].as<float>(),
            .shadowMapSize = options["sm_size"].as<int>(),
            .shadowFarScale = options["sm_farz_scale"].as<float>(),
            .anisotropy = options["anisotropy"].as<float>()};
}

ShowSettings ShowSettingsFrom(const po::variables_map& options)
{
    // The map has to have passed the rules first: dereferencing an empty optional for an unknown
    // antialiasing name is undefined. The option fullResolution is stored inverted, so leaving it
    // out gives false and turns adaptiveResolution on.
    return {.drawAll = options["drawAll"].as<bool>(),
            .musicVolume = options["music_volume"].as<float>(),
            .antialiasing = *AntialiasingNamed(options["antialiasing"].as<std::string>()),
            .adaptiveResolution = !options["fullResolution"].as<bool>()};
}

void UseProcessSettings(const po::variables_map& options)
{
    const auto& folder = options["resourceFolder"];
    // defaulted() tells a folder somebody named from the built-in one, even when both have the
    // same text, and that is passed on to the choice as its own argument.
    SetResourceFolder(ChooseResourceFolder(folder.as<std::string>(), !folder.defaulted(), "ondrevia"));
    // Read back after it has been set, so the log shows the folder in use, not merely the option's
    // text.
    LogInfo("Resource folder: " + ResourceFolder().string());
}
