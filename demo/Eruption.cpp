#include "Eruption.h"

#include <algorithm>
#include <cmath>

namespace {

float SmoothStep(float from, float to, float x)
{
    const float t = std::clamp((x - from) / (to - from), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

} // namespace

float VentGlow(float sinceStart, float length)
{
    const float t = sinceStart;
    if (!(t > 0.0f && t < length))
        return 0.0f;
    // The fountain's surges as ps_volcano times them (0.55 to 2.05, 1 on average), followed half-way:
    // the jet is lit by the lava already in the air as well as by what leaves the vent.
    const float wave = 0.5f + 0.5f * std::sin(t * 1.3f + 2.0f * std::sin(t * 0.37f));
    const float surge = 0.55f + 1.5f * wave * wave * wave;
    const float breathing = 0.5f + 0.5f * surge;
    // Three unrelated beats make the fire's flicker, never the same twice within the eruption.
    const float flicker = 1.0f + 0.1f * std::sin(t * 17.3f) + 0.07f * std::sin(t * 29.1f + 1.7f) +
                          0.05f * std::sin(t * 47.9f + 0.6f);
    const float envelope = SmoothStep(0.0f, 1.5f, t) * (1.0f - SmoothStep(length - 3.0f, length, t));
    return envelope * breathing * flicker;
}

PointLightSource VentLight(const glm::vec3& crater, float strength)
{
    // Over the vent, inside the lava jet: the crater's rim would hide a light at the vent itself from
    // the outer flanks.
    return {.position = crater + glm::vec3(0.0f, 120.0f, 0.0f),
            .colour = glm::vec3(1.0f, 0.42f, 0.12f) * (1.6f * strength),
            .radius = VentLightRadius};
}
