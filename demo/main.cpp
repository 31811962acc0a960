#include "Benchmark.h"
#include "DemoApp.h"
#include "core/Exception.h"
#include "core/FSUtils.h"
#include "platform/GLDebug.h"
#include "platform/HeadlessDisplay.h"
#include "platform/Interrupt.h"
#include "core/Log.h"
#include "platform/MainLoop.h"
#include "core/ResourceFolder.h"
#include "gpu/GpuWork.h"
#include "render/QuenloRenderer.h"
#include "platform/QuenloWindow.h"
#include "Recorder.h"
#include "SegmentJobs.h"
#include "ShowOptions.h"

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <regex>
#include <sstream>
#include <tuple>

namespace {

namespace po = boost::program_options;
using Clock = std::chrono::steady_clock;

// What a run is, as its options say.
struct Run {
    float start = 0.0f;
    float end = ShowScript::ShowLength;
    int fps = 30;
    std::optional<std::string> record;
    std::optional<std::string> trace;
    bool benchmark = false;
    bool glDebug = false;
    // --segment K/N as written, and its numbers once read (0 when not given).
    std::optional<std::string> segmentText;
    int segment = 0, segments = 0;
    int join = 0;
    bool joinGiven = false; // --join 0 is refused, no --join is none
    int jobs = 1;
    std::string benchmarkOut;
    WindowSettings window;
    RendererSettings renderer;
    ShowSettings show;

    Recorder::Part part() const
    {
        return segments ? Recorder::Part::Piece : join ? Recorder::Part::Join : Recorder::Part::Whole;
    }
    // Where this run records to: a piece of --record, or --record itself.
    std::string recordPath() const { return segments ? Recorder::PiecePath(*record, segment, segments).string() : *record; }

    bool fixedStep() const { return record || benchmark; }
    // The frames of a fixed-step run: every step from the start up to the end.
    long frames() const { return std::lround(double(end - start) * fps); }
};

// Why the show cannot start from its resource folder, or "".
std::string ResourceProblem(const std::filesystem::path& resources)
{
    const std::string generated = " (the build generates them)";
    const std::string problem =
        ResourceFolderProblem(resources, {{"shaders", ""}, {"textures", generated}, {"models", generated}, {"sounds", generated}});
    return problem.empty() ? "" : problem + ": run the program from the repository root, or pass --resourceFolder with the "
                                            "folder that holds the shaders, textures, models and sounds";
}

// K and N of "K/N", or nothing.
std::optional<std::pair<int, int>> ReadSegment(const std::string& text)
{
    std::smatch parts;
    static const std::regex form("^([0-9]{1,6})/([0-9]{1,6})$");
    if (!std::regex_match(text, parts, form))
        return std::nullopt;
    return std::make_pair(std::stoi(parts[1]), std::stoi(parts[2]));
}

// What is wrong with the options that split a recording into pieces, or "".
std::string PieceProblem(const Run& run)
{
    // A piece holds at least one group of frames from a key frame on.
    const long interval = run.record ? Recorder::KeyFrameInterval(*run.record, run.fps) : 1;
    const long groups = (run.frames() + interval - 1) / interval;
    const std::string most = "at most " + std::to_string(groups) +
                             (interval > 1 ? " (a video's pieces hold whole seconds, each from a key frame on, and "
                                             "the window begins " + std::to_string(groups) + " of them)"
                                           : " (the window's frames)");
    if (run.segmentText) {
        if (run.segment < 1 || run.segment > run.segments)
            return RefusedValue("segment", *run.segmentText, "K/N: piece K of N, 1 <= K <= N, such as 2/4");
        if (run.segments > groups)
            return RefusedValue("segment", *run.segmentText, "K/N with N " + most);
    }
    if (run.jobs != 1 && (run.jobs < 1 || run.jobs > groups))
        return RefusedValue("jobs", run.jobs, "1 or more and " + most);
    if (run.join < 0 || run.join > groups || (run.join == 0 && run.joinGiven))
        return RefusedValue("join", run.join, "1 or more and " + most);
    const int modes = int(run.segmentText.has_value()) + int(run.join > 0) + int(run.jobs > 1);
    if (modes > 1)
        return "--segment, --join and --jobs cannot be combined: each names its own part of a recording in pieces";
    if (modes == 1 && !run.record)
        return "--segment, --join and --jobs make a recording in pieces: give --record too";
    if ((run.join > 0 || run.jobs > 1) && run.trace)
        return "--trace cannot be combined with --join or --jobs: the join draws nothing; trace a piece "
               "(--segment K/N) or the window on its own";
    return "";
}

// The files a run writes, each with the option that names it.
std::vector<std::pair<std::string, std::string>> Outputs(const Run& run)
{
    std::vector<std::pair<std::string, std::string>> outputs;
    if (run.record) {
        outputs.emplace_back("record", run.record->empty() ? "" : run.recordPath());
        // A video's chapters go beside it; a piece has none.
        if (!run.record->empty() && !run.segments && Recorder::IsVideo(*run.record))
            outputs.emplace_back("record", Recorder::ChapterFile(std::filesystem::absolute(*run.record)).string());
    }
    if (run.trace)
        outputs.emplace_back("trace", *run.trace);
    if (run.benchmark)
        outputs.emplace_back("benchmarkOut", run.benchmarkOut);
    return outputs;
}

// Whether two paths name one file: the same place once links and "..", "." and a trailing "/" are
// resolved, or the same file under two names.
bool SameFile(const std::string& a, const std::string& b)
{
    namespace fs = std::filesystem;
    std::error_code unknown;
    const auto resolved = [&unknown](const std::string& path) {
        const fs::path where = fs::weakly_canonical(fs::absolute(path, unknown), unknown);
        return where.has_filename() ? where : where.parent_path();
    };
    return resolved(a) == resolved(b) || fs::equivalent(a, b, unknown);
}

// What is wrong with the paths a run writes to: one that names nothing, or two outputs in one file,
// where the second would destroy the first.
std::string OutputProblem(const Run& run)
{
    const auto outputs = Outputs(run);
    for (const auto& [option, path] : outputs)
        if (path.empty())
            return "--" + option + " '' names no file: give the path to write to";
    for (size_t i = 0; i < outputs.size(); ++i)
        for (size_t j = i + 1; j < outputs.size(); ++j)
            if (SameFile(outputs[i].second, outputs[j].second))
                return "--" + outputs[i].first + " and --" + outputs[j].first + " name the same file, " +
                       outputs[j].second + ": give each its own";
    return "";
}

// The first setting that would make the run fail later, or "".
std::string SettingsProblem(const Run& run)
{
    const float length = ShowScript::ShowLength;
    if (run.fps < 1 || run.fps > 240)
        return RefusedValue("recordFps", run.fps, "1 to 240");
    if (!(run.start >= 0.0f && run.start < length))
        return RefusedValue("startTime", run.start, "0 or more and before the show's end at 140 (seconds)");
    if (!(run.end > run.start && run.end <= length))
        return RefusedValue("endTime", run.end, "after --startTime and at most 140 (seconds)");
    if (run.record && run.benchmark)
        return "--record and --benchmark cannot be combined";
    if (const std::string problem = OutputProblem(run); !problem.empty())
        return problem;
    if (const std::string problem = PieceProblem(run); !problem.empty())
        return problem;
    return ResourceProblem(ResourceFolder());
}

// What would keep the run from writing its files, or "". A recording's target is held by this run
// by then, so that what lies beside it is no other run's.
std::string OutputFolderProblem(const Run& run)
{
    // The pieces of --jobs are removed whatever happens; they must not be somebody's files.
    for (int k = 1; run.jobs > 1 && k <= run.jobs; ++k)
        if (const auto piece = Recorder::PiecePath(*run.record, k, run.jobs); std::filesystem::exists(piece))
            return "Cannot record to " + *run.record + " in " + std::to_string(run.jobs) + " pieces: " + piece.string() +
                   " is in the way (a piece of an earlier recording?): remove it first";
    if (run.record)
        if (const std::string problem = Recorder::Problem(run.recordPath(), run.part(), run.join); !problem.empty())
            return problem;
    if (run.benchmark)
        if (const std::string reason = UnwritableReason(run.benchmarkOut); !reason.empty())
            return "Cannot write the benchmark's figures to " + run.benchmarkOut + " (--benchmarkOut): " + reason;
    if (run.trace)
        if (const std::string reason = UnwritableReason(*run.trace); !reason.empty())
            return "Cannot write the trace to " + *run.trace + " (--trace): " + reason;
    return "";
}

// The frames of piece k of n of the run's window: whole seconds of a video, whole PNG frames.
Recorder::Frames PieceOfWindow(const Run& window, int k, int n)
{
    return Recorder::Piece({std::lround(double(window.start) * window.fps), window.frames()}, k, n,
                           Recorder::KeyFrameInterval(*window.record, window.fps));
}

// The run's window narrowed to its piece.
void NarrowToSegment(Run& run)
{
    const Recorder::Frames piece = PieceOfWindow(run, run.segment, run.segments);
    run.start = float(double(piece.first) / run.fps);
    run.end = float(double(piece.first + piece.count) / run.fps);
}

// The frames a recording holds in its pieces: a piece its own, a join those of each piece.
std::vector<Recorder::Frames> PieceFrames(const Run& run)
{
    std::vector<Recorder::Frames> frames;
    if (run.segments)
        frames.push_back({std::lround(double(run.start) * run.fps), run.frames()});
    for (int k = 1; k <= run.join; ++k)
        frames.push_back(PieceOfWindow(run, k, run.join));
    return frames;
}

// The run the options describe.
Run RunOf(const po::variables_map& options)
{
    Run run;
    run.start = options["startTime"].as<float>();
    run.end = options["endTime"].as<float>();
    run.fps = options["recordFps"].as<int>();
    if (options.count("record"))
        run.record = options["record"].as<std::string>();
    if (options.count("trace"))
        run.trace = options["trace"].as<std::string>();
    run.benchmark = options["benchmark"].as<bool>();
    run.glDebug = options["glDebug"].as<bool>();
    if (options.count("segment")) {
        run.segmentText = options["segment"].as<std::string>();
        if (const auto segment = ReadSegment(*run.segmentText))
            std::tie(run.segment, run.segments) = *segment;
    }
    run.joinGiven = options.count("join") > 0;
    if (run.joinGiven)
        run.join = options["join"].as<int>();
    run.jobs = options["jobs"].as<int>();
    run.benchmarkOut = options["benchmarkOut"].as<std::string>();
    run.window = WindowSettingsFrom(options);
    run.renderer = RendererSettingsFrom(options);
    run.show = ShowSettingsFrom(options);
    // A recording takes the mix from the loopback, at the pace of its frames.
    run.show.soundOutput = run.record ? Sound::Output::Loopback : Sound::Output::Device;
    return run;
}

// Reads and checks the show's options; a bad one ends the process with status 1, as option errors do.
// A recording's target is held in `lock` from then on, for the run `holder` names.
Run ReadRun(const po::variables_map& options, std::unique_ptr<RecordingLock>& lock, const std::string& holder)
{
    Run run = RunOf(options);
    std::string problem = SettingsProblem(run);
    // A recording holds its target before anything beside it is looked at.
    if (problem.empty() && run.record) {
        lock = RecordingLock::Take(run.recordPath(), holder, problem);
        if (!problem.empty()) { // another run's doing, not the options'
            std::cerr << problem << std::endl;
            std::exit(1);
        }
    }
    if (problem.empty())
        problem = OutputFolderProblem(run);
    if (!problem.empty()) {
        lock.reset();
        std::cerr << problem << std::endl;
        std::cout << "use --help for help" << std::endl;
        std::exit(1);
    }
    if (run.segments)
        NarrowToSegment(run);
    return run;
}

double Since(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// What a run builds, in the order it builds it. Members go in reverse: the show, the recorder, the
// renderer, the input and last the window with its GL context.
struct Parts {
    // GL errors counted by the debug output, which may still report during the teardown.
    int glErrors = 0;
    std::unique_ptr<HeadlessDisplay> display;
    std::optional<Window> window;
    std::optional<InputState> input;
    std::optional<Renderer> renderer;
    std::unique_ptr<Recorder> recorder;
    std::optional<DemoApp> app;
};

// What the run is, and what an interruption leaves of it, for the lines that say so.
void DescribeRunFor(const Run& run)
{
    if (run.record)
        DescribeRun("Recording", "nothing was written");
    else if (run.benchmark)
        DescribeRun("Benchmark", "the figures so far are discarded");
    else
        DescribeRun("Show", "");
}

// This run for the lock of its recording: "process 4242: ondrevia --record show.mp4 ...".
std::string Holder(int argc, const char* const argv[])
{
    std::string line = "process " + std::to_string(getpid()) + ":";
    for (int i = 0; i < argc; ++i)
        line += " " + std::string(argv[i]);
    return Excerpt(line, 300);
}

// Plays, records or benchmarks the show; the process's exit status.
int Play(const Run& run, Parts& parts, Clock::time_point processStart)
{
    std::vector<StartupPhase> startup;
    Clock::time_point phase = processStart;
    auto endPhase = [&](const char* name) {
        startup.push_back({name, Since(phase)});
        phase = Clock::now();
    };

    if (run.fixedStep())
        parts.display = HeadlessDisplay::StartIfNone(std::max(run.window.width, 1920), std::max(run.window.height, 1080));
    Window& window = parts.window.emplace(run.window, WindowVisibility::Shown,
                                          run.glDebug ? GLContextKind::Debug : GLContextKind::Normal);
    InputState& input = parts.input.emplace(window);
    endPhase("window");
    Renderer& renderer = parts.renderer.emplace(window, run.renderer);
    endPhase("renderer");
    int& glErrors = parts.glErrors;
    if (run.glDebug && !EnableGLErrorReports([&glErrors](const std::string& message) {
            ++glErrors;
            LogError("GL error: " + message);
        }))
        LogWarning("This GL context offers no debug output; GL errors go unreported");

    if (run.record) {
        parts.recorder = std::make_unique<Recorder>(run.recordPath(), run.fps, window.width, window.height,
                                                    double(run.end - run.start), run.part(), PieceFrames(run));
    }
    DemoApp& app = parts.app.emplace(input, renderer, window, run.show);
    if (parts.recorder) {
        // The acts of the script the show plays, timed by the frames: the recording starts with its
        // first frame and lasts as long as they do.
        const double first = double(std::lround(double(run.start) * run.fps)) / run.fps;
        parts.recorder->setChapters(ChaptersOf(app.script->data.acts, first, first + double(run.frames()) / run.fps,
                                               ShowScript::ShowLength));
    }
    startup.insert(startup.end(), app.startupPhases.begin(), app.startupPhases.end());
    phase = Clock::now();
    app.startTime = run.start;
    app.endTime = run.end;
    app.particleRate = run.fps;
    // A join takes its frames from the pieces: it only mixes the sound, which needs no picture.
    app.drawFrames = app.viewer.particlesEnabled = run.join == 0;
    if (run.fixedStep())
        app.fixedFps = run.fps;

    std::optional<FrameProfiler> profiler;
    if (run.benchmark || run.trace) {
        profiler.emplace(PassNames());
        app.profiler = &*profiler;
    }
    if (run.benchmark)
        window.setSwapInterval(0);
    long framesDrawn = 0;
    Clock::time_point loopStart;
    Recorder* recorder = parts.recorder.get();
    app.beforePresent = [&] {
        if (InterruptSignal()) {
            app.running = false; // this frame and anything unfinished are dropped
            return;
        }
        if (framesDrawn++ == 0) {
            // The jump to --startTime is timed on its own, out of the first frame.
            const double firstFrame = Since(phase);
            startup.push_back({"jump to the start time", app.lastJumpSeconds});
            startup.push_back({"first frame", firstFrame - app.lastJumpSeconds});
            loopStart = Clock::now();
        }
        if (recorder)
            recorder->captureFrame();
        // A fixed-step run draws exactly its frames, whatever the rounding of the show's clock.
        if (run.fixedStep() && framesDrawn >= run.frames())
            app.running = false;
    };

    // A live show takes up edits of its script and programs as it plays; a recording or a
    // benchmark plays what it started with.
    if (!run.fixedStep())
        app.watchSources();
    if (run.fixedStep()) {
        // Half a step of slack, so rounding in the show's clock cannot cut the last frame.
        app.endTime = run.end + 0.5f / float(run.fps);
        RunMainLoop(app, input, FixedStepClock(run.fps));
    } else {
        RunMainLoop(app, input);
    }

    // Interrupted before the recording got its name: the recorder removes its partial files as it goes.
    if (InterruptSignal() || (recorder && !recorder->finish())) {
        LogWarning(InterruptedLine(InterruptSignal()));
        return 128 + InterruptSignal();
    }
    if (profiler)
        profiler->finish();
    if (run.benchmark) {
        const std::string& figures = run.benchmarkOut;
        ReportBenchmark({startup, run.fps, Since(loopStart), GLRendererName(), GpuMemoryInUse(), app.script->data.acts},
                        *profiler, figures);
        LogInfo(boost::format("Wrote the benchmark's figures to %1% (%2%)") % std::filesystem::absolute(figures).string() %
                SizeText(SizeOnDisk(figures)));
    }
    if (run.trace) {
        WriteTrace(*profiler, app.script->data.acts, *run.trace);
        LogInfo(boost::format("Wrote the trace to %1% (%2%)") % std::filesystem::absolute(*run.trace).string() %
                SizeText(SizeOnDisk(*run.trace)));
    }
    if (run.glDebug) {
        LogInfo(boost::format("GL errors reported: %1%") % glErrors);
        DisableGLErrorReports();
    }
    LogInfo("Main Thread end");
    return 0;
}

// This program's arguments for the processes that record its pieces: all but --jobs and its value.
std::vector<std::string> ArgumentsWithoutJobs(int argc, const char* const argv[])
{
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--jobs")
            ++i;
        else if (!a.starts_with("--jobs="))
            arguments.push_back(a);
    }
    return arguments;
}

int RunProgram(int argc, const char* const argv[], Clock::time_point processStart)
{
    CreateLogRing();
    LogInfo("QuenloEngine v0.1");
    LogInfo("An island in the sea, rendered in real time with OpenGL 3.3");
    po::variables_map options;
    ParseOptions(options, argc, argv, ShowOptions());
    UseProcessSettings(options);
    std::unique_ptr<RecordingLock> lock;
    Run run = ReadRun(options, lock, Holder(argc, argv));

    DescribeRunFor(run);
    CatchInterrupts();
    int status = 0;
    std::string advice;
    {
        Parts parts;
        try {
            if (run.jobs > 1) {
                status = RecordSegments(*run.record, run.jobs, double(run.end - run.start), ArgumentsWithoutJobs(argc, argv));
                run.join = run.jobs;
            }
            if (status == 0)
                status = Play(run, parts, processStart);
        } catch (...) {
            // Said while everything still stands: a teardown that fails after a failure cannot swallow it.
            advice = quenlo::ReportUncaught(std::current_exception());
            status = 1;
        }
    }
    DestroyLogRing();
    if (run.jobs > 1 && status != 0)
        RemoveSegments(*run.record, run.jobs); // whichever part failed, no piece stays
    // The sound is the process's: it goes last, its streaming thread joined.
    Sound::Shutdown();
    // After the teardown's own lines, so it is the last thing on the terminal.
    if (!advice.empty())
        std::cerr << advice << std::endl;
    return status;
}

} // namespace

int main(int argc, char* argv[])
{
    const auto processStart = Clock::now();
    // A software rasterizer bins every frame's triangles into tens of megabytes that it frees once
    // the frame is drawn; the allocator would hand them back to the system and fault them in again
    // the next frame, a quarter of the slower frames here. Freed memory stays for reuse instead.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    try {
        return RunProgram(argc, argv, processStart);
    } catch (...) {
        if (const std::string advice = quenlo::ReportUncaught(std::current_exception()); !advice.empty())
            std::cerr << advice << std::endl;
    }
    return 1;
}
