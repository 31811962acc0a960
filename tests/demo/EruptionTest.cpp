// The eruption's light: where it is, how strong over the eruption, and only then.
#include "Eruption.h"

#include <gtest/gtest.h>
#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>

TEST(VentGlow, LightsOnlyDuringTheEruptionBreathingAndFlickeringFromTheClock)
{
    constexpr float Length = 25.0f;
    for (const float t : {-5.0f, -0.001f, 0.0f, Length, Length + 0.01f, 40.0f, std::nanf("")})
        EXPECT_EQ(VentGlow(t, Length), 0.0f) << t;

    // Frames a tenth of a second apart: some light all along its middle, about 1 on average, and
    // from one frame to the next it changes; the same moment always gives the same light.
    float least = 10.0f, most = 0.0f, sum = 0.0f, largestStep = 0.0f;
    int frames = 0;
    for (float t = 2.0f; t < Length - 3.0f; t += 0.1f, ++frames) {
        const float g = VentGlow(t, Length);
        least = std::min(least, g);
        most = std::max(most, g);
        sum += g;
        largestStep = std::max(largestStep, std::abs(VentGlow(t + 0.1f, Length) - g));
        ASSERT_EQ(g, VentGlow(t, Length));
    }
    EXPECT_GT(least, 0.4f);
    EXPECT_LT(most, 2.0f);
    EXPECT_NEAR(sum / float(frames), 1.0f, 0.25f);
    EXPECT_GT(largestStep, 0.1f) << "the fire flickers";
    EXPECT_GT(most - least, 0.4f) << "and breathes";
    // It rises and dies away rather than switching.
    EXPECT_LT(VentGlow(0.1f, Length), 0.1f);
    EXPECT_LT(VentGlow(Length - 0.1f, Length), 0.1f);
}

TEST(VentLight, IsWarmOverTheCraterScaledByItsStrengthAndReachesTheCone)
{
    const glm::vec3 crater(64.0f, 509.0f, -55.0f);
    const PointLightSource light = VentLight(crater, 1.0f);
    EXPECT_GT(light.position.y, crater.y) << "above the crater's rim";
    EXPECT_LT(glm::distance(glm::vec2(light.position.x, light.position.z), glm::vec2(crater.x, crater.z)), 1.0f);
    EXPECT_GT(light.colour.r, 2.0f * light.colour.g);
    EXPECT_GT(light.colour.g, light.colour.b);
    EXPECT_GE(light.radius, 500.0f) << "down the cone's flanks";
    EXPECT_LE(light.radius, 1500.0f) << "and no further than the volcano";
    EXPECT_EQ(VentLight(crater, 0.5f).colour, light.colour * 0.5f);
    EXPECT_EQ(VentLight(crater, 0.0f).colour, glm::vec3(0.0f));
}
