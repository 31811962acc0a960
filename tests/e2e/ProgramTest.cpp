/*
 * Runs the real program, one child process per case, and judges it by exit status, by text found
 * in its two outputs and by the order of its lines. The first two tests walk tables of command
 * lines, most of them refused, while the later ones follow a run through start-up, main loop,
 * failure and teardown. RunProgram and the other helpers of Program.h do the process work, so a
 * test here prepares arguments, environment and files and then reads the ProgramRun. The last test
 * runs a shell script through CommandOutput instead. Tests that need files build them in a
 * temporary folder named after the process id and remove it again.
 */
#include "Program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace {

// An empty part is found at position 0 of any text, so expecting an empty string puts no demand on
// the output. As a named function it can also be handed to EXPECT_PRED2, which prints both texts
// when the check fails.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

} // namespace

TEST(Program, HelpAndOptionErrorsEndBeforeAWindowOpens)
{
    // args must hold at least one word, as its first one labels the case in failure messages. out
    // and err are fragments to be found, not whole outputs.
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* out;
        const char* err;
    };
    // Calling ShowResources() while the table is built gives the later rows a good resource
    // folder, so that the run gets past that check and fails on the output path instead. The
    // 100000 characters of the long value stay below the 128 KiB that Linux usually allows for one
    // argument; a much longer one would keep the program from starting at all.
    const Case cases[] = {
        {{"--help"}, 0, "name of a file of a configuration.", ""},
        {{"-?"}, 0, "Light scattering postprocess samples", ""},
        {{"--winX", "abc"}, 1, "use --help for help", "the argument ('abc') for option '--winX' is invalid"},
        {{"--fullscreen=1"}, 1, "use --help for help", "'--fullscreen' does not take any arguments"},
        // Values that parse but cannot work, each named with what it may be.
        {{"--winX", "-5"}, 1, "use --help for help", "--winX -5 is not allowed: it must be -1 (the desktop's size) or"},
        {{"--winY", "100000"}, 1, "use --help for help", "--winY 100000 is not allowed"},
        {{"--sm_size", "0"}, 1, "use --help for help", "--sm_size 0 is not allowed"},
        {{"--nearZ", "0"}, 1, "use --help for help", "--nearZ 0 is not allowed"},
        {{"--farZ", "0.5"}, 1, "use --help for help", "--farZ 0.5 is not allowed: it must be beyond --nearZ (1)"},
        {{"--fovY", "0"}, 1, "use --help for help", "--fovY 0 is not allowed"},
        {{"--music_volume", "-1"}, 1, "use --help for help", "--music_volume -1 is not allowed: it must be 0 to 1"},
        {{"--startTime", "141"}, 1, "use --help for help", "--startTime 141 is not allowed"},
        {{"--startTime", "-1"}, 1, "use --help for help", "--startTime -1 is not allowed"},
        {{"--startTime", "nan"}, 1, "use --help for help", "--startTime nan is not allowed"},
        {{"--startTime", "abc"}, 1, "use --help for help", "the argument ('abc') for option '--startTime' is invalid"},
        {{"--endTime", "141"}, 1, "use --help for help", "--endTime 141 is not allowed: it must be after --startTime and"},
        {{"--vsync", "false"}, 1, "use --help for help", "--vsync is a switch and takes no value"},
        {{"play"}, 1, "use --help for help", "Unexpected word 'play' on the command line"},
        {{"--startT", "20"}, 1, "use --help for help", "unrecognised option '--startT'"},
        {{"-c", "missing.cfg"}, 1, "use --help for help",
         "Cannot read the configuration file 'missing.cfg' (-c/--config): it does not exist"},
        // What the run needs from its folders, checked before a window opens.
        {{"--resourceFolder", "no-such-folder"}, 1, "use --help for help",
         "/no-such-folder does not exist: run the program from the repository root, or pass --resourceFolder"},
        // A value far longer than any path is shown cut short.
        {{"--resourceFolder", std::string(100000, 'r')}, 1, "use --help for help",
         "rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrr"
         "rrrrrrrrrrrrrrr... does not exist: run the program"},
        {{"--resourceFolder", ShowResources(), "--benchmark", "--benchmarkOut", "missing/figures.json"}, 1,
         "use --help for help",
         "Cannot write the benchmark's figures to missing/figures.json (--benchmarkOut): its folder "},
        {{"--resourceFolder", ShowResources(), "--trace", "missing/trace.json"}, 1, "use --help for help",
         "Cannot write the trace to missing/trace.json (--trace): its folder "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        // No working directory is given, so the run gets a fresh temporary folder. That is why
        // relative names such as missing.cfg and missing/figures.json are sure not to exist.
        const ProgramRun run = RunProgram({.args = c.args});
        EXPECT_EQ(run.status, c.status);
        EXPECT_PRED2(Contains, run.out, c.out);
        EXPECT_PRED2(Contains, run.err, c.err);
        EXPECT_FALSE(Contains(run.out, "using GLFW"));
        // at(0) throws when there is no line to look at, which ends the whole test rather than
        // just this case.
        EXPECT_TRUE(Lines(run.out).at(0) == "QuenloEngine v0.1");
        // The bound matters for the row with 100000 characters: an error repeating that value
        // whole would be some fifty times over it.
        EXPECT_LT(run.err.size(), 2000u) << "a value is shown whole";
    }
}

// What only the GL driver knows is checked once it is known, before the show: values beyond its
// limits are refused, saying the limit, and one that makes the software rasterizer crawl is warned of.
TEST(Program, TheDriversLimitsAreSaidBeforeTheShow)
{
    const struct {
        std::vector<std::string> args;
        int status;
        const char* line;
        // A null pointer leaves the last line unchecked, as for the row that merely warns and then
        // runs to the end.
        const char* last; // the last line of the errors, when given
        bool display = false; // on the tests' own display rather than one the program starts
    } cases[] = {
        {{"--winX", "32767", "--winY", "32767"}, 1,
         "A virtual screen of 32767 x 32767 pixels for the window could not be made (Xvfb: ", "Pass a window size of at most "},
        // A display that is there takes any size of window, but the window library and the driver
        // do not: the size is checked against the driver's before the window is made.
        {{"--winX", "32767", "--winY", "32767"}, 1,
         "--winX 32767 and --winY 32767 are not allowed: this GL driver (llvmpipe", "Pass --winX and --winY of ", true},
        {{"--winX", "160", "--winY", "20000"}, 1, "--winY 20000 is not allowed: this GL driver (",
         "Pass --winY ", true},
        {{"--fullscreen", "--fullX", "32767", "--fullY", "600"}, 1, "--fullX 32767 is not allowed: this GL driver (",
         "Pass --fullX ", true},
        {{"--winX", "160", "--winY", "120", "--anisotropy", "1e6"}, 1,
         "--anisotropy 1e+06 is not allowed: this GL driver (", "Pass --anisotropy "},
        {{"--winX", "160", "--winY", "120", "--anisotropy", "2"}, 0,
         "WARN: --anisotropy 2 on a software rasterizer (llvmpipe", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Starting at 139.9 s of a show 140 s long leaves a tenth of a second to play, so the row
        // that is accepted ends quickly.
        std::vector<std::string> args = {"--resourceFolder", ShowResources(), "--benchmark", "--startTime", "139.9"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::vector<std::string> unset;
        // With DISPLAY unset the benchmark run has to start a virtual screen of its own, so the
        // first row fails on making that screen and the rows with display set get as far as the
        // driver's limits.
        if (!c.display)
            unset.push_back("DISPLAY");
        const ProgramRun run = RunProgram({.args = args, .unsetEnvironment = unset});
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_PRED2(Contains, run.err, c.line);
        EXPECT_FALSE(Contains(run.err, "Xvfb (package xvfb)")) << "blamed on a missing Xvfb";
        if (c.last) {
            // A result of 0 from find means that the last line begins with the advice; the numbers
            // after it depend on the driver and are left open.
            EXPECT_EQ(Lines(run.err).back().find(c.last), 0u) << run.err;
        }
    }
}

TEST(Program, WithoutADisplayItFailsWithTheWindowLibraryMessage)
{
    // Neither --benchmark nor --record is given, so no virtual display is started in place of the
    // absent one.
    const ProgramRun run = RunProgram({.args = {"--resourceFolder", ShowResources()}, .unsetEnvironment = {"DISPLAY"}});
    EXPECT_EQ(run.status, 1);
    EXPECT_PRED2(Contains, run.err, "ERROR: UNCAUGHT EXCEPTION: ");
    EXPECT_PRED2(Contains, run.err, "Could not initialize GLFW! Maybe invalid OpenGL drivers?");
    // The last line says what to do, in the user's terms.
    EXPECT_EQ(Lines(run.err).back(), "There is no display (DISPLAY is not set): run the show under a virtual one "
                                     "(xvfb-run -a build/ondrevia), or use scripts/run, which records the show to "
                                     "ondrevia.mp4 when there is no display.");
    // The fresh working folder holds no quenlo.cfg, which makes this warning certain.
    EXPECT_PRED2(Contains, run.err, "WARNING: CONFIG FILE 'quenlo.cfg' NOT FOUND, USING DEFAULTS!");
    EXPECT_FALSE(Contains(run.out, "Window terminated"));
}

TEST(Program, RunsUntilEscapeAndTearsDownInOrder)
{
    // Keys are polled once per frame, so the press must come once the frame loop runs.
    const ProgramRun run = RunProgram({.args = {"--resourceFolder", ShowResources()},
                                       .whileRunning = [](const std::filesystem::path& output, int pid) {
        // If the line does not appear in time, no key is sent, and the run cannot end through
        // Escape.
        if (WaitForText(output, "Entering main loop..."))
            PressKeyInWindow(pid, "Escape");
    }});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::vector<std::string> expected = {
        "QuenloEngine v0.1", "Loading config from quenlo.cfg", "Using window mode", "X = 800, Y= 600",
        "Window opened!", "Renderer initialization", "OpenGL 3.3 is supported. Yay!", "Transform feedback available",
        "Model loader initialized", "Skybox initialized", "Entering main loop...", "Exiting main loop...",
        "Main Thread end", "FreeType2 closed", "Model loader destroyed", "Window terminated"};
    const std::vector<std::string> lines = Lines(run.out);
    // Each search starts at the previous match, so a line found earlier in the output does not
    // count and the order is enforced. Other lines may stand in between, but an expected line must
    // match whole.
    auto at = lines.begin();
    for (const std::string& line : expected) {
        at = std::find(at, lines.end(), line);
        ASSERT_NE(at, lines.end()) << "missing or out of order: " << line << "\n" << run.out;
    }
}

TEST(Program, AFailureAfterTheWindowOpenedIsReportedBeforeTheTeardown)
{
    // The show's content, but a heightmap that is no picture: start-up fails once the window is open.
    namespace fs = std::filesystem;
    // The process id keeps test processes running side by side out of each other's folder; the
    // removal clears what an earlier process with the same id may have left.
    const fs::path folder = fs::temp_directory_path() / ("quenlo-e2e-broken-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "textures");
    for (const char* part : {"shaders", "models", "sounds"})
        fs::create_directory_symlink(fs::path(ShowResources()) / part, folder / part);
    fs::create_symlink(fs::path(ShowResources()) / "script.json", folder / "script.json");
    // textures is a real folder with a link per file, because one file in it must differ. The
    // heightmap has to be skipped: with a link in its place, the write below would go through it
    // and overwrite the real picture.
    for (const auto& file : fs::directory_iterator(fs::path(ShowResources()) / "textures"))
        if (file.path().filename() != "heightmap4.png")
            fs::create_symlink(file.path(), folder / "textures" / file.path().filename());
    std::ofstream(folder / "textures" / "heightmap4.png") << "not a picture";

    const ProgramRun run = RunProgram({.args = {"--resourceFolder", folder.string()}, .errorsIntoOutput = true});
    // remove_all deletes the links themselves and does not follow them, so the shared resources
    // stay. Doing it before the checks means that a failing ASSERT leaves no folder behind.
    fs::remove_all(folder);
    EXPECT_EQ(run.status, 1);
    const std::vector<std::string> lines = Lines(run.out);
    // Gives the first line that begins with the text, or end(); rfind from position 0 can match
    // nowhere but at the start.
    const auto find = [&](const std::string& start) {
        return std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
    };
    const auto failure = find("ERROR: UNCAUGHT EXCEPTION: "), opened = find("Window opened!"),
               closed = find("Window terminated");
    // These two need their own check, since a missing line is end() and would pass as coming later
    // in the comparisons below. A missing "Window opened!" needs none: end() is not less than any
    // position, so its comparison fails.
    ASSERT_NE(failure, lines.end()) << run.out;
    ASSERT_NE(closed, lines.end()) << run.out;
    EXPECT_LT(opened, failure);
    EXPECT_LT(failure, closed) << "the failure is told while the window still stands";
    EXPECT_PRED2(Contains, run.out, "heightmap4.png");
    // The advice comes after the teardown, as the very last line, where a user at a terminal sees
    // it first.
    EXPECT_EQ(lines.back().find("The heightmap file " + (folder / "textures" / "heightmap4.png").string() +
                                " is not a PNG or JPEG image: replace it with an intact copy"),
              0u)
        << lines.back();
}

// scripts/run without a display records the show, with the program's own virtual display, to the
// --record among its options or else to ondrevia.mp4. Run in a copy of the repository whose setup,
// build and program are stand-ins; the program says what it was given.
TEST(Program, TheRunScriptRecordsWithoutADisplayToTheUsersRecordOrItsOwn)
{
    namespace fs = std::filesystem;
    const fs::path copy = fs::temp_directory_path() / ("quenlo-run-script-" + std::to_string(getpid()));
    fs::remove_all(copy);
    fs::create_directories(copy / "scripts");
    fs::create_directories(copy / "build");
    fs::copy_file(QUENLO_SOURCE_DIR "/scripts/run", copy / "scripts" / "run");
    std::ofstream(copy / "scripts" / "setup") << "exit 0\n";
    std::ofstream(copy / "scripts" / "build") << "exit 0\n";
    // printf repeats its format for each argument, giving one line per word. A name with a space,
    // such as my show.mp4, therefore stays on one line only if the script passed it on unsplit.
    std::ofstream(copy / "build" / "ondrevia") << "#!/bin/sh\necho \"display '$DISPLAY'\"\nprintf '%s\\n' \"$@\"\n";
    // A file made by ofstream has no execute permission; add sets that bit and keeps the others.
    fs::permissions(copy / "build" / "ondrevia", fs::perms::owner_exec, fs::perm_options::add);
    const struct {
        const char* options;
        const char* given; // to the program, one word a line
        const char* said;
    } cases[] = {
        {"--startTime 20", "--record\nondrevia.mp4\n--startTime\n20\n", "recorded to ondrevia.mp4 instead"},
        {"--record 'my show.mp4' --jobs 2", "--record\nmy show.mp4\n--jobs\n2\n", "recorded to my show.mp4 instead"},
        {"--record=frames", "--record=frames\n", "recorded to frames instead"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        // The options are put in unquoted so that the shell splits them and resolves their own
        // quotes, as it would for a user's command line.
        const std::string out = CommandOutput("env -u DISPLAY bash '" + (copy / "scripts" / "run").string() + "' " + c.options);
        // One unbroken fragment covers the empty display, the arguments and the script's closing
        // message. A word added, lost or moved between them breaks the match.
        EXPECT_PRED2(Contains, out, std::string("display ''\n") + c.given + "scripts/run: the show is in ");
        EXPECT_PRED2(Contains, out, c.said);
    }
    fs::remove_all(copy);
}
