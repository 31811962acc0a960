// The benchmark's figures, its trace, and the plots and comparison made from them.
#include "Program.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <map>
#include <unistd.h>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

json ReadJson(const fs::path& path)
{
    std::ifstream file(path);
    // With exceptions off, text that does not parse, such as that of a file that could not be
    // opened, gives a discarded value for the caller to test.
    return json::parse(file, nullptr, false);
}

// A PNG file with something in it.
bool IsPicture(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    char signature[8] = {};
    file.read(signature, sizeof signature);
    // Bytes 1 to 3 of a PNG signature spell its name. A short or failed read leaves the stream
    // false, so a missing file returns false here before file_size could throw on it.
    return file && std::string(signature + 1, 3) == "PNG" && fs::file_size(path) > 10000;
}

// The complete spans of one track nest: each lies wholly inside the one that encloses its start.
void ExpectSpansNest(const json& events, int track, const std::string& trackName)
{
    // Start and end in microseconds; the trace stores a start and a duration.
    std::vector<std::pair<double, double>> spans;
    for (const json& e : events)
        if (e["ph"] == "X" && e["tid"] == track)
            spans.emplace_back(e["ts"].get<double>(), e["ts"].get<double>() + e["dur"].get<double>());
    ASSERT_FALSE(spans.empty()) << trackName;
    // Outer before inner where they start together.
    std::sort(spans.begin(), spans.end(), [](const auto& a, const auto& b) {
        // With equal starts the longer span goes first. The other way round, the short one would
        // be on the stack as the enclosing span and the long one would fail against it.
        return a.first != b.first ? a.first < b.first : a.second > b.second;
    });
    constexpr double Slack = 1e-3; // microseconds: the format's rounding
    // The stack of spans still running at the current start, innermost last. Take 0–10, 1–4 and
    // 4–9: at 4 the span 1–4 has ended and is popped, and 4–9 fits inside 0–10. A span 8–12 would
    // instead run past the end of 0–10 and fail.
    std::vector<std::pair<double, double>> open;
    for (const auto& span : spans) {
        // The slack counts a span that ends just as the next begins as finished, so rounding
        // cannot turn neighbours into an overlap.
        while (!open.empty() && open.back().second <= span.first + Slack)
            open.pop_back();
        if (!open.empty()) {
            ASSERT_LE(span.second, open.back().second + Slack)
                << trackName << ": a span at " << span.first << " µs overlaps the end of its enclosing one";
        }
        open.push_back(span);
    }
}

// Runs the real program as a child process and keeps its output in a folder of its own, which is
// emptied before each test as well as after, since a killed run leaves its files behind and a
// process id can come round again.
class BenchmarkTest : public testing::Test {
protected:
    void SetUp() override
    {
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    // Ten frames from the eruption's start at 10 frames a second, its figures in `name`.json.
    ProgramRun benchmark(const std::string& name, std::vector<std::string> more = {})
    {
        // The span from 99.5 to 100.5 s is one second of show, hence ten frames at 10 a second.
        // The small window and shadow map keep a run short.
        std::vector<std::string> args = {"--resourceFolder", ShowResources(), "--winX", "160", "--winY", "120",
                                         "--sm_size", "256", "--benchmark", "--recordFps", "10", "--startTime", "99.5",
                                         "--endTime", "100.5", "--benchmarkOut", (folder / (name + ".json")).string()};
        args.insert(args.end(), more.begin(), more.end());
        return RunProgram({.args = args, .workingDirectory = folder, .timeout = std::chrono::seconds(300)});
    }

    // The process id keeps test processes running at the same time out of each other's files.
    const fs::path folder = fs::temp_directory_path() / ("quenlo-benchmark-" + std::to_string(getpid()));
};

} // namespace

TEST_F(BenchmarkTest, FiguresTraceAndPlots)
{
    const fs::path trace = folder / "trace.json";
    // Only this run writes a trace. The later comparison with the plain run therefore also shows
    // that tracing leaves the counted work unchanged.
    const ProgramRun a = benchmark("a", {"--trace", trace.string()});
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_PRED2(Contains, a.out, "GL renderer: ");
    EXPECT_PRED2(Contains, a.out, "draw calls");
    EXPECT_PRED2(Contains, a.out, "GPU memory at the end: ");
    EXPECT_PRED2(Contains, a.out, "Wrote the trace to " + trace.string());
    const ProgramRun b = benchmark("b");
    ASSERT_EQ(b.status, 0) << b.err;

    // The figures: every pass summarised, the frames' series, and the work of each frame the same on
    // both runs.
    const json first = ReadJson(folder / "a.json"), second = ReadJson(folder / "b.json");
    ASSERT_FALSE(first.is_discarded());
    EXPECT_FALSE(first["renderer"].get<std::string>().empty());
    EXPECT_TRUE(first["startup"].contains("jump to the start time"));
    EXPECT_GT(first["memory"]["images"].get<double>(), 1e6);
    EXPECT_GT(first["memory"]["buffers"].get<double>(), 1e5);
    ASSERT_EQ(first["series"]["clock"].size(), 10u);
    for (const char* pass : {"frame", "shadow", "scene", "post-processing", "overlays", "particles", "text"}) {
        SCOPED_TRACE(pass);
        for (const char* figure : {"cpu", "gpu", "drawCalls", "primitives", "samples"}) {
            // A null in place of a number makes get<double> throw, which fails the test too.
            for (const char* stat : {"min", "median", "p95", "max"})
                EXPECT_TRUE(std::isfinite(first["passes"][pass][figure][stat].get<double>())) << figure << ' ' << stat;
            // The series are keyed by figure and then pass, the reverse of the summaries under
            // "passes".
            EXPECT_EQ(first["series"][figure][pass].size(), 10u) << figure;
        }
        // Only the counts are compared, frame by frame; the cpu and gpu times differ from run to
        // run even when the work is equal.
        for (const char* counter : {"drawCalls", "primitives", "samples"})
            EXPECT_EQ(first["series"][counter][pass], second["series"][counter][pass]) << counter;
    }
    EXPECT_GT(first["passes"]["scene"]["primitives"]["median"].get<double>(), 1000.0);
    // The maximum, not the median: it is enough that one of the ten frames draws particles.
    EXPECT_GT(first["passes"]["particles"]["drawCalls"]["max"].get<double>(), 0.0) << "the eruption draws";

    // The trace: named tracks, spans that nest on each, counters, and the eruption's marker.
    const json events = ReadJson(trace)["traceEvents"];
    ASSERT_TRUE(events.is_array());
    // Events counted by their phase letter in the trace event format: M for metadata such as track
    // names, C for counters, X for complete spans, i for instant markers.
    std::map<std::string, int> kinds;
    for (const json& e : events)
        ++kinds[e["ph"].get<std::string>()];
    EXPECT_EQ(kinds["M"], 3);
    EXPECT_EQ(kinds["C"], 30); // three counters a frame
    ExpectSpansNest(events, 1, "CPU");
    ExpectSpansNest(events, 2, "GPU");
    const auto named = [&](const std::string& phase, const std::string& name) {
        return std::count_if(events.begin(), events.end(), [&](const json& e) { return e["ph"] == phase && e["name"] == name; });
    };
    EXPECT_EQ(named("X", "frame"), 20); // a CPU and a GPU span for each frame
    // Exactly one, so the marker belongs to the moment the eruption starts and is not repeated in
    // the frames after it.
    EXPECT_EQ(named("i", "the eruption"), 1);

    // The plots, and the comparison of the two runs: equal work.
    const std::string report = CommandOutput(QUENLO_SOURCE_DIR "/bench/report " + (folder / "a.json").string());
    for (const char* plot : {"a-passes.png", "a-work.png", "a-frames.png"})
        EXPECT_TRUE(IsPicture(folder / plot)) << plot << ": " << report;
    // The first file is the base and the second is measured against it, which gives the picture
    // its name, b-vs-a.
    const std::string compare = CommandOutput(QUENLO_SOURCE_DIR "/bench/compare " + (folder / "a.json").string() + " " +
                                              (folder / "b.json").string());
    EXPECT_TRUE(IsPicture(folder / "b-vs-a.png")) << compare;
    const std::vector<std::string> rows = Lines(compare);
    // rfind from position 0 matches only at the start of a line, and the trailing space keeps out
    // longer words that begin the same way.
    const auto frameRow = std::find_if(rows.begin(), rows.end(), [](const std::string& line) { return line.rfind("frame ", 0) == 0; });
    ASSERT_NE(frameRow, rows.end()) << compare;
    std::istringstream cells(*frameRow);
    // Splits the row at white space. The first of the eight cells is the row's name, so seven
    // figures follow it.
    std::vector<std::string> ratios{std::istream_iterator<std::string>(cells), std::istream_iterator<std::string>()};
    ASSERT_EQ(ratios.size(), 8u) << *frameRow;
    // The last three cells are the ratios of the work counts, compared as printed text: equal work
    // must read 1.000. The cells before them are left unchecked.
    EXPECT_EQ(std::vector<std::string>(ratios.end() - 3, ratios.end()), std::vector<std::string>(3, "1.000"))
        << "the work of the two runs differs: " << *frameRow;
}
