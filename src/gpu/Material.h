#pragma once
// The textures a mesh is drawn with, each on a fixed unit announced through a fixed sampler.
#include "gpu/QuenloShader.h"
#include "gpu/QuenloTexture.h"

#include <memory>

class Material {
public:
    // Binds every texture the program samples: diffuse on unit 0, normal 1, specular 2, second
    // diffuse 3, second specular 4. Textures the program does not sample leave their unit alone.
    virtual void bind(const std::shared_ptr<Shader>& program);
    virtual ~Material() = default;

    std::shared_ptr<Texture> diffuseMap;
    std::shared_ptr<Texture> diffuseMap2;
    std::shared_ptr<Texture> specularMap;
    std::shared_ptr<Texture> specularMap2;
    std::shared_ptr<Texture> normalMap;
    bool hasAlpha = false; // the diffuse texture has an alpha channel
};
