#pragma once
// The base classes of everything placed or drawn: a placed object with a transform and a scale,
// a drawable, and their join.
#include "core/Math.h"

class Renderer;

class SceneObject {
public:
    virtual ~SceneObject() = default;
    virtual glm::mat4 getTransform() const { return transform; }
    // transform · S(scale)
    virtual glm::mat4 getModelMatrix() const { return scaleColumns(transform, scale); }

    glm::mat4 transform{1.0f};
    glm::vec3 scale{1.0f, 1.0f, 1.0f};
};

class Drawable {
public:
    // Draws with the renderer's current program, view and projection.
    virtual void draw(Renderer& renderer) = 0;
    virtual ~Drawable() = default;
};

class DrawableSceneObject : public Drawable, public SceneObject {
public:
    // Draws with a world matrix prepared beforehand.
    virtual void drawWorld(Renderer& renderer) { draw(renderer); }
};

// Turns the object about the world vertical through its own position, whatever its tilt.
void rotateInPlace(SceneObject& object, float degrees);
