/*
 * Runs ReadOptions over a table of command lines and config files and checks the outcome, the text
 * on both streams and the parsed values. The fixture moves the process into a scratch folder, so
 * relative config names resolve there and not against the folder the tests were started from. For
 * each row the loop first puts the config file in the state the row asks for, then parses into a
 * new map, and runs the row's own check last.
 */
#include "core/Options.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <unistd.h>

namespace po = boost::program_options;
namespace fs = std::filesystem;

namespace {

// One run of ReadOptions: what goes in and what must come out. The two texts are searched for
// within the output, not compared with all of it.
struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* file; // written to "test.cfg" when set
    OptionsOutcome outcome;
    const char* out; // must appear on standard output
    const char* err; // must appear on standard error
    // Left empty in the rows that expect an error or the help text, where no parsed values are
    // looked at.
    std::function<void(const po::variables_map&)> check;
};

class OptionsTable : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        directory = fs::temp_directory_path() / ("quenlo-options-" + std::to_string(getpid()));
        fs::create_directories(directory);
        // Must be read before the change of folder below, since TearDown returns to it.
        previous = fs::current_path();
        fs::current_path(directory); // the default "quenlo.cfg" must not exist
    }
    void TearDown() override
    {
        // Leaves the scratch folder before it is deleted, so the process is not left in a working
        // directory that no longer exists.
        fs::current_path(previous);
        fs::remove_all(directory);
    }
    fs::path directory, previous;
};

} // namespace

TEST_F(OptionsTable, ParsesCommandLineAndFileWithPrecedenceAndErrors)
{
    // Rows that fail expect the hint about --help on standard output, while the complaint goes to
    // standard error. In a file, "help" and "config" are refused just like an unknown key.
    const Case cases[] = {
        {"defaults without a file", {}, nullptr, OptionsOutcome::Run, "Loading config from quenlo.cfg\n",
         "WARNING: CONFIG FILE 'quenlo.cfg' NOT FOUND, USING DEFAULTS!\n",
         [](const po::variables_map& m) {
             EXPECT_EQ(m["resourceFolder"].as<std::string>(), "resources");
             EXPECT_EQ(m["winX"].as<int>(), 800);
             EXPECT_EQ(m["winY"].as<int>(), 600);
             EXPECT_EQ(m["fullX"].as<int>(), -1);
             EXPECT_EQ(m["fullY"].as<int>(), -1);
             EXPECT_FALSE(m["fullscreen"].as<bool>());
             EXPECT_FALSE(m["vsync"].as<bool>());
             EXPECT_EQ(m["fovY"].as<float>(), 45.0f);
             EXPECT_EQ(m["nearZ"].as<float>(), 1.0f);
             EXPECT_EQ(m["farZ"].as<float>(), 10000.0f);
             EXPECT_EQ(m["sm_size"].as<int>(), 4096);
             EXPECT_EQ(m["sm_farz_scale"].as<float>(), 0.125f);
             EXPECT_EQ(m["ls_samples"].as<int>(), 50);
             EXPECT_EQ(m["music_volume"].as<float>(), 0.3f);
             EXPECT_EQ(m["config"].as<std::string>(), "quenlo.cfg");
         }},
        {"file named by -c", {"-c", "test.cfg"}, "# comment\n\nwinX = 1024\nfullscreen = true\n", OptionsOutcome::Run,
         "Loading config from test.cfg\n", "",
         [](const po::variables_map& m) {
             // The comment and the blank line before this key are skipped, and the spaces around
             // "=" do not become part of the value.
             EXPECT_EQ(m["winX"].as<int>(), 1024);
             // In the file a switch is given a value; on the command line the same switch refuses
             // one, as the "--fullscreen=1" row shows.
             EXPECT_TRUE(m["fullscreen"].as<bool>());
             // A key the file leaves out keeps its default.
             EXPECT_EQ(m["winY"].as<int>(), 600);
         }},
        {"command line wins over the file", {"--config=test.cfg", "--winX", "640"}, "winX=1024\nwinY=700\n",
         OptionsOutcome::Run, "", "",
         [](const po::variables_map& m) {
             // Both sources set winX, and 640 from the command line wins over 1024. winY is only
             // in the file, so its 700 replaces the default of 600.
             EXPECT_EQ(m["winX"].as<int>(), 640);
             EXPECT_EQ(m["winY"].as<int>(), 700);
         }},
        {"switch by name", {"--fullscreen", "--vsync", "--ls_samples", "10"}, nullptr, OptionsOutcome::Run, "", "",
         [](const po::variables_map& m) {
             EXPECT_TRUE(m["fullscreen"].as<bool>());
             EXPECT_TRUE(m["vsync"].as<bool>());
             EXPECT_EQ(m["ls_samples"].as<int>(), 10);
         }},
        {"switch with a value", {"--fullscreen=1"}, nullptr, OptionsOutcome::Error, "use --help for help\n",
         "--fullscreen", nullptr},
        {"bad number", {"--winX", "abc"}, nullptr, OptionsOutcome::Error, "use --help for help\n", "abc", nullptr},
        {"bad float", {"--fovY", "wide"}, nullptr, OptionsOutcome::Error, "use --help for help\n", "wide", nullptr},
        {"unknown option", {"--colour", "red"}, nullptr, OptionsOutcome::Error, "use --help for help\n", "colour",
         nullptr},
        {"missing value", {"--winY"}, nullptr, OptionsOutcome::Error, "use --help for help\n", "winY", nullptr},
        {"unknown key in the file", {"-c", "test.cfg"}, "winX=900\nbrightness=3\n", OptionsOutcome::Error,
         "use --help for help\n", "brightness", nullptr},
        {"help in the file", {"-c", "test.cfg"}, "help=1\n", OptionsOutcome::Error, "use --help for help\n", "help",
         nullptr},
        {"config in the file", {"-c", "test.cfg"}, "config=other.cfg\n", OptionsOutcome::Error,
         "use --help for help\n", "config", nullptr},
        {"bad number in the file", {"-c", "test.cfg"}, "sm_size=big\n", OptionsOutcome::Error,
         "use --help for help\n", "big", nullptr},
        {"malformed line in the file", {"-c", "test.cfg"}, "winX 1024\n", OptionsOutcome::Error,
         "use --help for help\n", "", nullptr},
        {"long help", {"--help"}, nullptr, OptionsOutcome::Help, "  --music_volume arg (=0.3)", "", nullptr},
        {"short help", {"-?"}, nullptr, OptionsOutcome::Help, "Configuration:", "", nullptr},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what an earlier row wrote, so a row without a file really runs without one.
        fs::remove("test.cfg");
        if (c.file) {
            // The temporary stream closes at the end of this statement, so the text is on disk
            // before ReadOptions opens the file.
            std::ofstream("test.cfg") << c.file;
        }
        // The first entry stands for the program's name and is not parsed as an option. The others
        // point into the row's strings, which outlive the call.
        std::vector<const char*> argv{"ondrevia"};
        for (const auto& a : c.args)
            argv.push_back(a.c_str());
        // Has to be new for each row: storing into a variables_map does not replace values already
        // set, so those of an earlier row would stay.
        po::variables_map map;
        std::ostringstream out, err;
        EXPECT_EQ(ReadOptions(map, int(argv.size()), argv.data(), out, err), c.outcome);
        EXPECT_NE(out.str().find(c.out), std::string::npos) << out.str();
        EXPECT_NE(err.str().find(c.err), std::string::npos) << err.str();
        if (c.outcome == OptionsOutcome::Help) {
            // Help is answered before any config file is loaded.
            EXPECT_EQ(out.str().find("Loading config"), std::string::npos);
        }
        // Calling an empty std::function would throw, so rows without a check are skipped.
        if (c.check)
            c.check(map);
    }
}
