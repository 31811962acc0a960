#pragma once
// Scene nodes and the drawable kind of every model, the terrain and the water: up to eight
// textured meshes with their materials. Clones share the meshes; PretransformInstances bakes many
// placed copies into one drawable to save draw calls. While the draw context has a culling volume, a
// drawable whose box cannot meet it draws nothing, and a chunked mesh draws only the chunks that may.
#include "core/ViewVolume.h"
#include "gpu/Material.h"
#include "gpu/Mesh.h"
#include "render/Drawable.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

constexpr unsigned QUENLO_MESHDRAWABLE_MAX_MESHES = 8;

class SceneNode : public DrawableSceneObject {
public:
    // Draws under a parent transform; plain nodes have nothing to draw.
    virtual void drawInternal(Renderer& renderer, const DrawContext& context, const glm::mat4& parentTransform);
    virtual std::shared_ptr<SceneNode> clone() = 0;

    std::string name = "<no name set>";
};

class MeshDrawable : public SceneNode {
public:
    explicit MeshDrawable(std::shared_ptr<TexturedMesh> mesh);
    MeshDrawable(std::shared_ptr<TexturedMesh> mesh, std::shared_ptr<Material> material);
    // `meshList` and, when given, `materialList` hold `count` ≤ 8 entries.
    MeshDrawable(unsigned count, const std::shared_ptr<TexturedMesh>* meshList,
                 const std::shared_ptr<Material>* materialList);

    void draw(Renderer& renderer, const DrawContext& context) override;
    void drawWorld(Renderer& renderer, const DrawContext& context) override;
    void drawInternal(Renderer& renderer, const DrawContext& context, const glm::mat4& parentTransform) override;
    std::shared_ptr<SceneNode> clone() override;
    // The union of the meshes' boxes in the drawable's own space; empty without meshes.
    BoundingBox localBounds() const;
    // The world matrix of the last drawInternal.
    glm::mat4 getModelMatrix() const override { return worldMatrix; }

    glm::mat4 worldMatrix{1.0f};
    unsigned meshCount = 0;
    bool hasMaterials = false;
    std::array<std::shared_ptr<TexturedMesh>, QUENLO_MESHDRAWABLE_MAX_MESHES> meshes;
    std::array<std::shared_ptr<Material>, QUENLO_MESHDRAWABLE_MAX_MESHES> materials;

private:
    void drawMeshes(Renderer& renderer, const DrawContext& context, const glm::mat4& model);
    // The mesh, bound, at the coarsest of its levels the context allows.
    void drawAtDetail(const IndexedMesh& mesh, const DrawContext& context, const glm::mat4& model) const;
};

// The run of indices to draw the chunk from at `distance`: the coarsest level whose range starts
// there (level L + 1 from ranges[L] on); the chunk's own indices without ranges.
MeshChunk::Run DetailRun(const MeshChunk& chunk, float distance, const glm::vec4* ranges);
// Draws `part` of the chunks of the mesh, bound with its program, that may show in `volume` after
// `model` and that `side` keeps, each at the level of detail its distance from `eye` calls for;
// nearest first where the mesh allows.
void DrawVisibleChunks(const IndexedMesh& mesh, const ViewVolume& volume, const glm::mat4& model, const glm::vec3& eye,
                       const glm::vec4* detailRanges = nullptr, const VolumeSide& side = {},
                       RunPart part = RunPart::Whole);

// Bakes the placements into the vertices: mesh i is copied once per matrix of
// instanceTransforms[i]. `materials` is empty or has one entry per mesh. Reports its progress on
// standard output.
std::shared_ptr<MeshDrawable> PretransformInstances(std::vector<std::shared_ptr<TexturedMesh>> meshes,
                                                    std::vector<std::shared_ptr<Material>> materials,
                                                    std::vector<std::vector<glm::mat4>> instanceTransforms);
