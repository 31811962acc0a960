#pragma once
// A camera is a placed object looking down its local −Z axis, with a cached view matrix. A frustum
// is the eight world-space corners of a view volume.
#include "core/BoundingBox.h"
#include "scene/SceneObject.h"

#include <array>
#include <memory>

class Camera : public SceneObject {
public:
    // viewMatrix = inverse(transform · S(scale))
    virtual void updateViewMatrix();

    glm::mat4 viewMatrix{1.0f};
    float pitch = 0.0f; // degrees, kept within −90…90 by the free-fly control
};

// The plain average of a view volume's eight corners.
glm::vec3 CornerCentre(const std::array<glm::vec3, 8>& corners);

class Frustum {
public:
    // Takes inverse(P · V) of the view to outline: corners 0–3 lie on the near plane, 4–7 on the
    // far plane; within each four, bit 0 is right and bit 1 top.
    void update(const glm::mat4& m);
    glm::vec3 center() const { return CornerCentre(corners); }

    std::array<glm::vec3, 8> corners{};
    glm::mat4 inverseViewProjection{1.0f};
    std::shared_ptr<BoundingBox> clipBox =
        std::make_shared<BoundingBox>(glm::vec3(-1.0f), glm::vec3(1.0f));
};
