/*
 * Turns a placed object without moving it.
 */
#include "scene/SceneObject.h"

void rotateInPlace(SceneObject& object, float degrees)
{
    const glm::vec3 p = position(object.getTransform());
    // Applied right to left: p goes to the origin, turns, and goes back.
    const glm::mat4 r = translate(rotate(translate(glm::mat4(1.0f), p), degrees, AxisY), -p);
    object.transform = r * object.transform;
}
