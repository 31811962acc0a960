/*
 * Drives timelines by hand and checks which calls their items receive, in what order and with what
 * time step. Probe items write into a journal owned by the fixture; a test advances or seeks, then
 * takes the entries with calls(), so each check sees only what happened since the one before.
 * StateOf looks straight into the timeline's collections, and LoggedMessages reads the log ring,
 * which exists only between the fixture's SetUp and TearDown. The later tests use real items, nest
 * one timeline in another and seek from inside an item's update.
 */
#include "core/Log.h"
#include "anim/TimeLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using Journal = std::vector<std::string>;

// An item that writes every call it receives into a journal shared with the test.
class Probe : public TimeLineItem {
public:
    // The journal is held by reference and must outlive the probe.
    Probe(std::string label, float length, Journal& calls) : name(std::move(label)), duration(length), journal(calls) {}

    float getDuration() const override { return duration; }
    void activate() override { journal.push_back(name + " activate"); }
    void update(float dt) override
    {
        // "%g" drops trailing zeros, so a step of 2.0f is written as "update 2" and 0.5f as
        // "update 0.5".
        journal.push_back(name + " update " + (boost::format("%g") % dt).str());
        // The hook runs after the entry is written, so calls it causes come later in the journal
        // than the update that made them.
        if (onUpdate)
            onUpdate();
    }
    void deactivate() override { journal.push_back(name + " deactivate"); }
    void reset() override { journal.push_back(name + " reset"); }

    std::string name;
    float duration;
    Journal& journal;
    std::function<void()> onUpdate;
};

// Compares raw addresses, so it works for any iterable collection of smart pointers, however that
// collection is sorted.
template <class Collection>
bool Holds(const Collection& items, const TimeLineItem* item)
{
    for (const auto& held : items)
        if (held.get() == item)
            return true;
    return false;
}

// Which of the three collections holds the item.
std::string StateOf(const TimeLine& timeline, const TimeLineItem* item)
{
    if (Holds(timeline.active, item))
        return "active";
    if (Holds(timeline.finished, item))
        return "finished";
    // Not looked up: an item in neither of the other two collections counts as pending.
    return "pending";
}

std::vector<std::string> LoggedMessages()
{
    std::vector<std::string> messages;
    // Slot of the oldest message, with LogRingSize added so that the left side of % below is not
    // negative. In a full ring whose newest index is 2, this gives 3, the slot that would be
    // overwritten next; the loop then wraps round and ends at 2.
    const int oldest = LogNewestIndex() - LogCount() + 1 + LogRingSize;
    for (int i = 0; i < LogCount(); ++i)
        messages.push_back((*GetLogRing())[size_t((oldest + i) % LogRingSize)].message);
    return messages;
}

// Each test gets its own journal and log ring, so the tests may compare the logged messages as a
// whole or count back from the end.
class TimeLineTest : public testing::Test {
protected:
    void SetUp() override { CreateLogRing(); }
    void TearDown() override { DestroyLogRing(); }

    // Takes what was written since the last call.
    Journal calls() { return std::exchange(journal, {}); }

    // Probes refer to this member; the timelines holding them are locals of the test bodies and
    // are gone before the fixture is.
    Journal journal;
};

// One step of the clock and what it must cause.
struct Step {
    float dt;
    Journal calls;
    std::string state;
};

} // namespace

TEST_F(TimeLineTest, FreshTimelineStartsAtZeroAndLastsAsLongAsItsLatestItem)
{
    TimeLine timeline;
    EXPECT_EQ(timeline.getTime(), 0.0f);
    EXPECT_EQ(timeline.getDuration(), 0.0f);
    EXPECT_EQ(timeline.advance(0.5f), 0.5f);
    EXPECT_EQ(timeline.getTime(), 0.5f);

    auto item = std::make_shared<Probe>("a", 2.0f, journal);
    timeline.addItem(item, 3.0f);
    timeline.addItem(std::make_shared<Probe>("b", 0.0f, journal), 4.0f);
    // addItem itself fills in the item's owner and start time.
    EXPECT_EQ(item->owner, &timeline);
    EXPECT_EQ(item->startTime, 3.0f);
    // "a" ends at 3 + 2 = 5 and "b" at 4 + 0 = 4: the latest end decides, not the latest start.
    EXPECT_EQ(timeline.getDuration(), 5.0f);
}

TEST_F(TimeLineTest, ItemsStartPastTheirStartAndEndPastTheirEnd)
{
    struct Case {
        std::string name;
        float start, duration;
        std::vector<Step> steps;
    };
    // The first update carries the time since the item's start, not the whole step: a step of 3
    // over a start of 1 gives 2. An item without duration goes straight to finished and gets no
    // deactivate; one with a duration gets it even if a single step covers its whole span.
    const Case cases[] = {
        {"event at 0", 0.0f, 0.0f,
         {{0.0f, {}, "pending"},
          {0.5f, {"x activate", "x update 0.5"}, "finished"},
          {0.5f, {}, "finished"},
          {10.0f, {}, "finished"}}},
        {"item at 3 for 2", 3.0f, 2.0f,
         {{3.0f, {}, "pending"}, // 3 is not past 3
          {0.5f, {"x activate", "x update 0.5"}, "active"},
          {1.5f, {"x update 1.5"}, "active"}, // a clock of exactly 5 still runs it
          {0.25f, {"x deactivate"}, "finished"},
          {1.0f, {}, "finished"}}},
        {"item due and over within one step", 1.0f, 0.5f,
         {{3.0f, {"x activate", "x update 2", "x deactivate"}, "finished"}, {0.1f, {}, "finished"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TimeLine timeline;
        auto item = std::make_shared<Probe>("x", c.duration, journal);
        timeline.addItem(item, c.start);
        for (const Step& step : c.steps) {
            timeline.advance(step.dt);
            SCOPED_TRACE(timeline.getTime());
            EXPECT_EQ(calls(), step.calls);
            EXPECT_EQ(StateOf(timeline, item.get()), step.state);
        }
    }
}

TEST_F(TimeLineTest, ItemsStartInOrderOfStartTimeWhateverTheOrderOfAdding)
{
    TimeLine timeline;
    // Items are named by ten times their start, which keeps 7 and 7.5 apart as "70" and "75".
    for (float start : {11.0f, 7.0f, 30.0f, 2.0f, 19.0f, 7.5f})
        timeline.addItem(std::make_shared<Probe>(std::to_string(int(start * 10)), 0.0f, journal), start);
    // Passes the starts 2, 7 and 7.5, so the first updates are 8 - 2 = 6, 8 - 7 = 1 and 0.5.
    timeline.advance(8.0f);
    EXPECT_EQ(calls(),
              (Journal{"20 activate", "20 update 6", "70 activate", "70 update 1", "75 activate", "75 update 0.5"}));
    // The clock is now 38, which gives 38 - 11 = 27, 38 - 19 = 19 and 38 - 30 = 8.
    timeline.advance(30.0f);
    EXPECT_EQ(calls(), (Journal{"110 activate", "110 update 27", "190 activate", "190 update 19", "300 activate",
                                "300 update 8"}));
}

TEST_F(TimeLineTest, LinearInterpolatorRampsFromZeroToExactlyOne)
{
    TimeLine timeline;
    auto ramp = std::make_shared<LinearTimelineInterpolator>(4.0f);
    timeline.addItem(ramp, 1.0f);
    // Pairs of step and expected value. The ramp starts at 1 and lasts 4, so the value is (clock -
    // 1) / 4: clocks of 1, 2, 3 and 5 give 0, 0.25, 0.5 and 1. The last step goes past the end,
    // where the value must stay at 1.
    const std::pair<float, float> steps[] = {{1.0f, 0.0f}, {1.0f, 0.25f}, {1.0f, 0.5f}, {2.0f, 1.0f}, {0.5f, 1.0f}};
    for (const auto& [dt, value] : steps) {
        timeline.advance(dt);
        EXPECT_EQ(ramp->getValue(), value) << "at " << timeline.getTime();
    }
    EXPECT_EQ(StateOf(timeline, ramp.get()), "finished");
    // Going back resets the finished ramp, and its value with it.
    timeline.SetTime(0.0f);
    EXPECT_EQ(ramp->getValue(), 0.0f);
}

TEST_F(TimeLineTest, BooleanDurationIsOnWhileItRuns)
{
    TimeLine timeline;
    auto flag = std::make_shared<BooleanDuration>(25.0f);
    timeline.addItem(flag, 65.0f);
    // The clock reads 65, 65.5, 90 and 90.01. Both bounds are strict: at 65 the flag is not on
    // yet, and at 65 + 25 = 90 it still is.
    const std::pair<float, bool> steps[] = {{65.0f, false}, {0.5f, true}, {24.5f, true}, {0.01f, false}};
    for (const auto& [dt, value] : steps) {
        timeline.advance(dt);
        EXPECT_EQ(flag->getValue(), value) << "at " << timeline.getTime();
    }
}

TEST_F(TimeLineTest, SetTimeForwardIsOneAdvanceByTheDifference)
{
    // Leaves the clock at 2 with "a" running and the other two pending, so the move to 7.5 ends
    // "a", fires "b" and starts "c".
    auto build = [this](TimeLine& timeline) {
        timeline.addItem(std::make_shared<Probe>("a", 3.0f, journal), 1.0f);
        timeline.addItem(std::make_shared<Probe>("b", 0.0f, journal), 4.0f);
        timeline.addItem(std::make_shared<Probe>("c", 10.0f, journal), 5.0f);
        timeline.advance(2.0f);
    };
    TimeLine stepped, seeked;
    build(stepped);
    build(seeked);
    // Both timelines write into the same journal; the entries from building them must go before
    // the two moves are compared.
    calls();
    stepped.advance(5.5f);
    const Journal expected = calls();
    seeked.SetTime(7.5f);
    EXPECT_EQ(calls(), expected);
    EXPECT_EQ(seeked.getTime(), stepped.getTime());
    // The only entry is from SetTime: neither addItem nor advance logs anything.
    EXPECT_EQ(LoggedMessages(), Journal{"SetTime called"});
}

TEST_F(TimeLineTest, SetTimeBackwardRewindsAndReplaysUpToTheTime)
{
    TimeLine timeline;
    auto running = std::make_shared<Probe>("a", 100.0f, journal);
    auto over = std::make_shared<Probe>("b", 1.0f, journal);
    timeline.addItem(running, 1.0f);
    timeline.addItem(over, 2.0f);
    timeline.addItem(std::make_shared<Probe>("e", 0.0f, journal), 18.0f);
    timeline.addItem(std::make_shared<Probe>("later", 0.0f, journal), 25.0f);
    // At 20, "a" is running, "b" and "e" are finished, and "later" is still pending, so a rewind
    // has nothing to undo for it.
    for (int i = 0; i < 20; ++i)
        timeline.advance(1.0f);
    calls();

    timeline.SetTime(19.0f);
    // The running item ends, every ended one is reset, and one step replays from 0: an item whose
    // whole span it crosses starts, catches up and ends in it; the event fires again, late.
    EXPECT_EQ(calls(), (Journal{"a deactivate", "b reset", "e reset", "a reset", "a activate", "a update 18",
                                "b activate", "b update 17", "b deactivate", "e activate", "e update 1"}));
    EXPECT_EQ(StateOf(timeline, over.get()), "finished");
    EXPECT_EQ(timeline.getTime(), 19.0f);
    EXPECT_EQ(LoggedMessages().back(), "SetTime called");

    timeline.reset();
    EXPECT_EQ(calls(), (Journal{"a deactivate", "b reset", "e reset", "a reset"}));
    EXPECT_EQ(timeline.getTime(), 0.0f);
    EXPECT_TRUE(timeline.active.empty());
    EXPECT_TRUE(timeline.finished.empty());
    // allItems keeps every item, while the other three collections divide the items up by state.
    EXPECT_EQ(timeline.pending.size(), timeline.allItems.size());
    const Journal logged = LoggedMessages();
    EXPECT_EQ(Journal(logged.end() - 2, logged.end()), (Journal{"SetTime called", "Timeline reset"}));

    // The same time replays too: the event fires again.
    timeline.advance(20.0f);
    calls();
    timeline.SetTime(20.0f);
    const Journal replayed = calls();
    EXPECT_EQ(std::count(replayed.begin(), replayed.end(), "e activate"), 1);
}

TEST_F(TimeLineTest, ItemThatMovesTheClockStopsTheStepThatCalledIt)
{
    TimeLine timeline;
    auto rewinder = std::make_shared<Probe>("r", 10.0f, journal);
    auto next = std::make_shared<Probe>("n", 10.0f, journal);
    timeline.addItem(rewinder, 0.0f);
    timeline.addItem(next, 0.5f);
    bool rewound = false;
    rewinder->onUpdate = [&] {
        // The time is tested first, so the flag is set only when the clock reaches 3. It limits
        // the hook to one rewind; otherwise reaching 3 again would rewind again.
        if (timeline.getTime() >= 3.0f && !std::exchange(rewound, true))
            timeline.SetTime(1.0f);
    };
    timeline.advance(2.0f);
    calls();
    // Takes the clock to 3, so the hook seeks to 1 while this advance is still going through the
    // active items.
    timeline.advance(1.0f);
    // The replay runs both items to 1; the interrupted step does not go on to update "n".
    EXPECT_EQ(calls(), (Journal{"r update 1", "r deactivate", "n deactivate", "r reset", "n reset", "r activate",
                                "r update 1", "n activate", "n update 0.5"}));
    EXPECT_EQ(timeline.getTime(), 1.0f);
    // The timeline goes on normally from 1, with one full step for each item.
    timeline.advance(1.0f);
    EXPECT_EQ(calls(), (Journal{"r update 1", "n update 1"}));
}

TEST_F(TimeLineTest, NestedTimelineRewindsWhenItStartsAndRunsOnTheOuterSteps)
{
    TimeLine outer;
    auto inner = std::make_shared<TimeLine>();
    inner->addItem(std::make_shared<Probe>("p", 1.0f, journal), 1.0f);
    inner->advance(5.0f); // played on its own before: starting it rewinds it
    calls();
    outer.addItem(inner, 2.0f);
    // The inner timeline lasts 1 + 1 = 2 and starts at 2, so it counts like any other item with a
    // duration.
    EXPECT_EQ(outer.getDuration(), 4.0f);

    // The inner timeline starts 0.5 late and catches up by that much. Its clock is then short of
    // 1, so "p" is reset but not started.
    outer.advance(2.5f);
    EXPECT_EQ(calls(), (Journal{"p reset"}));
    EXPECT_EQ(inner->getTime(), 0.5f);
    const Journal logged = LoggedMessages();
    // The test never calls SetTime itself: both messages come from the rewind of the inner
    // timeline as it starts.
    EXPECT_EQ(Journal(logged.end() - 2, logged.end()), (Journal{"SetTime called", "Timeline reset"}));

    outer.advance(1.0f);
    EXPECT_EQ(inner->getTime(), 1.5f);
    EXPECT_EQ(calls(), (Journal{"p activate", "p update 0.5"}));
    outer.advance(1.0f); // past the inner timeline's end: it stops receiving steps
    EXPECT_EQ(inner->getTime(), 1.5f);
    EXPECT_EQ(StateOf(outer, inner.get()), "finished");
}

TEST_F(TimeLineTest, SetCameraEventPlacesTheCamera)
{
    auto camera = std::make_shared<Camera>();
    const glm::mat4 pose = rotate(translate(glm::mat4(1.0f), {10.0f, 20.0f, 30.0f}), 40.0f, AxisY);
    TimeLine timeline;
    timeline.addItem(std::make_shared<SetCameraEvent>(camera, pose), 5.0f);
    EXPECT_EQ(timeline.getDuration(), 5.0f);
    // A clock of exactly 5 is not past the event's start, so the camera keeps its identity
    // transform until the next step.
    timeline.advance(5.0f);
    EXPECT_EQ(camera->transform, glm::mat4(1.0f));
    timeline.advance(1.0f);
    EXPECT_EQ(camera->transform, pose);
    // The event has to keep the view matrix in step with the transform, as its inverse.
    EXPECT_EQ(camera->viewMatrix, inverse(pose));
}
