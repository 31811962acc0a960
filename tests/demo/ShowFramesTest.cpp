/*
 * Seeks one open show to ten moments of its script, runs 2 to 40 frames at each and saves the last
 * as a PNG, with no check on the pixels.
 */
#include "ShowFixture.h"

TEST_F(ShowTest, PreviewFrames)
{
    const struct {
        const char* name;
        float time;
        int frames;
    } scenes[] = {{"intro-logo", 5, 2}, {"intro-dissolve", 10, 2}, {"duck", 14, 2}, {"flight", 30, 2},
                  {"island", 50, 2}, {"dive", 71, 4}, {"seafloor", 80, 4}, {"sunset", 98, 2},
                  {"eruption", 110, 40}, {"credits", 130, 2}};
    open(0.0f);
    for (const auto& s : scenes) {
        app->timeline.SetTime(s.time);
        run(s.frames, 0.1);
        frame.save(PreviewPath(s.name));
    }
}
