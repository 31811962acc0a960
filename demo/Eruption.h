#pragma once
// The light the eruption throws from its vent: warm, breathing with the fountain's surges and
// flickering, all from the show's clock, so that every recording of a moment shows the same.
#include "scene/Light.h"

#include <glm/vec3.hpp>

// The vent light's strength `sinceStart` seconds into an eruption of `length` seconds: about 1 on
// average, rising over its first seconds and dying away over its last; 0 outside it.
float VentGlow(float sinceStart, float length);

// The light over the crater at `strength` (a VentGlow): it reaches the cone's flanks and the smoke
// above, and nothing further than `VentLightRadius`.
constexpr float VentLightRadius = 950.0f;
PointLightSource VentLight(const glm::vec3& crater, float strength);
