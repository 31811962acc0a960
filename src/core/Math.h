#pragma once
// Math conventions of the engine: column-major single-precision matrices, points as column
// vectors, transforms composed by post-multiplication, angles in degrees (glRotate's definition).
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

constexpr float DegreesToRadians = 0.017453293f;
constexpr double RadiansToDegrees = 57.29577791868205;
// The largest finite float: the bounds of an empty box, the start of min/max searches.
constexpr float LargestFloat = 3.4028235e38f;

inline const glm::vec3 AxisX{1.0f, 0.0f, 0.0f};
inline const glm::vec3 AxisY{0.0f, 1.0f, 0.0f};
inline const glm::vec3 AxisZ{0.0f, 0.0f, 1.0f};

// M · T(v)
inline glm::mat4 translate(const glm::mat4& m, const glm::vec3& v) { return glm::translate(m, v); }
// M · R(degrees, axis); the axis need not be unit length.
inline glm::mat4 rotate(const glm::mat4& m, float degrees, const glm::vec3& axis)
{
    return glm::rotate(m, degrees * DegreesToRadians, axis);
}
// General inverse by cofactors; a singular matrix gives non-finite values.
inline glm::mat4 inverse(const glm::mat4& m) { return glm::inverse(m); }
// Upper 3×3 of transpose(inverse(m)): carries normals through m.
inline glm::mat3 normalMatrix(const glm::mat4& m) { return glm::mat3(glm::transpose(glm::inverse(m))); }
// M · S(s): columns 0, 1, 2 scaled, translation kept.
inline glm::mat4 scaleColumns(glm::mat4 m, const glm::vec3& s)
{
    m[0] *= s.x;
    m[1] *= s.y;
    m[2] *= s.z;
    return m;
}
inline glm::vec3 position(const glm::mat4& m) { return glm::vec3(m[3]); }
// The classic OpenGL perspective projection, field of view in degrees.
glm::mat4 perspectiveProjection(float aspect, float fovYDegrees, float near, float far);
