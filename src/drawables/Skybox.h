#pragma once
// The backdrop: a cube-mapped sky that stays centred on the viewer, and a billboard that draws one
// mesh with one texture (the sun: a single point the sun program turns into a disc).
#include "gpu/Mesh.h"
#include "gpu/QuenloCubeMap.h"
#include "render/Drawable.h"

#include <memory>
#include <string>

class Skybox : public Drawable {
public:
    // Loads the cube map `name` ("sky.jpg" reads sky1.jpg … sky6.jpg).
    explicit Skybox(const std::string& name);
    void draw(Renderer& renderer, const DrawContext& context) override;

    std::shared_ptr<CubeMap> cubeMap;
    std::shared_ptr<TexturedMesh> mesh;
};

class BillboardSystem : public DrawableSceneObject {
public:
    BillboardSystem(std::shared_ptr<Texture> spriteTexture, std::shared_ptr<Mesh> spriteMesh)
        : texture(std::move(spriteTexture)), mesh(std::move(spriteMesh))
    {
    }
    void draw(Renderer& renderer, const DrawContext& context) override;

    std::shared_ptr<Texture> texture;
    std::shared_ptr<Mesh> mesh;
};
