/*
 * Grows boxes point by point and re-boxes a transformed one from its eight corners, so a rotated
 * box can come out looser than its contents.
 */
#include "core/BoundingBox.h"

#include <cmath>

void BoundingBox::include(const glm::vec3& point)
{
    for (int axis = 0; axis < 3; ++axis)
        if (std::fabs(point[axis]) > LargestFloat)
            return;
    min = glm::min(min, point);
    max = glm::max(max, point);
}

glm::vec3 BoundingBox::corner(int i) const
{
    // Each bit picks an axis's max: 5 gives max.x, min.y, max.z.
    return {(i & 1) ? max.x : min.x, (i & 2) ? max.y : min.y, (i & 4) ? max.z : min.z};
}

BoundingBox Transformed(const BoundingBox& box, const glm::mat4& transform)
{
    BoundingBox result;
    if (box.empty())
        return result;
    for (int i = 0; i < 8; ++i)
        result.include(glm::vec3(transform * glm::vec4(box.corner(i), 1.0f)));
    return result;
}
