// Leaving out what cannot show changes no pixel: frames drawn with culling and with everything.
#include "ShowFixture.h"

TEST_F(ShowTest, CullingLeavesEveryFrameAsItWas)
{
    open();
    // The flight over the island, the duck's bay under water, and the eruption seen from afar.
    for (const float t : {30.0f, 62.0f, 80.0f, 110.0f}) {
        SCOPED_TRACE(t);
        app->jumpTo(t);
        app->drawAll = true;
        run(1, 0.0);
        const Frame everything = frame;
        app->drawAll = false;
        app->detailByDistance = false; // culling alone
        run(1, 0.0);
        EXPECT_TRUE(frame.rgb == everything.rgb) << "culling changed the frame";
    }
}
