#pragma once
// Debug outlines: a frustum and a model's bounding box, drawn as boxes (as lines with the polygon
// mode the debug view sets).
#include "scene/Camera.h"
#include "gpu/Mesh.h"
#include "drawables/SceneNode.h"

#include <memory>

class FrustumDrawable : public Drawable {
public:
    explicit FrustumDrawable(std::shared_ptr<Frustum> viewVolume);
    // The clip cube drawn through the frustum's inverse view-projection: the GPU's perspective
    // division bends it onto the frustum, so the mesh never changes. Near red, far green.
    void draw(Renderer& renderer, const DrawContext& context) override;

    std::shared_ptr<ColoredMesh> mesh;
    std::shared_ptr<Frustum> frustum;
};

class BoundingBoxDrawable : public Drawable {
public:
    // The union of the target's mesh boxes in its own space, in red; it follows the target.
    explicit BoundingBoxDrawable(std::shared_ptr<MeshDrawable> model);
    void draw(Renderer& renderer, const DrawContext& context) override;

    std::shared_ptr<ColoredMesh> mesh;
    std::shared_ptr<MeshDrawable> target;
};

// The box mesh of both outlines: corners in BoundingBox order, 12 triangles.
std::shared_ptr<ColoredMesh> MakeBoxMesh(const BoundingBox& box, const glm::vec3& nearColor, const glm::vec3& farColor);
