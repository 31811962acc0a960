/*
 * Turns the frames recorded by a FrameProfiler into a table on std::cout, a JSON file of figures,
 * and a trace file for a timeline viewer. Both the report and the trace take their numbers from
 * one list of named figures, each a function of a frame and a section, where section -1 stands for
 * the whole frame. Other sections index the profiler's names and the per-frame arrays alike, so
 * these must keep the same order. The report reduces each figure to statistics and also keeps its
 * full series; the trace keeps every span at its own time. Both files go through one writer, which
 * throws if the write fails.
 */
#include "Benchmark.h"

#include "core/Exception.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>

namespace {

using Json = nlohmann::ordered_json;
using Frame = FrameProfiler::Frame;
using Work = FrameProfiler::Work;

// One figure of every frame, for the whole frame (section -1) or one section.
using Figure = std::function<double(const Frame&, int section)>;

// One value per frame in recording order, so the same index in any two series means the same
// frame. No frames give an empty vector.
std::vector<double> Series(const FrameProfiler& profiler, const Figure& figure, int section)
{
    std::vector<double> values;
    values.reserve(profiler.frames.size());
    for (const Frame& frame : profiler.frames)
        values.push_back(figure(frame, section));
    return values;
}

// The reference points into `frame`, so it must not outlive it.
const Work& WorkOf(const Frame& frame, int section) { return section < 0 ? frame.total : frame.work[size_t(section)]; }

// The figures of the tables and the JSON, by their JSON names.
const std::vector<std::pair<std::string, Figure>>& Figures()
{
    // Built on first use and then shared. The order matters: ReportBenchmark reads the statistics
    // by position, 0 for CPU up to 4 for samples, so a new figure belongs at the end.
    static const std::vector<std::pair<std::string, Figure>> figures = {
        {"cpu", [](const Frame& f, int s) { return s < 0 ? f.cpuMs() : f.cpu[size_t(s)]; }},
        {"gpu", [](const Frame& f, int s) { return s < 0 ? f.gpuMs() : f.gpu[size_t(s)]; }},
        {"drawCalls", [](const Frame& f, int s) { return double(WorkOf(f, s).drawCalls); }},
        {"primitives", [](const Frame& f, int s) { return double(WorkOf(f, s).primitives); }},
        {"samples", [](const Frame& f, int s) { return double(WorkOf(f, s).samples); }},
    };
    return figures;
}

Json ToJson(const FrameProfiler::Stats& s) { return {{"min", s.min}, {"median", s.median}, {"p95", s.p95}, {"max", s.max}}; }

// Declared apart from the definition to carry the attribute, which lets the compiler check the
// arguments against the format string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...)
{
    // Room for 255 characters and the terminator; vsnprintf cuts off anything longer, so one call
    // should make no more than one table row.
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    return line;
}

// Decimal megabytes: 2,500,000 bytes give "2.5 MB".
std::string Bytes(std::uint64_t bytes) { return Format("%.1f MB", double(bytes) / 1e6); }

void WriteJson(const Json& json, const std::string& path, const std::string& what)
{
    std::ofstream file(path, std::ios::trunc);
    file << json.dump(1) << '\n';
    // One test after the write also catches a file that did not open, since writing to such a
    // stream leaves it failed.
    if (!file)
        QUENLO_THROW("Could not write " + what + " to " + path);
}

} // namespace

std::vector<std::string> PassNames()
{
    return {"shadow", "scene", "post-processing", "overlays", "particles", "text"};
}

void ReportBenchmark(const BenchmarkResult& result, const FrameProfiler& profiler, const std::string& jsonPath)
{
    const size_t frames = profiler.frames.size();
    std::ostringstream table;
    table << "GL renderer: " << result.renderer << "\nStart-up, seconds:\n";
    double startup = 0.0;
    for (const StartupPhase& phase : result.startup) {
        table << Format("  %-22s %7.3f\n", phase.name.c_str(), phase.seconds);
        // The sum appears only in the table; the JSON holds the single phases.
        startup += phase.seconds;
    }
    table << Format("  %-22s %7.3f\n", "to the first frame", startup);
    // A wall time of zero prints 0.00 instead of dividing by it. For example, 300 frames in 12
    // seconds give 25.00.
    table << Format("Frames: %zu, %d per second of the show; %.2f frames per second of wall time\n", frames,
                    result.framesPerSecondOfShow, result.wallSeconds > 0 ? double(frames) / result.wallSeconds : 0.0);

    // The ordered JSON type keeps keys in the order they are first set, so the order of these
    // statements is the order in the file.
    Json json;
    json["renderer"] = result.renderer;
    // Made an object up front, so that a run without phases writes {} and not null.
    json["startup"] = Json::object();
    for (const StartupPhase& phase : result.startup)
        json["startup"][phase.name] = phase.seconds;
    json["frames"] = frames;
    json["showFramesPerSecond"] = result.framesPerSecondOfShow;
    json["wallSeconds"] = result.wallSeconds;
    // Without known figures the key is left out altogether, so a reader of the JSON must test for
    // it.
    if (result.memory.known)
        json["memory"] = {{"images", result.memory.images}, {"buffers", result.memory.buffers}};

    // The whole frame first, then each pass: its own time and work, without the passes inside it.
    std::vector<std::pair<std::string, int>> rows = {{"frame", -1}};
    // The position in `names` becomes the section number that the figures index with.
    for (size_t s = 0; s < profiler.names.size(); ++s)
        rows.emplace_back(profiler.names[s], int(s));

    std::ostringstream times, work;
    times << "pass             CPU ms:  min   median      p95      max   GPU ms:  min   median      p95      max\n";
    work << "pass             per frame, median (max):  draw calls        primitives          samples\n";
    Json& passes = json["passes"];
    Json& series = json["series"];
    series["clock"] = Series(profiler, [](const Frame& f, int) { return f.clock; }, -1);
    for (const auto& [name, section] : rows) {
        std::vector<FrameProfiler::Stats> stats;
        // Statistics are filed by pass and then figure, the series by figure and then pass. Both
        // come from the same values, so they agree.
        for (const auto& [figure, value] : Figures()) {
            const std::vector<double> values = Series(profiler, value, section);
            stats.push_back(FrameProfiler::Summarise(values));
            passes[name][figure] = ToJson(stats.back());
            series[figure][name] = values;
        }
        // Positions in Figures(): 0 is CPU and 1 GPU; the row of counts below uses 2, 3 and 4.
        const auto& c = stats[0];
        const auto& g = stats[1];
        times << Format("%-16s %8.2f %8.2f %8.2f %8.2f   %8.2f %8.2f %8.2f %8.2f\n", name.c_str(), c.min, c.median, c.p95,
                        c.max, g.min, g.median, g.p95, g.max);
        work << Format("%-16s %24.0f (%5.0f) %10.0f (%7.0f) %9.0f (%8.0f)\n", name.c_str(), stats[2].median, stats[2].max,
                       stats[3].median, stats[3].max, stats[4].median, stats[4].max);
    }
    // An array from the start, so a show without acts writes [] and not null.
    json["acts"] = Json::array();
    for (const Act& act : result.acts)
        json["acts"].push_back({{"name", act.name}, {"start", act.start}});

    table << times.str() << work.str();
    if (result.memory.known)
        table << "GPU memory at the end: textures and render buffers " << Bytes(result.memory.images) << ", buffers "
              << Bytes(result.memory.buffers) << '\n';
    // Printed before the file is written: if WriteJson throws, the figures are already on the
    // screen.
    std::cout << table.str() << std::flush;
    WriteJson(json, jsonPath, "the benchmark's figures");
}

void WriteTrace(const FrameProfiler& profiler, const std::vector<Act>& acts, const std::string& path)
{
    // Thread ids of the two tracks in the trace. They start at 1 because `name` takes track 0 to
    // mean the process itself.
    constexpr int Cpu = 1, Gpu = 2;
    Json events = Json::array();
    const auto name = [&](const char* kind, int track, const std::string& value) {
        Json event = {{"ph", "M"}, {"pid", 1}, {"name", kind}, {"args", {{"name", value}}}};
        // A process name belongs to no thread, so its event carries no tid.
        if (track)
            event["tid"] = track;
        events.push_back(event);
    };
    name("process_name", 0, "ondrevia");
    name("thread_name", Cpu, "CPU");
    name("thread_name", Gpu, "GPU");
    // Microseconds, as the format counts them.
    const auto span = [&](int track, const std::string& label, double begin, double end, Json args) {
        // Times come in milliseconds: a begin of 16.5 becomes a ts of 16500. An end before its
        // begin gives a length of zero, as a negative one would make no sense to a viewer.
        events.push_back({{"ph", "X"}, {"pid", 1}, {"tid", track}, {"name", label}, {"ts", begin * 1e3},
                          {"dur", std::max(0.0, end - begin) * 1e3}, {"args", std::move(args)}});
    };

    size_t nextAct = 0;
    // Of the acts before the run, only the one it starts inside of.
    const double firstClock = profiler.frames.empty() ? 0.0 : profiler.frames.front().clock;
    // Needs the acts sorted by start. With acts at 0, 30 and 60 and a first frame at 40, this
    // stops at the act of 30. If the run starts before the first act, or there are no acts, the
    // index stays at 0.
    while (nextAct + 1 < acts.size() && acts[nextAct + 1].start <= firstClock)
        ++nextAct;
    for (size_t i = 0; i < profiler.frames.size(); ++i) {
        const Frame& frame = profiler.frames[i];
        // A loop and not a single test, because more than one act can start between two frames;
        // all of them are then marked on the later frame.
        while (nextAct < acts.size() && acts[nextAct].start <= frame.clock) {
            // An act the run started inside of is marked on its first frame.
            events.push_back({{"ph", "i"}, {"s", "g"}, {"pid", 1}, {"tid", Cpu}, {"name", acts[nextAct].name},
                              {"ts", frame.cpuBegin * 1e3}});
            ++nextAct;
        }
        const Json args = {{"frame", i}, {"show time", frame.clock}};
        // Both tracks are laid on one time axis, so the profiler's CPU and GPU times must count
        // from the same start.
        span(Cpu, "frame", frame.cpuBegin, frame.cpuEnd, args);
        span(Gpu, "frame", frame.gpuBegin, frame.gpuEnd, args);
        for (const FrameProfiler::Span& s : frame.spans) {
            // The section is used as an index directly, so the -1 of the whole frame must not
            // occur in a span.
            const std::string& pass = profiler.names[size_t(s.section)];
            span(Cpu, pass, s.cpuBegin, s.cpuEnd, Json::object());
            span(Gpu, pass, s.gpuBegin, s.gpuEnd, Json::object());
        }
        for (const auto& [figure, value] : Figures()) {
            // The two times are already drawn as spans, so only the counts become counter tracks.
            if (figure == "cpu" || figure == "gpu")
                continue;
            Json counts = Json::object();
            // One counter event holds a value for each pass. The whole frame's figure is left out,
            // since it would count the same work again beside them.
            for (size_t s = 0; s < profiler.names.size(); ++s)
                counts[profiler.names[s]] = value(frame, int(s));
            events.push_back({{"ph", "C"}, {"pid", 1}, {"name", figure}, {"ts", frame.cpuBegin * 1e3}, {"args", counts}});
        }
    }
    // displayTimeUnit only sets how a viewer shows times; the ts and dur values stay in
    // microseconds.
    WriteJson({{"traceEvents", events}, {"displayTimeUnit", "ms"}}, path, "the trace");
}
