#pragma once
// The scene's directional light: colours for the lighting model, a direction and the camera the
// shadow map is rendered from. And a light at a point, casting no shadow.
#include "scene/Camera.h"

#include <memory>

class LightSource {
public:
    LightSource(const glm::vec3& ambientColor, const glm::vec3& diffuseColor, const glm::vec3& specularColor)
        : ambient(ambientColor), diffuse(diffuseColor), specular(specularColor) {}
    virtual ~LightSource() = default;

    glm::vec3 ambient;
    glm::vec3 diffuse;
    glm::vec3 specular;
};

class ParallelLightSource : public LightSource {
public:
    // The direction is the way the light travels, into the scene; it is normalised here.
    ParallelLightSource(const glm::vec3& ambient, const glm::vec3& diffuse, const glm::vec3& specular,
                        const glm::vec3& travelDirection);

    std::shared_ptr<Camera> getCamera() const { return camera; }

    glm::vec3 direction;
    std::shared_ptr<Camera> camera = std::make_shared<Camera>();
};

// A light at a point, as a fire gives: its colour (its strength in it) reaches a surface less the
// further it is, and nothing from `radius` on, so that it costs and changes nothing beyond.
struct PointLightSource {
    glm::vec3 position{0.0f};
    glm::vec3 colour{0.0f};
    float radius = 0.0f;
};
