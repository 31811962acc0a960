// Leaving out what cannot show changes no pixel: frames drawn with culling and with everything.
#include "ShowFixture.h"

#include "gpu/GpuWork.h"

#include <algorithm>
#include <cstdlib>

TEST_F(ShowTest, CullingLeavesEveryFrameAsItWas)
{
    open();
    // The flight over the island, the duck's bay under water, and the eruption seen from afar.
    for (const float t : {30.0f, 62.0f, 80.0f, 110.0f}) {
        SCOPED_TRACE(t);
        app->jumpTo(t);
        app->viewer.drawAll = true;
        run(1, 0.0);
        const Frame everything = frame;
        app->viewer.drawAll = false;
        app->viewer.detailByDistance = false; // culling alone
        app->viewer.groundBeyondShadowsUnshadowed = false;
        app->viewer.nearestMipCutoutShadows = false;
        app->viewer.surfaceVariants = false;
        run(1, 0.0);
        EXPECT_TRUE(frame.rgb == everything.rgb) << "culling changed the frame";
    }
}

// Ground the shadow map cannot reach is lit throughout, so the terrain program without the map
// draws it as the one with the map does.
TEST_F(ShowTest, GroundBeyondTheShadowMapLooksTheSameWithoutIt)
{
    open();
    for (const float t : {30.0f, 62.0f, 110.0f}) {
        SCOPED_TRACE(t);
        app->jumpTo(t);
        app->viewer.groundBeyondShadowsUnshadowed = false;
        run(1, 0.0);
        const Frame shadowed = frame;
        app->viewer.groundBeyondShadowsUnshadowed = true;
        run(1, 0.0);
        EXPECT_TRUE(frame.rgb == shadowed.rgb) << "the ground beyond the shadow map changed";
    }
}

// The first frame beneath the opening's black draws the world once, unseen, so that the driver
// builds its programs' code there rather than in the first frame that shows the world.
TEST_F(ShowTest, TheWorldIsDrawnOnceBeneathTheOpeningsBlack)
{
    open();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const uint64_t callsBefore = DrawCallsSoFar();
        run(1, 0.1);
        EXPECT_EQ(DrawCallsSoFar() - callsBefore >= 20, i == 0) << "the world drawn in the wrong frames";
        EXPECT_EQ(frame.pixel(frame.width / 2, frame.height / 2), glm::vec3(0.0f)) << "the black shows something";
    }
}

// The ground's flat sand and the open water drawn by the programs that leave out what cannot show
// there look as before: the side projections left out weigh a ten-thousandth on flat sand, so a
// pixel may move by rounding; the foam left out is none.
TEST_F(ShowTest, SurfaceVariantsLookTheSame)
{
    open();
    for (const float t : {27.0f, 62.0f, 80.0f, 110.0f}) {
        SCOPED_TRACE(t);
        app->jumpTo(t);
        app->viewer.surfaceVariants = false;
        run(1, 0.0);
        const Frame before = frame;
        app->viewer.surfaceVariants = true;
        run(1, 0.0);
        ASSERT_EQ(frame.rgb.size(), before.rgb.size());
        int changed = 0, largest = 0;
        for (size_t i = 0; i < frame.rgb.size(); ++i) {
            const int difference = std::abs(int(frame.rgb[i]) - int(before.rgb[i]));
            changed += difference > 0 ? 1 : 0;
            largest = std::max(largest, difference);
        }
        EXPECT_LE(largest, 4) << "a surface changed";
        EXPECT_LT(changed, int(frame.rgb.size() / 1000)) << "a surface changed";
    }
}

// While the opening's or the closing's black covers the whole frame, the world beneath it is not
// drawn, and the frame is the one drawn over the world.
TEST_F(ShowTest, NothingIsDrawnBeneathBlackOverTheWholeFrame)
{
    open();
    const struct {
        float time;
        bool covered;
    } cases[] = {{3.0f, true}, {6.9f, true}, {8.0f, false}, {124.0f, false}, {125.5f, true}, {135.0f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        app->jumpTo(c.time);
        app->viewer.drawAll = true;
        run(1, 0.0);
        const Frame world = frame;
        app->viewer.drawAll = false;
        const uint64_t callsBefore = DrawCallsSoFar();
        run(1, 0.0);
        if (c.covered) {
            EXPECT_TRUE(frame.rgb == world.rgb) << "the frame changed";
        }
        // The overlays and the text take a few calls; the world hundreds.
        EXPECT_EQ(DrawCallsSoFar() - callsBefore < 20, c.covered);
    }
}

namespace {

// The depths of a shadow map, read back.
std::vector<uint16_t> Depths(const RenderTarget& map)
{
    std::vector<uint16_t> depths(size_t(map.width) * size_t(map.height));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, map.framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 2);
    glReadPixels(0, 0, map.width, map.height, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, depths.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return depths;
}

} // namespace

// While the sun stands still, the map of what stands still is drawn once and kept, with the duck
// drawn over it every frame: the kept map, once the duck has swum on over it, holds the depths a map
// drawn afresh does, and the frame is the same; keeping it leaves out the casters' draws.
TEST_F(ShowTest, AKeptShadowMapHoldsWhatAFreshOneDoes)
{
    open();
    app->jumpTo(29.0f);
    run(1, 0.0);
    run(10, 0.1);
    const uint64_t before = DrawCallsSoFar();
    run(1, 0.0);
    const uint64_t keptDraws = DrawCallsSoFar() - before;
    const Frame kept = frame;
    const std::vector<uint16_t> keptDepths = Depths(app->renderTargets().heldShadowMap);
    // What the map shows changes and changes back: it is drawn afresh twice.
    app->viewer.shadowOffsetUnits += 1.0f;
    run(1, 0.0);
    app->viewer.shadowOffsetUnits -= 1.0f;
    const uint64_t afresh = DrawCallsSoFar();
    run(1, 0.0);
    const uint64_t freshDraws = DrawCallsSoFar() - afresh;
    EXPECT_TRUE(keptDepths == Depths(app->renderTargets().heldShadowMap)) << "the kept map differs";
    EXPECT_TRUE(frame.rgb == kept.rgb) << "the frame over the kept map differs";
    EXPECT_GT(freshDraws, keptDraws + 100);
    const auto drawn = std::count_if(keptDepths.begin(), keptDepths.end(), [](uint16_t d) { return d < 0xffff; });
    EXPECT_GT(drawn, keptDepths.size() / 50) << "the map holds next to nothing";
}
