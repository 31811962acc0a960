// Recording the show to a video or to frames, and whole runs on the fixed step.
#include "Program.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <tuple>

namespace fs = std::filesystem;

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The first child of process `pid` whose command line matches `pattern` (as pgrep -f), or 0.
int ChildOf(int pid, const std::string& pattern)
{
    return std::atoi(CommandOutput("pgrep -P " + std::to_string(pid) + " -f -- '" + pattern + "'").c_str());
}

// Sends the signal to process `pid` when there is one: kill(0, ...) would reach the test itself.
void Signal(int pid, int signal)
{
    if (pid > 0)
        kill(pid, signal);
}

// Sends the signal twice, the second as soon as the first has been taken: a signal sent while the
// same one is still pending would merge with it.
void SignalTwice(int pid, int signal)
{
    kill(pid, signal);
    const unsigned long long bit = 1ull << (signal - 1);
    for (int i = 0; i < 2000; ++i) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        unsigned long long pending = 0;
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("ShdPnd:"))
                pending = std::stoull(line.substr(7), nullptr, 16);
        if (!(pending & bit))
            break;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    kill(pid, signal);
}

class RecordTest : public testing::Test {
protected:
    void SetUp() override
    {
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    // A run of the show in the test's folder, in a small window.
    ProgramOptions showRun(std::vector<std::string> args) const
    {
        args.insert(args.begin(), {"--resourceFolder", ShowResources(), "--winX", "160", "--winY", "120", "--sm_size", "256"});
        return {.args = args, .workingDirectory = folder, .timeout = std::chrono::seconds(600)};
    }

    ProgramRun show(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> environment = {})
    {
        ProgramOptions options = showRun(std::move(args));
        options.setEnvironment = std::move(environment);
        return RunProgram(options);
    }

    // What is in the test's folder, the names one a line in order, once it is `expected` or processes that may
    // still be ending have had a few seconds.
    std::string leftBehind(const std::string& expected = "") const
    {
        std::string names;
        for (int i = 0; i < 100; ++i) {
            std::vector<std::string> sorted;
            for (const auto& entry : fs::directory_iterator(folder))
                sorted.push_back(entry.path().filename().string());
            std::sort(sorted.begin(), sorted.end());
            names.clear();
            for (const std::string& name : sorted)
                names += name + "\n";
            if (names == expected)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return names;
    }

    // Waits until the file holds data, or the folder holds files.
    static bool WaitUntilWritten(const fs::path& path)
    {
        std::error_code unknown;
        for (int i = 0; i < 1200; ++i) {
            if (fs::is_directory(path, unknown) ? !fs::is_empty(path, unknown) : fs::file_size(path, unknown) > 0 && !unknown)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // The float samples of a WAV file the recorder wrote.
    static std::vector<float> Samples(const fs::path& path)
    {
        SF_INFO info{};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        std::vector<float> samples(file ? size_t(info.frames * info.channels) : 0);
        if (file) {
            sf_readf_float(file, samples.data(), info.frames);
            sf_close(file);
        }
        return samples;
    }

    static std::string ReadFile(const fs::path& path)
    {
        std::ifstream file(path, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    const fs::path folder = fs::temp_directory_path() / ("quenlo-record-" + std::to_string(getpid()));
};

} // namespace

TEST_F(RecordTest, AVideoOfTwoSecondsHasTwentyFramesAndTheMusic)
{
    const fs::path video = folder / "show.mp4";
    const ProgramRun run = show({"--record", video.string(), "--recordFps", "10", "--startTime", "20", "--endTime", "22"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_PRED2(Contains, run.out, "Recorded 20 frames (2 s) to " + video.string());
    EXPECT_PRED2(Contains, run.out, "Wrote " + video.string() + " (");
    // Written to a file, the progress comes as whole lines, not as one line rewritten in place.
    EXPECT_PRED2(Contains, run.out, "\nRecording:    2.0 s of 2.0 s  100.0 %");
    EXPECT_FALSE(Contains(run.out, "\rRecording:"));
    EXPECT_EQ(CommandOutput("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                            "stream=width,height,nb_read_frames -of csv=p=0 '" + video.string() + "'"),
              "160,120,20\n");
    const double seconds = std::stod(CommandOutput("ffprobe -v error -select_streams a:0 -show_entries "
                                                   "stream=duration -of csv=p=0 '" + video.string() + "'"));
    EXPECT_NEAR(seconds, 2.0, 0.05);
    // The first track has played since 18 s: the sound is far from silent.
    const std::string levels = CommandOutput("ffmpeg -hide_banner -i '" + video.string() + "' -af volumedetect -f null -");
    std::smatch mean;
    ASSERT_TRUE(std::regex_search(levels, mean, std::regex("mean_volume: (-?[0-9.]+) dB"))) << levels;
    EXPECT_GT(std::stod(mean[1]), -45.0);
    EXPECT_EQ(leftBehind("show.mp4\nshow.vtt\n"), "show.mp4\nshow.vtt\n");
}

// A video lists the acts it holds as chapters, timed from its first frame, and a WebVTT file of
// them lies beside it.
TEST_F(RecordTest, AVideoCarriesItsActsAsChaptersAndAWebVttFileOfThem)
{
    const fs::path video = folder / "show.mp4";
    const ProgramRun run = show({"--record", video.string(), "--recordFps", "2", "--startTime", "114", "--endTime", "124"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_PRED2(Contains, run.out, "Wrote the chapters to " + (folder / "show.vtt").string());
    EXPECT_EQ(CommandOutput("ffprobe -v error -show_entries chapter=start_time,end_time:chapter_tags=title -of csv=p=0 '" +
                            video.string() + "'"),
              "0.000000,1.000000,the eruption\n1.000000,9.000000,closing fade\n9.000000,10.000000,credits\n");
    EXPECT_EQ(ReadFile(folder / "show.vtt"), "WEBVTT\n"
                                             "\n1\n00:00:00.000 --> 00:00:01.000\nthe eruption\n"
                                             "\n2\n00:00:01.000 --> 00:00:09.000\nclosing fade\n"
                                             "\n3\n00:00:09.000 --> 00:00:10.000\ncredits\n");
}

TEST_F(RecordTest, FramesOfTheSameStretchAreTheSameEveryTime)
{
    // The eruption, so that the particles must follow the show's clock too. The second folder's name
    // holds what the encoder would read as a pattern.
    std::vector<std::string> names[2];
    const fs::path folders[2] = {folder / "frames", folder / "frames 100%d"};
    for (int i = 0; i < 2; ++i) {
        const fs::path& frames = folders[i];
        const ProgramRun run = show({"--record", frames.string(), "--recordFps", "10", "--startTime", "106", "--endTime", "107"});
        ASSERT_EQ(run.status, 0) << run.err;
        for (const auto& entry : fs::directory_iterator(frames))
            names[i].push_back(entry.path().filename().string());
        std::sort(names[i].begin(), names[i].end());
    }
    ASSERT_EQ(names[0].size(), 11u); // ten frames and the sound
    EXPECT_EQ(names[0], names[1]);
    EXPECT_EQ(names[0].front(), "frame-00000.png");
    EXPECT_EQ(names[0].back(), "sound.wav");
    for (const std::string& name : names[0])
        EXPECT_EQ(ReadFile(folders[0] / name), ReadFile(folders[1] / name)) << name;
}

TEST_F(RecordTest, RecordingFailsClearlyWithoutEncoderOrWithBadSettings)
{
    const fs::path video = folder / "show.mp4", taken = folder / "taken.mp4";
    fs::create_directory(taken);
    const struct {
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> environment;
        std::string message;
    } cases[] = {
        {{"--record", video.string()}, {{"PATH", folder.string()}}, "the program 'ffmpeg' was not found on the PATH"},
        {{"--record", (folder / "no" / "such" / "show.mp4").string()}, {}, "/no/such does not exist or cannot be written"},
        {{"--record", video.string(), "--recordFps", "0"}, {}, "--recordFps 0 is not allowed: it must be 1 to 240"},
        {{"--record", video.string(), "--startTime", "30", "--endTime", "20"}, {},
         "--endTime 20 is not allowed: it must be after --startTime"},
        {{"--record", video.string(), "--benchmark"}, {}, "--record and --benchmark cannot be combined"},
        {{"--record", video.string(), "--segment", "3/2"}, {},
         "--segment 3/2 is not allowed: it must be K/N: piece K of N, 1 <= K <= N"},
        {{"--record", video.string(), "--segment", "half"}, {}, "--segment half is not allowed"},
        {{"--record", (folder / "frames").string(), "--startTime", "20", "--endTime", "20.2", "--recordFps", "10", "--jobs",
          "3"},
         {},
         "--jobs 3 is not allowed: it must be 1 or more and at most 2 (the window's frames)"},
        {{"--record", video.string(), "--startTime", "20", "--endTime", "22.5", "--recordFps", "10", "--segment", "1/4"},
         {},
         "--segment 1/4 is not allowed: it must be K/N with N at most 3 (a video's pieces hold whole seconds, each "
         "from a key frame on, and the window begins 3 of them)"},
        {{"--segment", "1/2"}, {}, "--segment, --join and --jobs make a recording in pieces: give --record too"},
        {{"--record", video.string(), "--jobs", "2", "--join", "2"}, {}, "--segment, --join and --jobs cannot be combined"},
        {{"--record", video.string(), "--join", "2"}, {},
         "Cannot join the recording " + video.string() + ": its piece 1 of 2, " + (folder / "show.piece-1-of-2.mp4").string() +
             ", is missing: record it with --segment 1/2"},
        // Outputs that name nothing, or one file twice (relative to the working directory, the folder).
        {{"--record", taken.string()}, {}, "Cannot record to " + taken.string() + ": it is a folder, and a video is a file"},
        {{"--record", ""}, {}, "--record '' names no file: give the path to write to"},
        {{"--trace", ""}, {}, "--trace '' names no file"},
        {{"--benchmark", "--benchmarkOut", ""}, {}, "--benchmarkOut '' names no file"},
        {{"--record", video.string(), "--trace", "./show.mp4"}, {},
         "--record and --trace name the same file, ./show.mp4: give each its own"},
        {{"--record", video.string(), "--trace", "./show.vtt"}, {},
         "--record and --trace name the same file, ./show.vtt: give each its own"}, // the video's chapters
        {{"--benchmark", "--benchmarkOut", "figures.json", "--trace", (folder / "figures.json").string()}, {},
         "--trace and --benchmarkOut name the same file, figures.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const ProgramRun run = show(c.args, c.environment);
        EXPECT_EQ(run.status, 1);
        EXPECT_PRED2(Contains, run.err, c.message);
        EXPECT_FALSE(Contains(run.out, "Window opened!"));
        for (const auto& entry : fs::directory_iterator(folder))
            EXPECT_EQ(entry.path(), taken) << "a file was left behind";
    }
}

TEST_F(RecordTest, TheWholeShowOnTheFixedStepEndsByItselfWithoutAGLError)
{
    const fs::path figures = folder / "figures.json";
    const ProgramRun run = show({"--benchmark", "--glDebug", "--recordFps", "5", "--benchmarkOut", figures.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_PRED2(Contains, run.out, "GL errors reported: 0");
    EXPECT_FALSE(Contains(run.err, "GL error:")) << run.err;
    EXPECT_PRED2(Contains, run.out, "Frames: 700, 5 per second of the show");

    const nlohmann::json json = nlohmann::json::parse(ReadFile(figures));
    for (const char* pass : {"frame", "shadow", "scene", "post-processing", "overlays", "particles", "text"})
        for (const char* figure : {"cpu", "gpu", "drawCalls", "primitives", "samples"})
            for (const char* stat : {"min", "median", "p95", "max"})
                EXPECT_TRUE(std::isfinite(json["passes"][pass][figure][stat].get<double>())) << pass << ' ' << figure;
}

TEST_F(RecordTest, AnInterruptedRecordingLeavesNothingBehind)
{
    const fs::path video = folder / "show.mp4";
    const ProgramRun run = RunProgram({.args = {"--resourceFolder", ShowResources(), "--winX", "160", "--winY", "120",
                                                "--sm_size", "256", "--record", video.string(), "--startTime", "20"},
                                       .workingDirectory = folder,
                                       .timeout = std::chrono::seconds(120),
                                       .whileRunning = [](const fs::path& output, int pid) {
                                           if (WaitForText(output, "Entering main loop..."))
                                               kill(pid, SIGINT);
                                       }});
    EXPECT_EQ(run.status, 130) << run.err;
    EXPECT_PRED2(Contains, run.err, "Recording interrupted by SIGINT: nothing was written");
    EXPECT_TRUE(fs::is_empty(folder)) << "partial files were left: " << fs::directory_iterator(folder)->path();
}

// However a recording is cut short (a second signal at once, its display ending, Ctrl+C of xvfb-run,
// which ends the display with the program, an interruption while the sound is added at the end),
// it says so and leaves nothing behind.
TEST_F(RecordTest, ARecordingCutShortLeavesNothingBehind)
{
    using Act = std::function<void(int pid)>;
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* written; // waited for before the act
        Act act;
        int status;
        std::string line;
        std::vector<std::string> wrapper = {};
        bool ownDisplay = false;
    } cases[] = {
        {"a second SIGINT at once", {"--record", "show.mp4", "--startTime", "20"}, ".show.mp4.partial-sound.f32",
         [](int pid) { SignalTwice(pid, SIGINT); }, 130,
         "WARN: Recording ended at once by a second SIGINT: nothing was written"},
        {"a second SIGTERM at once, PNG frames", {"--record", "frames", "--startTime", "20"}, ".frames.partial",
         [](int pid) { SignalTwice(pid, SIGTERM); }, 143,
         "WARN: Recording ended at once by a second SIGTERM: nothing was written"},
        {"its virtual display killed", {"--record", "show.mp4", "--startTime", "20"}, ".show.mp4.partial-sound.f32",
         [](int pid) { Signal(ChildOf(pid, "Xvfb"), SIGKILL); }, 1,
         "ERROR: Recording stopped because the X display :", {}, true},
        {"Ctrl+C under xvfb-run", {"--record", "show.mp4", "--startTime", "20"}, ".show.mp4.partial-sound.f32",
         [](int pid) { killpg(pid, SIGINT); }, -1, "WARN: Recording interrupted by SIGINT: nothing was written",
         {"xvfb-run", "-a", "-s", "-screen 0 640x480x24"}},
        {"SIGINT while the sound is added", {"--record", "show.mp4", "--recordFps", "1"}, ".show.mp4.partial-sound.f32",
         [](int pid) {
             // The mux, held still while the interruption arrives.
             int mux = 0;
             for (int i = 0; i < 3000 && !(mux = ChildOf(pid, "movflags")); ++i)
                 std::this_thread::sleep_for(std::chrono::milliseconds(2));
             Signal(mux, SIGSTOP);
             kill(pid, SIGINT);
             std::this_thread::sleep_for(std::chrono::milliseconds(200));
             Signal(mux, SIGCONT);
         },
         130, "WARN: Recording interrupted by SIGINT: nothing was written"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramOptions options = showRun(c.args);
        options.errorsIntoOutput = true;
        options.wrapper = c.wrapper;
        options.ownSession = !c.wrapper.empty();
        if (c.ownDisplay)
            options.unsetEnvironment = {"DISPLAY"};
        options.whileRunning = [&](const fs::path& output, int pid) {
            if (!WaitUntilWritten(folder / c.written))
                return;
            c.act(pid);
            WaitForText(output, c.line, std::chrono::seconds(30)); // the program, when the run is xvfb-run's
        };
        const ProgramRun run = RunProgram(options);
        EXPECT_EQ(run.status, c.status) << run.out;
        EXPECT_PRED2(Contains, run.out, c.line);
        EXPECT_FALSE(Contains(run.out, "Wrote "));
        EXPECT_EQ(leftBehind(), "");
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
}

// One target, one recording at a time: a second run to it is refused, naming the run that holds it,
// and touches nothing of the first.
TEST_F(RecordTest, ASecondRecordingToTheSameTargetIsRefusedWhileTheFirstRuns)
{
    const fs::path video = folder / "show.mp4", sound = folder / ".show.mp4.partial-sound.f32";
    ProgramRun second;
    int holder = 0;
    ProgramOptions first = showRun({"--record", video.string(), "--startTime", "20"});
    first.whileRunning = [&](const fs::path&, int pid) {
        holder = pid;
        if (!WaitUntilWritten(sound))
            return;
        second = show({"--record", "show.mp4", "--startTime", "30", "--endTime", "31"});
        EXPECT_TRUE(fs::exists(sound));
        kill(pid, SIGINT);
    };
    const ProgramRun run = RunProgram(first);
    EXPECT_EQ(second.status, 1);
    EXPECT_PRED2(Contains, second.err, "Cannot record to " + video.string() + ": another run is recording to it (process " +
                                           std::to_string(holder) + ": " + QUENLO_BINARY + " --resourceFolder ");
    EXPECT_PRED2(Contains, second.err, "; wait until it has ended, or record to another file");
    EXPECT_FALSE(Contains(second.out, "Window opened!"));
    EXPECT_EQ(run.status, 130);
    EXPECT_EQ(leftBehind(), "") << "the lock stays";
}

// The show at a time is a function of the time: a recording that opens at T gives the same frames,
// byte for byte, and the same sound as one that played into T from a little earlier.
TEST_F(RecordTest, AWindowRecordedOnItsOwnIsTheSameWindowOfALongerRecording)
{
    const struct {
        const char* act;
        int start; // tenths of a second, on the 10-per-second step
    } acts[] = {{"the intro", 80}, {"the duck on the water", 300}, {"under water", 800}, {"the eruption", 1100},
                {"the closing fade", 1190}};
    constexpr int lead = 20, length = 5; // frames
    const auto record = [&](const std::string& name, int from, int to) {
        const fs::path frames = folder / name;
        const ProgramRun run = show({"--record", frames.string(), "--recordFps", "10", "--startTime",
                                     std::to_string(from / 10.0), "--endTime", std::to_string(to / 10.0)});
        EXPECT_EQ(run.status, 0) << run.err;
        return frames;
    };
    for (const auto& act : acts) {
        SCOPED_TRACE(act.act);
        const fs::path alone = record("alone", act.start, act.start + length);
        const fs::path played = record("played", act.start - lead, act.start + length);
        for (int i = 0; i < length; ++i) {
            char own[32], same[32];
            std::snprintf(own, sizeof own, "frame-%05d.png", i);
            std::snprintf(same, sizeof same, "frame-%05d.png", i + lead);
            ASSERT_TRUE(fs::exists(alone / own) && fs::exists(played / same)) << own;
            EXPECT_TRUE(ReadFile(alone / own) == ReadFile(played / same)) << "frame " << i << " differs";
        }
        // The sound of the window: the music and the loops placed on the very sample. Its first frame is
        // left out: a voice that starts there has no past for the low-pass and the volume ramps.
        const std::vector<float> a = Samples(alone / "sound.wav"), b = Samples(played / "sound.wav");
        const size_t frame = 4410 * 2, offset = size_t(lead) * frame;
        ASSERT_EQ(b.size(), a.size() + offset);
        double worst = 0.0;
        for (size_t i = frame; i < a.size(); ++i)
            worst = std::max(worst, double(std::fabs(a[i] - b[i + offset])));
        EXPECT_LT(worst, 1e-4) << "the sound of the window differs";
        fs::remove_all(alone);
        fs::remove_all(played);
    }
}

// Pieces rendered at once, each by a process of its own, join into the recording one process makes:
// the same frames, byte for byte, and the same sound, mixed once for the whole window. Three pieces
// of twenty frames: uneven, on boundaries that are no whole tenths of a second in binary. In the
// eruption its particles must be warmed up to the second piece's start; under the credits the join,
// which draws nothing, must fade the music as a whole recording does.
TEST_F(RecordTest, PiecesRecordTheFramesAndTheSoundOfOne)
{
    for (const auto& [start, end, frames] : {std::tuple{"104", "106", 20u}, std::tuple{"128", "129", 10u}}) {
        SCOPED_TRACE(start);
        const auto record = [&](const std::string& name, const char* jobs) {
            const fs::path path = folder / name;
            const ProgramRun run = show({"--record", path.string(), "--recordFps", "10", "--startTime", start,
                                         "--endTime", end, "--jobs", jobs});
            EXPECT_EQ(run.status, 0) << run.err;
            return path;
        };
        const fs::path one = record("one", "1"), two = record("three", "3");
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(one))
            names.push_back(entry.path().filename().string());
        ASSERT_EQ(names.size(), frames + 1); // the frames and the sound
        for (const std::string& name : names)
            EXPECT_TRUE(ReadFile(one / name) == ReadFile(two / name)) << name << " differs";
        EXPECT_EQ(std::distance(fs::directory_iterator(two), fs::directory_iterator()), long(frames + 1));
        for (const auto& entry : fs::directory_iterator(folder))
            EXPECT_TRUE(entry.path() == one || entry.path() == two) << "left behind: " << entry.path();
        fs::remove_all(one);
        fs::remove_all(two);
    }
}

// Three pieces of a video, recorded where there is no X display (each process starts its own), join
// by copying into the video one process encodes: the same decoded frames and sound, one sound track
// as long as the window, and it plays.
TEST_F(RecordTest, ThreeSegmentsOfAVideoJoinIntoTheVideoOfOne)
{
    const auto record = [&](const std::string& name, const char* jobs) {
        const fs::path path = folder / name;
        const ProgramRun run = RunProgram({.args = {"--resourceFolder", ShowResources(), "--winX", "160", "--winY",
                                                    "120", "--sm_size", "256", "--record", path.string(), "--recordFps",
                                                    "10", "--startTime", "34", "--endTime", "37", "--jobs", jobs},
                                           .workingDirectory = folder,
                                           .unsetEnvironment = {"DISPLAY"},
                                           .timeout = std::chrono::seconds(600)});
        EXPECT_EQ(run.status, 0) << run.err;
        return std::make_pair(path, run);
    };
    // Every decoded frame and sound packet with its time, as ffmpeg's checksums.
    const auto decoded = [](const fs::path& path) {
        return CommandOutput("ffmpeg -v error -i '" + path.string() + "' -f framemd5 - | grep -v '^#'");
    };
    const auto chapters = [](const fs::path& path) {
        return CommandOutput("ffprobe -v error -show_entries chapter=start_time,end_time:chapter_tags=title -of "
                             "csv=p=0 '" + path.string() + "'");
    };
    const fs::path one = record("one.mp4", "1").first;
    const auto [video, run] = record("show.mp4", "3");
    const std::string expected = decoded(one);
    EXPECT_GE(Lines(expected).size(), 30u); // every frame, and the sound's packets
    EXPECT_EQ(decoded(video), expected);
    // The chapters of the whole window, across the pieces' bounds.
    EXPECT_EQ(chapters(video), "0.000000,1.000000,the duck on the water\n1.000000,3.000000,over the island\n");
    EXPECT_EQ(chapters(video), chapters(one));
    EXPECT_EQ(ReadFile(folder / "show.vtt"), ReadFile(folder / "one.vtt"));
    fs::remove(one);
    fs::remove(folder / "one.vtt");
    EXPECT_PRED2(Contains, run.out, "Recording 3 segments at once");
    EXPECT_PRED2(Contains, run.out, "No X display: drawing on the virtual display");
    EXPECT_PRED2(Contains, run.out, "Recorded 30 frames (3 s) to " + video.string());
    // The join draws nothing: its progress says what it does, and counts no frames drawn.
    EXPECT_PRED2(Contains, run.out, "\nJoining pieces: mixing the sound,    3.0 s of 3.0 s  100.0 %");
    EXPECT_FALSE(Contains(run.out, "frames/s"));
    EXPECT_EQ(CommandOutput("ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames "
                            "-of csv=p=0 '" + video.string() + "'"),
              "30\n");
    // One picture, one sound, and the chapters' text track players read their titles from.
    EXPECT_EQ(CommandOutput("ffprobe -v error -show_entries stream=codec_type -of csv=p=0 '" + video.string() + "'"),
              "video\naudio\ndata\n");
    const double seconds = std::stod(CommandOutput("ffprobe -v error -select_streams a:0 -show_entries "
                                                   "stream=duration -of csv=p=0 '" + video.string() + "'"));
    EXPECT_NEAR(seconds, 3.0, 0.05);
    // It plays: every packet decodes without a complaint.
    EXPECT_EQ(CommandOutput("ffmpeg -v error -i '" + video.string() + "' -f null - 2>&1"), "");
    EXPECT_EQ(leftBehind("show.mp4\nshow.vtt\n"), "show.mp4\nshow.vtt\n");
}

// A piece whose process dies is recorded again, up to twice, and the recording is whole. A piece
// that dies every time takes the whole recording with it: the piece is named, nothing is written and
// no piece or partial file stays behind.
TEST_F(RecordTest, ASegmentThatFailsIsRecordedAgainUpToTwice)
{
    const fs::path frames = folder / "frames";
    // Kills the second piece's process once it has begun its piece, `times` attempts in turn.
    const auto killSecondPiece = [&](int times) {
        return [this, times](const fs::path&, int pid) {
            int last = 0;
            for (int i = 0, killed = 0; i < 1200 && killed < times; ++i) {
                const int piece = ChildOf(pid, "segment 2/2");
                if (piece > 0 && piece != last && WaitUntilWritten(folder / ".frames.piece-2-of-2.partial")) {
                    Signal(piece, SIGKILL);
                    last = piece;
                    ++killed;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        };
    };
    ProgramOptions options = showRun({"--record", frames.string(), "--recordFps", "10", "--startTime", "20", "--endTime",
                                      "40", "--jobs", "2"});
    options.whileRunning = killSecondPiece(1);
    const ProgramRun once = RunProgram(options);
    EXPECT_EQ(once.status, 0) << once.err;
    EXPECT_PRED2(Contains, once.err, "Segment 2 of 2 failed (it was killed): recording it again, attempt 2 of 3");
    EXPECT_PRED2(Contains, once.out, "; again: segment 2 (it was killed)\n");
    EXPECT_PRED2(Contains, once.out, "Recorded 200 frames (20 s) to " + frames.string());
    EXPECT_EQ(std::distance(fs::directory_iterator(frames), fs::directory_iterator()), 201);
    EXPECT_EQ(leftBehind("frames\n"), "frames\n");
    fs::remove_all(frames);

    options.whileRunning = killSecondPiece(3);
    const ProgramRun always = RunProgram(options);
    EXPECT_EQ(always.status, 1) << always.out;
    EXPECT_PRED2(Contains, always.err, "recording it again, attempt 3 of 3");
    EXPECT_PRED2(Contains, always.err, "Segment 2 of 2 failed (it was killed); its last lines:");
    EXPECT_PRED2(Contains, always.err, "Nothing was written.");
    EXPECT_EQ(leftBehind(), "");
}

// A join takes only the pieces of its own window: one recorded for other frames is refused, with
// what it holds and what it should, before any sound is mixed.
TEST_F(RecordTest, AJoinRefusesAPieceOfAnotherWindow)
{
    const fs::path frames = folder / "frames", piece = folder / "frames.piece-1-of-1";
    fs::create_directories(piece);
    std::ofstream(piece / "piece.txt") << "frames 0 to 1 at 10 per second, 160 x 120\n";
    for (const char* name : {"frame-00000.png", "frame-00001.png"})
        std::ofstream(piece / name) << "png";
    const ProgramRun run = show({"--record", frames.string(), "--recordFps", "10", "--startTime", "20", "--endTime",
                                 "20.2", "--join", "1"});
    EXPECT_EQ(run.status, 1);
    EXPECT_PRED2(Contains, run.err,
                 "Cannot join: the piece " + piece.string() + " holds frames 0 to 1 at 10 per second, 160 x 120, but "
                 "piece 1/1 of this recording must hold frames 200 to 201 at 10 per second, 160 x 120");
    EXPECT_TRUE(fs::exists(piece / "frame-00001.png")) << "the pieces are kept for another join";
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_EQ(entry.path(), piece) << "left behind: " << entry.path();
}
