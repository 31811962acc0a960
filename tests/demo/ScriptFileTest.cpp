// The script file: the show's own script read back as today's show, and one mistake at a time
// refused at its line.
#include "ScriptFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

namespace {

// Read in binary so that the text, and each line number counted in it, is the file's own. A file
// that cannot be opened gives an empty string, which the mistake tests report as a pattern not
// found.
std::string ShowScriptText()
{
    std::ifstream in(QUENLO_SOURCE_DIR "/resources/script.json", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The line (from 1) where `text` first has `found`.
int LineOf(const std::string& text, const std::string& found)
{
    const size_t at = text.find(found);
    return at == std::string::npos ? -1 : 1 + int(std::count(text.begin(), text.begin() + long(at), '\n'));
}

// One edit to the show's script and the fault it must bring. `pattern` is a regular expression, so
// the JSON's own brackets and braces are escaped in it; `replacement` is a format string where
// only `$` is special, so they stand there plain.
struct Mistake {
    const char* name;
    const char* pattern;     // on one line of the show's script, replaced by
    const char* replacement;
    const char* said;        // in the message
    int linesAfter = 0;      // the mistake shows on a later line than the edit
};

// GoogleTest finds this through the argument's type and prints the name instead of the struct's
// bytes.
void PrintTo(const Mistake& m, std::ostream* out) { *out << m.name; }
// Becomes the end of the test's name, so the names must differ and hold only letters, digits and
// underscores.
std::string Named(const testing::TestParamInfo<Mistake>& info) { return info.param.name; }

class ScriptMistake : public testing::TestWithParam<Mistake> {};

} // namespace

TEST(ScriptFile, TheShowsScriptIsTodaysShow)
{
    const ScriptData script = ParseScript(ShowScriptText());

    const std::vector<std::pair<std::string, float>> acts = {
        {"intro", 0.0f},       {"the duck on the water", 17.0f}, {"over the island", 35.0f}, {"under water", 70.0f},
        {"the eruption", 100.0f}, {"closing fade", 115.0f},      {"credits", 123.0f}};
    // A different count ends the test here, before the loop indexes past the shorter list.
    ASSERT_EQ(script.acts.size(), acts.size());
    for (size_t i = 0; i < acts.size(); ++i) {
        EXPECT_EQ(script.acts[i].name, acts[i].first);
        EXPECT_EQ(script.acts[i].start, acts[i].second);
    }

    using K = ScriptItem::Kind;
    // kind, start, duration, drives, track, paused, in the order the items were scheduled
    const struct {
        K kind;
        // Flight and Swim carry duration 0 in the script: their length comes from their keys, and
        // the built timeline gives them 95 and 49 seconds.
        float start, duration;
        // Kinds without one of these fields are listed with "", 0 or false, so an item that picks
        // up another kind's field fails too.
        const char* drives;
        int track;
        bool paused;
    } schedule[] = {
        {K::Flight, 17, 0, "", 0, false},        {K::Swim, 11, 0, "", 0, false},
        {K::Pose, 0, 0, "", 0, false},           {K::Ramp, 1, 4, "introFadeIn", 0, false},
        {K::Quacks, 5, 0, "", 0, false},         {K::Ramp, 7, 4, "introBlend", 0, false},
        {K::Ramp, 11, 2, "introWavyness", 0, false}, {K::Ramp, 11, 2, "introFadeOut", 0, false},
        {K::Music, 18, 0, "", 1, false},         {K::Music, 70, 0, "", 2, false},
        {K::Ramp, 19, 5, "sunRise", 0, false},   {K::Quacks, 40, 0, "", 0, true},
        {K::Flag, 65, 25, "showcaseActive", 0, false}, {K::Ramp, 95, 30, "sunSet", 0, false},
        {K::Flag, 100, 25, "eruptionActive", 0, false}, {K::Ramp, 115, 10, "outroFade", 0, false},
        {K::Ramp, 123, 17, "creditsFade", 0, false},
    };
    ASSERT_EQ(script.schedule.size(), std::size(schedule));
    for (size_t i = 0; i < std::size(schedule); ++i) {
        const ScriptItem& item = script.schedule[i];
        EXPECT_EQ(item.kind, schedule[i].kind) << i;
        EXPECT_EQ(item.start, schedule[i].start) << i;
        EXPECT_EQ(item.duration, schedule[i].duration) << i;
        EXPECT_EQ(item.drives, schedule[i].drives) << i;
        EXPECT_EQ(item.track, schedule[i].track) << i;
        EXPECT_EQ(item.paused, schedule[i].paused) << i;
    }
    const ScriptItem& pose = script.item(K::Pose);
    EXPECT_EQ(pose.eye, glm::dvec3(1930, 380, -1370));
    EXPECT_EQ(pose.direction, glm::dvec3(-0.5986143, 0.086287394, -0.7963764));
}

TEST(ScriptFile, KeysKeepTheirDigits)
{
    // The paths' numbers as the program wrote them before they were data: doubles for the flight,
    // floats for the swim, converted once from their digits.
    const ScriptData script = ParseScript(ShowScriptText());
    ASSERT_EQ(script.flight.size(), 26u);
    // Exact comparison is meant: a number that went through a narrower type on its way would
    // differ in its last digits.
    EXPECT_EQ(script.flight[4].time, 14.0f);
    EXPECT_EQ(script.flight[4].eye, glm::dvec3(1004.1479, 390.9235, -109.6924));
    EXPECT_EQ(script.flight[4].lookAt, glm::dvec3(604.8910, 263.8480, -867.8942));
    EXPECT_EQ(script.flight[16].eye, glm::dvec3(-300.8446, 40.0463, 582.2129));
    for (size_t row = 0; row < script.flight.size(); ++row)
        EXPECT_EQ(script.flight[row].lookAtSwimHeight, row == 2 || row == 3) << row;
    EXPECT_EQ(script.flight.back().lookAt, glm::dvec3(0.0));

    ASSERT_EQ(script.swim.size(), 10u);
    // A key's time may be negative, unlike an item's start, which the NegativeTime case below
    // shows refused.
    EXPECT_EQ(script.swim[0].time, -99.0f);
    EXPECT_EQ(script.swim[3].x, 725.32043f);
    EXPECT_EQ(script.swim[4].z, -506.58078f);
    EXPECT_EQ(script.swim[5].x, 620.6007f);
    EXPECT_EQ(script.swim[9].time, 99.0f);
}

TEST_P(ScriptMistake, IsRefusedAtItsLine)
{
    const Mistake& m = GetParam();
    const std::string original = ShowScriptText();
    const std::regex pattern(m.pattern);
    // The match holds iterators into `original`, so that string must stay alive and unchanged; the
    // edit goes into a copy.
    std::smatch match;
    // Without a match the edit would change nothing and the correct script would be parsed, so a
    // pattern that no longer fits the script ends the test here.
    ASSERT_TRUE(std::regex_search(original, match, pattern)) << m.pattern;
    // The line is counted in the unedited text. That holds for the edited one because the edits
    // stay within one line and move no other.
    const int line = LineOf(original, match.str()) + m.linesAfter;
    // Replaces the first match only, the one whose line was just counted.
    const std::string edited =
        std::regex_replace(original, pattern, m.replacement, std::regex_constants::format_first_only);
    try {
        ParseScript(edited);
        // Reached when the parser accepts the mistake. FAIL returns from the test and throws
        // nothing, so the handler below does not see it.
        FAIL() << "taken";
    } catch (const ScriptFault& fault) {
        EXPECT_EQ(fault.line, line) << fault.what();
        EXPECT_NE(std::string(fault.what()).find(m.said), std::string::npos) << fault.what();
    }
}

// The numbers sit just past a limit. A ramp from 123 for 17 s ends at 140, the show's end, and is
// taken; from 130 it would end at 147. 5e999 overflows even a double, while -1e39 fits a double
// but not a float, which ends near 3.4e38. Where `linesAfter` is 1 the edited line is still valid
// by itself: swim key 42 moved to 52 is wrong only once the next key, 49, is read, and a missing
// comma shows at the next item.
INSTANTIATE_TEST_SUITE_P(
    Items, ScriptMistake,
    testing::Values(
        Mistake{"UnknownKind", R"("kind": "ramp", "drives": "sunRise")", R"("kind": "rmap", "drives": "sunRise")",
                "unknown kind \"rmap\""},
        Mistake{"MissingField", R"(, "duration": 30)", "", "has no \"duration\""},
        Mistake{"WrongType", R"("track": 1, "start": 18)", R"("track": 1, "start": "18")",
                "\"start\" must be a number, not a string"},
        Mistake{"StartAfterTheShow", R"("start": 40, "paused": true)", R"("start": 150, "paused": true)",
                "outside the show"},
        Mistake{"RampBeyondTheEnd", R"("start": 123, "duration": 17)", R"("start": 130, "duration": 17)",
                "end by the show's end"},
        Mistake{"NegativeTime", R"("drives": "introBlend", "start": 7)", R"("drives": "introBlend", "start": -7)",
                "outside the show"},
        Mistake{"KeysOutOfOrder", R"("time": 33, "eye")", R"("time": 3, "eye")", "in the order of their times"},
        Mistake{"SwimKeysOutOfOrder", R"("time": 42, "x")", R"("time": 52, "x")", "in the order of their times", 1},
        Mistake{"UnknownMember", R"(\{"name": "credits", )", R"({"name": "credits", "colour": 1, )",
                "has no member \"colour\""},
        Mistake{"UnknownValueDriven", R"("drives": "sunSet")", R"("drives": "sunset")", "not \"sunset\""},
        Mistake{"ValueDrivenTwice", R"("drives": "introFadeOut")", R"("drives": "introWavyness")",
                "driven by an earlier item"},
        Mistake{"TrackTheSoundtrackHasNot", R"("track": 2)", R"("track": 3)", "must be 1 or 2"},
        Mistake{"ShortVector", R"("eye": \[1930, 380, -1370\], "direction")", R"("eye": [1930, 380], "direction")",
                "three numbers"},
        Mistake{"NotANumber", R"("x": 500)", R"("x": 5e999)", "is not a number"},
        Mistake{"BeyondAFloat", R"("x": 500)", R"("x": -1e39)", "\"x\" is -1e39, beyond what the show can time or place"},
        Mistake{"KeyTimeBeyondAFloat", R"("time": 33, "eye")", R"("time": -1e39, "eye")", "beyond what the show can"},
        Mistake{"MissingComma", R"("duration": 25\},)", R"("duration": 25})", "',' or ']' expected", 1},
        Mistake{"UnclosedString", R"("name": "the sun sets")", R"("name": "the sun sets)", "',' or '}' expected"}),
    Named);
