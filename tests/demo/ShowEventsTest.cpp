// The script's sound events on a soundtrack without a sound system: what they set, step by step.
#include "ShowEvents.h"

#include <gtest/gtest.h>

TEST(ShowEvents, StartTheTracksAndLetTheDuckQuackCaughtUpWhereTheyWouldBe)
{
    Soundtrack soundtrack;
    TimeLine timeline;
    timeline.addItem(std::make_shared<StartMusicEvent>(soundtrack), 1.0f);
    timeline.addItem(std::make_shared<QuackChangeEvent>(soundtrack, false), 2.0f);
    timeline.addItem(std::make_shared<StartMusicEvent>(soundtrack, 2), 3.0f);
    timeline.addItem(std::make_shared<QuackChangeEvent>(soundtrack, true), 4.0f);
    EXPECT_EQ(timeline.getDuration(), 4.0f);

    struct After {
        float dt;
        int track, starts;
        double musicPosition;
        bool quacksPaused;
    };
    // Every event is passed by a part of the step: a track starts that late into its file.
    const After steps[] = {{1.5f, 1, 1, 0.5, true}, {1.0f, 1, 1, 0.5, false}, {1.25f, 2, 2, 0.75, false},
                           {1.0f, 2, 2, 0.75, true}};
    for (const After& after : steps) {
        timeline.advance(after.dt);
        SCOPED_TRACE(timeline.getTime());
        EXPECT_EQ(soundtrack.currentMusicTrack(), after.track);
        EXPECT_EQ(soundtrack.musicStartCount(), after.starts);
        EXPECT_EQ(soundtrack.musicPosition(), after.musicPosition);
        EXPECT_EQ(soundtrack.quacksPaused(), after.quacksPaused);
    }
}
