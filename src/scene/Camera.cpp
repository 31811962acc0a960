/*
 * Derives the camera's view matrix and a frustum's world-space corners by matrix inversion and
 * unprojection.
 */
#include "scene/Camera.h"

void Camera::updateViewMatrix() { viewMatrix = inverse(scaleColumns(getTransform(), scale)); }

void Frustum::update(const glm::mat4& m)
{
    inverseViewProjection = m;
    for (int i = 0; i < 8; ++i) {
        const glm::vec4 p = m * glm::vec4(clipBox->corner(i), 1.0f);
        // The inverse projection leaves w other than 1, so dividing by it gives the world-space
        // point.
        corners[size_t(i)] = glm::vec3(p) / p.w;
    }
}

glm::vec3 CornerCentre(const std::array<glm::vec3, 8>& corners)
{
    glm::vec3 sum(0.0f);
    for (const glm::vec3& c : corners)
        sum += c;
    return sum / 8.0f;
}
