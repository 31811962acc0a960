#include "core/ViewVolume.h"

ViewVolume::ViewVolume(const glm::mat4& m, bool withNearPlane)
{
    // The rows of the matrix: a point is inside where −w ≤ x, y, z ≤ w in clip space.
    const auto row = [&](int r) { return glm::vec4(m[0][r], m[1][r], m[2][r], m[3][r]); };
    const glm::vec4 w = row(3);
    for (int axis = 0; axis < 3; ++axis) {
        if (axis < 2 || withNearPlane)
            planes[size_t(planeCount++)] = w + row(axis);
        planes[size_t(planeCount++)] = w - row(axis);
    }
}

bool ViewVolume::mayContain(const BoundingBox& box) const
{
    if (box.empty())
        return false;
    for (int i = 0; i < planeCount; ++i) {
        const glm::vec4& p = planes[size_t(i)];
        // The box's corner farthest along the plane's normal.
        const glm::vec3 far(p.x >= 0.0f ? box.max.x : box.min.x, p.y >= 0.0f ? box.max.y : box.min.y,
                            p.z >= 0.0f ? box.max.z : box.min.z);
        if (glm::dot(glm::vec3(p), far) + p.w < 0.0f)
            return false;
    }
    return true;
}
