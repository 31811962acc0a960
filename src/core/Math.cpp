/*
 * Builds the projection from t, half the near plane's height: aspect 2 and 90 degrees give m[0][0]
 * = 0.5, m[1][1] = 1.
 */
#include "core/Math.h"

#include <cmath>

glm::mat4 perspectiveProjection(float aspect, float fovYDegrees, float near, float far)
{
    const float t = std::tan(fovYDegrees / 2.0f * DegreesToRadians) * near;
    glm::mat4 m(0.0f);
    m[0][0] = 2.0f * near / (2.0f * aspect * t);
    m[1][1] = 2.0f * near / (2.0f * t);
    m[2][2] = -(far + near) / (far - near);
    m[2][3] = -1.0f;
    m[3][2] = -2.0f * far * near / (far - near);
    return m;
}
