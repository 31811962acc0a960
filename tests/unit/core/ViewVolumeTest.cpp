/*
 * Builds volumes from a perspective and an orthographic matrix and checks which boxes mayContain
 * keeps. A box that crosses a plane must be kept; one wholly beyond a plane, or empty, must be
 * dropped.
 */
#include "core/ViewVolume.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

TEST(ViewVolume, DropsOnlyBoxesWhollyOutsideAPlane)
{
    // Looking down −z from the origin, 90° wide, from 1 to 100.
    const ViewVolume view(glm::perspective(glm::radians(90.0f), 1.0f, 1.0f, 100.0f));
    // At 90° the half-width equals the depth, so around z −20 the left plane is near x −20: a box
    // from −30 to −15 crosses it, one from −40 to −25 does not.
    const struct {
        const char* name;
        BoundingBox box;
        bool shows;
    } cases[] = {
        {"inside", {{-1, -1, -11}, {1, 1, -9}}, true},
        {"straddling the left plane", {{-30, -1, -21}, {-15, 1, -19}}, true},
        {"straddling the far plane", {{-1, -1, -120}, {1, 1, -90}}, true},
        {"straddling the near plane", {{-1, -1, -2}, {1, 1, 3}}, true},
        {"wholly left", {{-40, -1, -21}, {-25, 1, -19}}, false},
        {"wholly above", {{-1, 25, -21}, {1, 40, -19}}, false},
        {"wholly beyond the far plane", {{-1, -1, -200}, {1, 1, -101}}, false},
        {"behind the eye", {{-1, -1, 5}, {1, 1, 9}}, false},
        {"empty", BoundingBox(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(view.mayContain(c.box), c.shows);
    }
}

TEST(ViewVolume, WithoutItsNearPlaneItReachesOnTowardsTheLight)
{
    // A light's box: 20 wide, looking down −z from 0 to 50; what lies towards the light casts into it.
    const glm::mat4 box = glm::ortho(-10.0f, 10.0f, -10.0f, 10.0f, 0.0f, 50.0f);
    // Passing false lifts only the limit at z 0. The sides at x ±10 and the far end at z −50 still
    // reject boxes, as the last two checks show.
    const ViewVolume map(box), casters(box, false);
    const BoundingBox towardsTheLight({-1, -1, 100}, {1, 1, 200});
    EXPECT_FALSE(map.mayContain(towardsTheLight));
    EXPECT_TRUE(casters.mayContain(towardsTheLight));
    EXPECT_FALSE(casters.mayContain(BoundingBox({20, -1, 100}, {30, 1, 200}))) << "beside the box";
    EXPECT_FALSE(casters.mayContain(BoundingBox({-1, -1, -80}, {1, 1, -60}))) << "beyond its far end";
}
