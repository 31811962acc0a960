#pragma once
// An axis-aligned box in an object's own space.
#include "core/Math.h"

class BoundingBox {
public:
    // The empty box: min above max, so the first included point sets both.
    BoundingBox() = default;
    BoundingBox(const glm::vec3& minimum, const glm::vec3& maximum) : min(minimum), max(maximum) {}

    // Grows the box to hold the point; points with an infinite coordinate are ignored.
    void include(const glm::vec3& point);
    // Corner i: bit 0 picks max.x, bit 1 max.y, bit 2 max.z.
    glm::vec3 corner(int i) const;
    bool empty() const { return min.x > max.x; }

    glm::vec3 min{LargestFloat};
    glm::vec3 max{-LargestFloat};
};

// The axis-aligned box around `box` after `transform` (empty stays empty).
BoundingBox Transformed(const BoundingBox& box, const glm::mat4& transform);
