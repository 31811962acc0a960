/*
 * Builds the directional light, keeping its direction at unit length.
 */
#include "scene/Light.h"

// travelDirection must not be zero, as normalising divides by its length.
ParallelLightSource::ParallelLightSource(const glm::vec3& ambientColor, const glm::vec3& diffuseColor,
                                         const glm::vec3& specularColor, const glm::vec3& travelDirection)
    : LightSource(ambientColor, diffuseColor, specularColor), direction(glm::normalize(travelDirection))
{
}
