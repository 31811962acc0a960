// The option reader, with the show's options: what it takes from where, the help, and every
// refusal with its message.
#include "core/Options.h"
#include "ShowOptions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

namespace po = boost::program_options;
namespace fs = std::filesystem;

namespace {

// One run of the reader. The two texts are searched for as substrings, so an empty one is met by
// any output and demands nothing; it does not say that the stream stays empty.
struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* file; // written to "test.cfg" when set
    OptionsOutcome outcome;
    const char* out; // must appear on standard output
    const char* err; // must appear on standard error
    // Looks at the merged values after the run. It is null in the rows that end in an error or in
    // help, and where the outcome alone is the point.
    std::function<void(const po::variables_map&)> check;
};

// Gives each test an empty working folder of its own, because the reader finds its files by
// relative name. The working folder belongs to the whole process, so these tests cannot run side
// by side in threads.
class OptionsTable : public testing::Test {
protected:
    void SetUp() override
    {
        // The process number keeps test programs that run at the same time apart. Tests within one
        // process reuse the name in turn, which works because TearDown removes the folder.
        directory = fs::temp_directory_path() / ("quenlo-options-" + std::to_string(getpid()));
        fs::create_directories(directory);
        // Must be read before the change below, or the way back is lost.
        previous = fs::current_path();
        fs::current_path(directory); // the default "quenlo.cfg" must not exist
        // A pipe left over from an earlier run would make this fail. A fatal failure here skips
        // the test body, but TearDown still runs and restores the working folder.
        ASSERT_EQ(mkfifo("pipe.cfg", 0600), 0); // reading it would wait for a writer for ever
    }
    void TearDown() override
    {
        // Leave the folder before it is deleted; otherwise the process would stand in a folder
        // that is gone and later relative paths would fail.
        fs::current_path(previous);
        fs::remove_all(directory);
    }
    fs::path directory, previous;
    // Built anew for each test, as the fixture is, and const, so that no row can change the
    // options for the next.
    const OptionSet options = ShowOptions();
};

} // namespace

TEST_F(OptionsTable, ParsesCommandLineAndFileWithPrecedenceAndErrors)
{
    const Case cases[] = {
        {"defaults without a file", {}, nullptr, OptionsOutcome::Run, "Loading config from quenlo.cfg\n",
         "WARNING: CONFIG FILE 'quenlo.cfg' NOT FOUND, USING DEFAULTS!\n",
         [](const po::variables_map& m) {
             // With no argument and no file, every value read here is the option's default. A
             // default changed in the show's options has to be changed here too.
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
             // The comment and the blank line are passed over and the spaces around the equals
             // sign dropped. In a file a switch is written with a value, while on the command line
             // it takes none. winY is not in the file and keeps its default.
             EXPECT_EQ(m["winX"].as<int>(), 1024);
             EXPECT_TRUE(m["fullscreen"].as<bool>());
             EXPECT_EQ(m["winY"].as<int>(), 600);
         }},
        {"command line wins over the file", {"--config=test.cfg", "--winX", "640"}, "winX=1024\nwinY=700\n",
         OptionsOutcome::Run, "", "",
         [](const po::variables_map& m) {
             // Both sources name winX, and 640 beats the file's 1024. winY stands only in the file
             // and still counts: the sources are merged option by option, not one in place of the
             // other.
             EXPECT_EQ(m["winX"].as<int>(), 640);
             EXPECT_EQ(m["winY"].as<int>(), 700);
         }},
        {"switch by name", {"--fullscreen", "--vsync", "--ls_samples", "10"}, nullptr, OptionsOutcome::Run, "", "",
         [](const po::variables_map& m) {
             // Neither switch swallows the word after it, so --vsync is still seen as an option
             // and 10 reaches --ls_samples.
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
         "use --help for help\n", "test.cfg, line 2 (brightness): mend or remove that line\n", nullptr},
        {"help in the file", {"-c", "test.cfg"}, "# settings\nhelp=1\n", OptionsOutcome::Error,
         "use --help for help\n", "test.cfg, line 2 (help)", nullptr},
        {"config in the file", {"-c", "test.cfg"}, "config=other.cfg\n", OptionsOutcome::Error,
         "use --help for help\n", "test.cfg, line 1 (config)", nullptr},
        {"bad number in the file", {"-c", "test.cfg"}, "winX=900\n\nsm_size=big\n", OptionsOutcome::Error,
         "use --help for help\n", "big", nullptr},
        {"malformed line in the file", {"-c", "test.cfg"}, "winX 1024\n", OptionsOutcome::Error,
         "use --help for help\n", "test.cfg, line 1: mend", nullptr},
        {"a key twice in the file", {"-c", "test.cfg"}, "winX=900\nwinX=800\n", OptionsOutcome::Error,
         "use --help for help\n", "test.cfg, line 2 (winX)", nullptr},
        {"a value out of range in the file", {"-c", "test.cfg"}, "winY = 600\nwinX = -5\n", OptionsOutcome::Error,
         "use --help for help\n",
         "--winX -5 is not allowed: it must be -1 (the desktop's size) or 1 to 32767\nIn the configuration file ",
         nullptr},
        {"a stray word", {"--winX", "640", "wide"}, nullptr, OptionsOutcome::Error, "use --help for help\n",
         "Unexpected word 'wide' on the command line: every value belongs to an option", nullptr},
        {"a switch given a value", {"--vsync", "false"}, nullptr, OptionsOutcome::Error, "use --help for help\n",
         "Unexpected word 'false' on the command line: --vsync is a switch and takes no value", nullptr},
        {"values at the ends of their ranges", {"--winX", "-1", "--winY", "1", "--anisotropy", "-1", "--music_volume",
                                                "1", "--sm_farz_scale", "1", "--fovY", "179.9"},
         nullptr, OptionsOutcome::Run, "", "", nullptr},
        {"a prefix of an option's name", {"--resource", "elsewhere"}, nullptr, OptionsOutcome::Error,
         "use --help for help\n", "unrecognised option '--resource'", nullptr},
        {"a file named by -c that is missing", {"-c", "missing.cfg"}, nullptr, OptionsOutcome::Error,
         "use --help for help\n", "Cannot read the configuration file 'missing.cfg' (-c/--config): it does not exist",
         nullptr},
        {"a folder named by -c", {"--config", "."}, nullptr, OptionsOutcome::Error, "use --help for help\n",
         "Cannot read the configuration file '.' (-c/--config): it is a folder", nullptr},
        {"no file named by -c", {"-c", ""}, nullptr, OptionsOutcome::Error, "use --help for help\n",
         "Cannot read the configuration file '' (-c/--config): no file is named", nullptr},
        {"a named pipe named by -c", {"-c", "pipe.cfg"}, nullptr, OptionsOutcome::Error, "use --help for help\n",
         "Cannot read the configuration file 'pipe.cfg' (-c/--config): it is a named pipe, not a regular file", nullptr},
        {"a file that begins with a byte-order mark", {"-c", "test.cfg"}, "\xEF\xBB\xBFwinX = 1024\nwinY = 700\n",
         OptionsOutcome::Run, "", "",
         [](const po::variables_map& m) {
             // The three bytes of the mark stand directly before the first key. Left in place they
             // would make it an unknown name, so winX is the value that proves they are dropped;
             // winY shows that reading goes on normally.
             EXPECT_EQ(m["winX"].as<int>(), 1024);
             EXPECT_EQ(m["winY"].as<int>(), 700);
         }},
        {"long help", {"--help"}, nullptr, OptionsOutcome::Help, "  --music_volume arg (=0.3)", "", nullptr},
        {"help says which options the file takes", {"--help"}, nullptr, OptionsOutcome::Help,
         "Only the Configuration options may also stand in the configuration file", "", nullptr},
        {"short help", {"-?"}, nullptr, OptionsOutcome::Help, "Configuration:", "", nullptr},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A row with too few fields leaves its last ones null, and searching for a null text is
        // undefined. The test stops here instead.
        ASSERT_NE(c.err, nullptr);
        // The file of the row before must not reach this one. Removing a file that does not exist
        // is no error.
        fs::remove("test.cfg");
        // A null text means no file at all, which is not the same as an empty file.
        if (c.file) {
            std::ofstream("test.cfg") << c.file;
        }
        // The first entry stands for the program's name and is not parsed as an option. The others
        // point into the strings of the row, which outlive the call.
        std::vector<const char*> argv{"ondrevia"};
        for (const auto& a : c.args)
            argv.push_back(a.c_str());
        // A new map for each row: boost keeps a value once it is stored, so a reused map would
        // carry the settings of earlier rows along.
        po::variables_map map;
        std::ostringstream out, err;
        // Not fatal, so that after a wrong outcome the checks below still print what the reader
        // wrote.
        EXPECT_EQ(ReadOptions(map, int(argv.size()), argv.data(), out, err, options), c.outcome);
        EXPECT_NE(out.str().find(c.out), std::string::npos) << out.str();
        EXPECT_NE(err.str().find(c.err), std::string::npos) << err.str();
        // Help is answered before any configuration file is looked for.
        if (c.outcome == OptionsOutcome::Help) {
            EXPECT_EQ(out.str().find("Loading config"), std::string::npos);
        }
        // A std::function made from null tests as false.
        if (c.check)
            c.check(map);
    }
}

// Each value here is good text for its type and is turned down by a rule on its size. The ends are
// tried from outside: --fovY refuses 0 and 180, while the table above accepts 179.9. The --farZ
// rule depends on a second option: 0.5 fails against the default --nearZ of 1, and 20 against 20
// fails because equal is not beyond. "nan" parses as a float but compares false with everything,
// so a range rule has to ask whether the value is inside, not whether it is outside.
TEST_F(OptionsTable, ValuesThatParseButCannotWorkAreRefusedByName)
{
    const struct {
        std::vector<std::string> args;
        // The start of the expected message; some rows give only the part that names option and
        // value.
        const char* allowed;
    } cases[] = {
        {{"--winX", "-5"}, "--winX -5 is not allowed: it must be -1 (the desktop's size) or 1 to 32767"},
        {{"--winX", "0"}, "--winX 0 is not allowed"},
        {{"--winY", "100000"}, "--winY 100000 is not allowed"},
        {{"--fullX", "-2"}, "--fullX -2 is not allowed"},
        {{"--fovY", "0"}, "--fovY 0 is not allowed: it must be above 0 and below 180 (degrees)"},
        {{"--fovY", "180"}, "--fovY 180 is not allowed"},
        {{"--nearZ", "0"}, "--nearZ 0 is not allowed: it must be above 0"},
        {{"--farZ", "0.5"}, "--farZ 0.5 is not allowed: it must be beyond --nearZ (1)"},
        {{"--nearZ", "20", "--farZ", "20"}, "--farZ 20 is not allowed: it must be beyond --nearZ (20)"},
        {{"--sm_size", "0"}, "--sm_size 0 is not allowed: it must be 1 or more (texels)"},
        {{"--sm_size", "-1"}, "--sm_size -1 is not allowed"},
        {{"--sm_farz_scale", "0"}, "--sm_farz_scale 0 is not allowed"},
        {{"--ls_samples", "0"}, "--ls_samples 0 is not allowed"},
        {{"--music_volume", "-1"}, "--music_volume -1 is not allowed: it must be 0 to 1"},
        {{"--music_volume", "nan"}, "--music_volume nan is not allowed"},
        {{"--anisotropy", "0.5"}, "--anisotropy 0.5 is not allowed: it must be -1 (the driver's largest) or 1 or more"},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv{"ondrevia"};
        for (const auto& a : c.args)
            argv.push_back(a.c_str());
        po::variables_map map;
        std::ostringstream out, err;
        // The expected message is printed on failure to tell the rows apart, as there is no trace
        // of a row's name here.
        EXPECT_EQ(ReadOptions(map, int(argv.size()), argv.data(), out, err, options), OptionsOutcome::Error) << c.allowed;
        EXPECT_NE(err.str().find(c.allowed), std::string::npos) << err.str();
        // The hint must be the very end of the output. It is 20 characters long with its line
        // break, so the number has to follow any change of the text.
        EXPECT_EQ(out.str().substr(out.str().size() - 20), "use --help for help\n");
    }
}

// Whatever a bad value holds, the message shows a short, printable excerpt of it.
TEST_F(OptionsTable, ABadValueIsShownAsAShortPrintableExcerpt)
{
    // 1,048,576 digits: a number by its form, far too large for an int, and far too long to be
    // echoed whole.
    const std::string megabyte(1 << 20, '7');
    const struct {
        const char* name;
        std::vector<std::string> args;
        // A std::string, not a plain pointer, because the binary row holds a zero byte: its length
        // is passed explicitly so that the text does not end there.
        std::string file;
        const char* err;
    } cases[] = {
        {"a binary file", {"-c", "test.cfg"}, std::string("\x7f" "ELF\x02\x01\x1b[2J\x90\xff\x00\n\x03=\x07\n", 17),
         "invalid line '\\x7FELF\\x02\\x01\\x1B[2J\\x90\\xFF"},
        {"a megabyte in the file", {"-c", "test.cfg"}, "winX = " + megabyte + "\n",
         "the argument ('7777777777777777777777777777777777777777...') for option 'winX' is invalid"},
        {"a megabyte key in the file", {"-c", "test.cfg"}, megabyte + " = 1\n", "line 1 (77777"},
        {"a megabyte on the command line", {"--winX", "1" + megabyte}, "", "the argument ('17777"},
        {"a control character on the command line", {"--record\x1b[2J"}, "", "unrecognised option '--record\\x1B[2J'"},
        // The parser's own placeholders in a value: its message would replace them for ever.
        {"a placeholder on the command line", {"--winX", "%value%"}, "",
         "the argument ('\\x25value\\x25') for option '--winX' is invalid"},
        {"a placeholder in the file", {"-c", "test.cfg"}, "winY = 7%canonical_option%\n",
         "the argument ('7\\x25canonical_option\\x25') for option 'winY' is invalid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove("test.cfg");
        // Rows without -c leave the text empty and get no file. Binary mode writes the bytes
        // exactly as they are given.
        if (!c.file.empty())
            std::ofstream("test.cfg", std::ios::binary) << c.file;
        std::vector<const char*> argv{"ondrevia"};
        for (const auto& a : c.args)
            argv.push_back(a.c_str());
        po::variables_map map;
        std::ostringstream out, err;
        EXPECT_EQ(ReadOptions(map, int(argv.size()), argv.data(), out, err, options), OptionsOutcome::Error);
        EXPECT_NE(err.str().find(c.err), std::string::npos) << err.str();
        // The limit is on everything written to standard error, not on the excerpt alone. An
        // escaped byte takes four characters, as \x1B does, so the shortening has to leave room
        // for that.
        EXPECT_LT(err.str().size(), 600u);
        // Bytes from 0x80 up fail on either kind of platform: where char is signed they are
        // negative and below 0x20, elsewhere they are above 0x7f. The line break is the one
        // control character let through.
        for (const char ch : err.str())
            EXPECT_TRUE(ch == '\n' || (ch >= 0x20 && ch < 0x7f)) << "byte " << int(ch) << " in " << err.str();
    }
}

// Another program's options: its own configuration file, or none at all.
TEST_F(OptionsTable, AProgramNamesItsOwnConfigurationFileOrKeepsNone)
{
    // Just the configuration group is given here; the name of the file is set row by row in the
    // loop.
    OptionSet own{.configuration = OptionGroup("Options")};
    own.configuration.add_options()("size", po::value<int>()->default_value(3), "a size");
    // A rule returns an empty text when the value is fine and the refusal otherwise. For 0 the
    // test v > 0 fails, and the reader reports "--size 0 is not allowed: it must be 1 or more".
    own.rules = {{"size", [](const po::variables_map& m) {
                      const int v = m["size"].as<int>();
                      return v > 0 ? std::string() : RefusedValue("size", v, "1 or more");
                  }}};
    // Written once and present for every row. The rows without a configuration file therefore get
    // 3, the default, although a file with 7 lies in the folder, which shows that it is not read.
    std::ofstream("app.cfg") << "size = 7\n";
    const struct {
        const char* name;
        std::string file;
        std::vector<std::string> args;
        OptionsOutcome outcome;
        // The 0 in the error and help rows is a filler and is not compared.
        int size;          // when it runs
        const char* out;   // must appear on standard output
        const char* err;   // must appear on standard error
        const char* never; // must appear on neither
    } cases[] = {
        {"its file", "app.cfg", {}, OptionsOutcome::Run, 7, "Loading config from app.cfg", "", "quenlo.cfg"},
        {"its file missing", "other.cfg", {}, OptionsOutcome::Run, 3, "",
         "WARNING: CONFIG FILE 'other.cfg' NOT FOUND, USING DEFAULTS!", "quenlo.cfg"},
        {"none", "", {}, OptionsOutcome::Run, 3, "", "", "Loading config"},
        {"none, and no -c", "", {"-c", "app.cfg"}, OptionsOutcome::Error, 0, "use --help for help",
         "unrecognised option '-c'", "Loading config"},
        {"none, the rules still hold", "", {"--size", "0"}, OptionsOutcome::Error, 0, "use --help for help",
         "--size 0 is not allowed: it must be 1 or more", "Loading config"},
        {"none, and no file in the help", "", {"--help"}, OptionsOutcome::Help, 0, "--size arg (=3)", "",
         "configuration file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same option set serves all rows, and only this member changes. An empty name means
        // that the program has no configuration file, and then -c is not an option either.
        own.configurationFile = c.file;
        std::vector<const char*> argv{"app"};
        for (const auto& a : c.args)
            argv.push_back(a.c_str());
        po::variables_map map;
        std::ostringstream out, err;
        EXPECT_EQ(ReadOptions(map, int(argv.size()), argv.data(), out, err, own), c.outcome);
        EXPECT_NE(out.str().find(c.out), std::string::npos) << out.str();
        EXPECT_NE(err.str().find(c.err), std::string::npos) << err.str();
        // Both streams are searched together. For the rows with a file the forbidden text is the
        // show's own file name, which must not slip into another program's messages.
        EXPECT_EQ((out.str() + err.str()).find(c.never), std::string::npos) << out.str() << err.str();
        // After an error or help the map may lack the value or hold a refused one, and reading a
        // missing value as an int would throw.
        if (c.outcome == OptionsOutcome::Run) {
            EXPECT_EQ(map["size"].as<int>(), c.size);
        }
    }
}
