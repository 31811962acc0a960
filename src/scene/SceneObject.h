#pragma once
// The base class of everything placed: a transform and a scale (what draws is in render/Drawable.h).
#include "core/Math.h"

class SceneObject {
public:
    virtual ~SceneObject() = default;
    virtual glm::mat4 getTransform() const { return transform; }
    // transform · S(scale)
    virtual glm::mat4 getModelMatrix() const { return scaleColumns(transform, scale); }

    glm::mat4 transform{1.0f};
    glm::vec3 scale{1.0f, 1.0f, 1.0f};
};

// Turns the object about the world vertical through its own position, whatever its tilt.
void rotateInPlace(SceneObject& object, float degrees);
