/*
 * Draws both outlines the same way: a coloured box mesh is built once in the constructor, and each
 * draw only picks the model matrix that places it. A frustum that moves or a target that is
 * transformed therefore needs no new vertices.
 */
#include "drawables/DebugDrawables.h"

#include "render/QuenloRenderer.h"
#include "gpu/GpuWork.h"

namespace {

void DrawBox(Renderer& renderer, const DrawContext& context, ColoredMesh& mesh, const glm::mat4& model)
{
    renderer.uploadModelMatrices(context, model);
    mesh.bind(*context.program);
    DrawElements(mesh.primitiveMode, GLsizei(mesh.indexCount), GL_UNSIGNED_INT, nullptr);
}

} // namespace

std::shared_ptr<ColoredMesh> MakeBoxMesh(const BoundingBox& box, const glm::vec3& nearColor, const glm::vec3& farColor)
{
    SharedArray<StructCol3DVertex> vertices(new StructCol3DVertex[8]);
    for (int i = 0; i < 8; ++i)
        vertices[i] = {box.corner(i), i < 4 ? nearColor : farColor};
    // Two triangles for each of the six faces, by corner number: 0 3 2 and 0 1 3 cover the face of
    // corners 0 to 3, which has the near colour. The list depends on the order BoundingBox::corner
    // gives.
    SharedArray<uint32_t> indices(new uint32_t[36]{0, 3, 2, 0, 1, 3, 1, 7, 3, 1, 5, 7, 5, 6, 7, 5, 4, 6,
                                                   4, 2, 6, 4, 0, 2, 4, 5, 0, 5, 1, 0, 2, 7, 6, 2, 3, 7});
    return std::make_shared<ColoredMesh>(8, 12, 36, GL_TRIANGLES, indices, vertices);
}

// mesh is declared before frustum and so initialised first, while viewVolume still holds its
// pointer; with the members swapped, the moved-from pointer would be dereferenced.
FrustumDrawable::FrustumDrawable(std::shared_ptr<Frustum> viewVolume)
    : mesh(MakeBoxMesh(*viewVolume->clipBox, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f})), frustum(std::move(viewVolume))
{
}

void FrustumDrawable::draw(Renderer& renderer, const DrawContext& context)
{
    DrawBox(renderer, context, *mesh, frustum->inverseViewProjection);
}

namespace {

BoundingBox BoundsOf(const MeshDrawable& model)
{
    BoundingBox box;
    for (unsigned i = 0; i < model.meshCount; ++i) {
        box.include(model.meshes[i]->bounds->min);
        box.include(model.meshes[i]->bounds->max);
    }
    // A model without meshes outlines nothing: a point at its origin, not the inverted empty box.
    return box.empty() ? BoundingBox(glm::vec3(0.0f), glm::vec3(0.0f)) : box;
}

} // namespace

BoundingBoxDrawable::BoundingBoxDrawable(std::shared_ptr<MeshDrawable> model)
    : mesh(MakeBoxMesh(BoundsOf(*model), {1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f})), target(std::move(model))
{
}

void BoundingBoxDrawable::draw(Renderer& renderer, const DrawContext& context)
{
    DrawBox(renderer, context, *mesh, scaleColumns(target->getTransform(), target->scale));
}
