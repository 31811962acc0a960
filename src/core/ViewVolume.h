#pragma once
// The volume a projection sees, as the planes that bound it, for deciding what cannot show.
#include "core/BoundingBox.h"

#include <array>

class ViewVolume {
public:
    // The volume of `viewProjection` (world to clip space). Without its near plane it reaches
    // without end behind its front, as the volume of everything that can cast a shadow into it
    // does towards the light.
    explicit ViewVolume(const glm::mat4& viewProjection, bool withNearPlane = true);

    // False only when the box lies wholly outside one plane, so a box it keeps may still miss the
    // volume near its corners, but one it drops cannot show; an empty box never shows.
    bool mayContain(const BoundingBox& box) const;

private:
    // ax + by + cz + d ≥ 0 inside.
    std::array<glm::vec4, 6> planes{};
    int planeCount = 0;
};

// One side of a volume: what may meet it (`meeting`), or what cannot. A pass can so draw the part of
// a chunked mesh that a volume may touch with one program and the rest with a cheaper one; no
// volume keeps everything.
struct VolumeSide {
    const ViewVolume* volume = nullptr;
    bool meeting = true;

    bool keeps(const BoundingBox& box) const { return !volume || volume->mayContain(box) == meeting; }
};
