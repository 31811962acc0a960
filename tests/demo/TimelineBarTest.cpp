// The timeline bar's layout, the clock's steps, the loop, the chapters of a recording and the keys
// --help lists: what the keys and the bar do, without a window.
#include "Chapters.h"
#include "ShowOptions.h"
#include "TimelineBar.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

namespace {

// The show's acts as its script has them.
const std::vector<Act> ShowActs = {{"intro", 0.0f},           {"the duck on the water", 17.0f}, {"over the island", 35.0f},
                                   {"under water", 70.0f},    {"the eruption", 100.0f},         {"closing fade", 115.0f},
                                   {"credits", 123.0f}};

} // namespace

TEST(TimelineBar, PixelsAndTimesMapBothWaysAtEverySize)
{
    const struct {
        int width, height;
        float scale;
        float left, right, top;
    } sizes[] = {
        {800, 600, 1.0f, 20, 780, 80},
        {1600, 1200, 2.0f, 40, 1560, 160},
        {400, 300, 0.5f, 10, 390, 40},
    };
    for (const auto& s : sizes) {
        const BarLayout bar(s.width, s.height, s.scale);
        SCOPED_TRACE(s.width);
        EXPECT_EQ(bar.left, s.left);
        EXPECT_EQ(bar.right, s.right);
        EXPECT_EQ(bar.top, s.top);
        EXPECT_EQ(bar.xOf(0.0f), s.left);
        EXPECT_EQ(bar.xOf(140.0f), s.right);
        EXPECT_FLOAT_EQ(bar.xOf(70.0f), (s.left + s.right) / 2);
        for (const float t : {0.0f, 17.0f, 35.0f, 99.5f, 140.0f})
            EXPECT_NEAR(bar.timeAt(bar.xOf(t)), t, 1e-4f);
        // Beyond the track's ends the show's ends; before and after the show the bar's ends.
        EXPECT_EQ(bar.timeAt(0.0f), 0.0f);
        EXPECT_EQ(bar.timeAt(float(s.width)), 140.0f);
        EXPECT_EQ(bar.xOf(-5.0f), s.left);
        EXPECT_EQ(bar.xOf(500.0f), s.right);
        // The cursor counts down from the top: the bar is the bottom `top` rows.
        EXPECT_TRUE(bar.contains(s.width / 2.0f, float(s.height - 1)));
        EXPECT_TRUE(bar.contains(1.0f, float(s.height) - s.top));
        EXPECT_FALSE(bar.contains(1.0f, float(s.height) - s.top - 1.0f));
        EXPECT_FALSE(bar.contains(-1.0f, float(s.height - 1)));
        EXPECT_FALSE(bar.contains(float(s.width), float(s.height - 1)));
    }
}

TEST(TimelineBar, NamesOfActsCloseTogetherStandOneAboveTheOther)
{
    // Left edges and widths: the second runs into the first, the third into the second but not the
    // first, the fourth clears everything, the fifth runs into the fourth only.
    EXPECT_EQ(LabelRows({0, 50, 120, 400, 412}, {100, 100, 60, 10, 10}, 5), (std::vector<int>{0, 1, 0, 0, 1}));
    // Crowding both rows, a name takes the one whose last name ends first.
    EXPECT_EQ(LabelRows({0, 10, 20}, {100, 100, 100}, 5), (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(LabelRows({0, 200}, {100, 100}, 5), (std::vector<int>{0, 0}));
    EXPECT_EQ(LabelRows({}, {}, 5), std::vector<int>{});
}

TEST(TimelineBar, TheClockStepsByFramesSecondsAndActs)
{
    const float latest = 140.0f - 1.0f / 30.0f;
    const struct {
        float t;
        int fps, frames;
        float expected;
    } frames[] = {
        {30.0f, 30, 1, float(901.0 / 30)},  {30.0f, 30, -1, float(899.0 / 30)}, {30.01f, 30, 1, float(901.0 / 30)},
        {12.3f, 10, 1, 12.4f},              {0.0f, 30, -1, 0.0f},               {latest, 30, 1, latest},
        {30.0f, 30, 0, 30.0f},              {30.02f, 30, 0, float(901.0 / 30)},
    };
    for (const auto& f : frames)
        EXPECT_FLOAT_EQ(StepFrames(f.t, f.fps, f.frames, latest), f.expected) << f.t << " by " << f.frames << " at " << f.fps;
    EXPECT_FLOAT_EQ(StepSeconds(30.5f, 1.0f, latest), 31.5f);
    EXPECT_FLOAT_EQ(StepSeconds(0.5f, -1.0f, latest), 0.0f);
    EXPECT_FLOAT_EQ(StepSeconds(139.5f, 1.0f, latest), latest);

    const std::vector<Act>& acts = ShowActs;
    const struct {
        float t;
        std::optional<float> previous, next;
    } jumps[] = {
        {40.0f, 35.0f, 70.0f},           // back to the start of its own act
        {35.2f, 17.0f, 70.0f},           // just begun: to the act before
        {35.0f, 17.0f, 70.0f},           //
        {0.0f, std::nullopt, 17.0f},     // nothing before the first
        {0.3f, 0.0f, 17.0f},             //
        {125.0f, 123.0f, std::nullopt},  // nothing after the last
    };
    for (const auto& j : jumps) {
        EXPECT_EQ(PreviousActStart(acts, j.t), j.previous) << j.t;
        EXPECT_EQ(NextActStart(acts, j.t), j.next) << j.t;
    }
    EXPECT_EQ(ActName(acts, 34.99f), "the duck on the water");
    EXPECT_EQ(ActName(acts, 35.0f), "over the island");
    EXPECT_EQ(ActName({}, 35.0f), "");
    EXPECT_EQ(PreviousActStart({}, 35.0f), std::nullopt);
    EXPECT_EQ(NextActStart({}, 35.0f), std::nullopt);
}

TEST(TimelineBar, TheLoopKeySetsTheStartThenTheEndThenClears)
{
    ShowLoop loop;
    EXPECT_EQ(LoopText(loop), "");
    EXPECT_STREQ(loop.cycle(30.0f), "Loop start set");
    EXPECT_FALSE(loop.active());
    EXPECT_EQ(LoopText(loop), "loop from 30.00 s");
    EXPECT_STREQ(loop.cycle(30.0f), "Loop start set"); // no empty stretch
    EXPECT_FALSE(loop.active());
    EXPECT_STREQ(loop.cycle(25.5f), "Loop end set"); // an end before the start: the stretch between
    ASSERT_TRUE(loop.active());
    EXPECT_EQ(*loop.start, 25.5f);
    EXPECT_EQ(*loop.end, 30.0f);
    EXPECT_EQ(LoopText(loop), "loop 25.50 - 30.00 s");
    EXPECT_STREQ(loop.cycle(40.0f), "Loop cleared");
    EXPECT_FALSE(loop.start || loop.end);

    loop.loopAct(ShowActs, 80.0f, 140.0f);
    EXPECT_EQ(*loop.start, 70.0f);
    EXPECT_EQ(*loop.end, 100.0f);
    loop.loopAct(ShowActs, 130.0f, 140.0f); // the last act runs to the show's end
    EXPECT_EQ(*loop.start, 123.0f);
    EXPECT_EQ(*loop.end, 140.0f);
    loop.loopAct({}, 50.0f, 140.0f); // without acts, the whole show
    EXPECT_EQ(*loop.start, 0.0f);
    EXPECT_EQ(*loop.end, 140.0f);
}

TEST(Chapters, OnlyTheActsOfTheRecordedStretchTimedFromItsStart)
{
    const auto titles = [](const std::vector<Chapter>& chapters) {
        std::vector<std::string> names;
        for (const Chapter& c : chapters)
            names.push_back(c.title + " " + std::to_string(c.start) + " " + std::to_string(c.end));
        return names;
    };
    const std::vector<Act>& acts = ShowActs;
    EXPECT_EQ(titles(ChaptersOf(acts, 114, 124, 140)),
              (std::vector<std::string>{"the eruption 0.000000 1.000000", "closing fade 1.000000 9.000000",
                                        "credits 9.000000 10.000000"}));
    // Within one act, and ending right where the next begins.
    EXPECT_EQ(titles(ChaptersOf(acts, 20, 35, 140)), (std::vector<std::string>{"the duck on the water 0.000000 15.000000"}));
    EXPECT_EQ(ChaptersOf(acts, 0, 140, 140).size(), acts.size());
    EXPECT_EQ(ChaptersOf(acts, 0, 140, 140).back().end, 140.0);
}

TEST(Chapters, WrittenForFfmpegAndAsWebVtt)
{
    const std::vector<Chapter> chapters = {{"intro", 0.0, 1.5}, {"a=b;#c\\d <e> & f\ng", 1.5, 3723.25}};
    EXPECT_EQ(FfmpegChapters(chapters), ";FFMETADATA1\n"
                                        "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1500\ntitle=intro\n"
                                        "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1500\nEND=3723250\n"
                                        "title=a\\=b\\;\\#c\\\\d <e> & f g\n");
    EXPECT_EQ(WebVttChapters(chapters), "WEBVTT\n"
                                        "\n1\n00:00:00.000 --> 00:00:01.500\nintro\n"
                                        "\n2\n00:00:01.500 --> 01:02:03.250\na=b;#c\\d &lt;e&gt; &amp; f g\n");
}

TEST(ShowKeys, HelpListsEveryKeyOnceBesideTheOptions)
{
    std::set<std::string> keys;
    for (const KeyHelp& key : ShowKeys()) {
        std::istringstream words(key.key);
        for (std::string word; words >> word;) {
            if (word != "/" && word != "keypad" && word != "(held)" && word != "Page") {
                EXPECT_TRUE(keys.insert(word).second) << word << " is listed twice";
            }
        }
    }
    for (const char* timelineKey : {"T", ",", ".", "[", "]", "Up", "Down", "G", "H"})
        EXPECT_TRUE(keys.contains(timelineKey)) << timelineKey;

    const char* args[] = {"ondrevia", "--help"};
    boost::program_options::variables_map map;
    std::ostringstream out, err;
    EXPECT_EQ(ReadOptions(map, 2, args, out, err, ShowOptions()), OptionsOutcome::Help);
    EXPECT_NE(out.str().find("--startTime"), std::string::npos);
    EXPECT_NE(out.str().find("\nKeys:\n"), std::string::npos);
    EXPECT_NE(out.str().find("  Page Up / Page Down   previous / next act\n"), std::string::npos) << out.str();
}
