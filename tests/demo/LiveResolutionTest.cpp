// Live frames that run late draw the scene reduced, and whole again once there is room, never
// changing more often than the settling time allows.
#include "LiveResolution.h"

#include <gtest/gtest.h>

namespace {

// Feeds `seconds` of frames of `frame` seconds each; returns whether the scene is reduced after them.
bool Play(LiveResolution& live, double frame, double seconds)
{
    for (double t = 0.0; t < seconds; t += frame)
        live.update(frame);
    return live.reduced();
}

} // namespace

TEST(LiveResolution, LateFramesReduceTheSceneAndQuickOnesBringItBack)
{
    LiveResolution live(0.05);
    EXPECT_FALSE(Play(live, 0.04, 10.0)) << "frames on time keep the whole scene";
    EXPECT_FALSE(Play(live, 0.08, 1.0)) << "it settles before it changes";
    EXPECT_TRUE(Play(live, 0.08, 2.0));
    // Reduced frames just on time would be late whole: it stays reduced.
    EXPECT_TRUE(Play(live, 0.04, 10.0));
    EXPECT_TRUE(Play(live, 0.02, 4.5)) << "reduced frames of 40 % of the aim would be late whole";
    EXPECT_FALSE(Play(live, 0.012, 4.5)) << "frames with room for the whole scene bring it back";
}

TEST(LiveResolution, OneLateFrameOrAPauseChangesNothing)
{
    LiveResolution live(0.05);
    Play(live, 0.03, 5.0);
    live.update(0.5); // a stall: the first frame after a jump, say
    EXPECT_FALSE(Play(live, 0.03, 1.0));
    live.update(0.0); // paused: no time passes
    EXPECT_FALSE(live.reduced());
}
