/*
 * Draws groups of textured meshes, leaving out what the culling volume cannot show and choosing
 * coarser indices with distance. The three draw methods differ in the matrix they hand to
 * drawMeshes, which tests the whole box, uploads the matrices, then binds and draws mesh by mesh,
 * either chunk by chunk or at one level of detail. Both ways pass byte offsets into the bound
 * index buffer, so a mesh must be bound first. PretransformInstances produces meshes with one
 * chunk per placement, which the chunk path can then cull singly.
 */
#include "drawables/SceneNode.h"

#include "core/Log.h"
#include "render/QuenloRenderer.h"
#include "gpu/GpuWork.h"
#include "gpu/MeshDetail.h"

#include <algorithm>
#include <cstdint>
#include <iostream>

void SceneNode::drawInternal(Renderer&, const DrawContext&, const glm::mat4&)
{
    LogWarning("drawInternal called for plain SceneNode");
}

MeshDrawable::MeshDrawable(std::shared_ptr<TexturedMesh> mesh) : meshCount(1) { meshes[0] = std::move(mesh); }

MeshDrawable::MeshDrawable(std::shared_ptr<TexturedMesh> mesh, std::shared_ptr<Material> material)
    : meshCount(1), hasMaterials(true)
{
    meshes[0] = std::move(mesh);
    materials[0] = std::move(material);
}

// A null `materialList` turns material binding off for the whole drawable; otherwise each entry
// must be set, since drawing dereferences it.
MeshDrawable::MeshDrawable(unsigned count, const std::shared_ptr<TexturedMesh>* meshList,
                           const std::shared_ptr<Material>* materialList)
    : meshCount(count), hasMaterials(materialList != nullptr)
{
    for (unsigned i = 0; i < count; ++i) {
        meshes[i] = meshList[i];
        if (materialList)
            materials[i] = materialList[i];
    }
}

void MeshDrawable::drawMeshes(Renderer& renderer, const DrawContext& context, const glm::mat4& model)
{
    const ViewVolume* volume = context.cullVolume;
    // Tested before anything is uploaded or bound, so a hidden drawable costs only the box test.
    // Without a volume nothing is culled.
    if (volume && !volume->mayContain(Transformed(localBounds(), model)))
        return;
    renderer.uploadModelMatrices(context, model);
    const std::shared_ptr<Shader>& program = context.program;
    for (unsigned i = 0; i < meshCount; ++i) {
        if (hasMaterials)
            materials[i]->bind(program);
        const TexturedMesh& mesh = *meshes[i];
        meshes[i]->bind(*program);
        // Chunks are used only while there is a volume to test them against; otherwise a chunked
        // mesh is drawn whole, and the context's chunk side and part play no role.
        if (volume && !mesh.chunks.empty())
            DrawVisibleChunks(mesh, *volume, model, position(context.camera->getTransform()), context.detailRanges,
                              context.chunkSide, context.chunkPart);
        else
            drawAtDetail(mesh, context, model);
    }
}

void MeshDrawable::drawAtDetail(const IndexedMesh& mesh, const DrawContext& context, const glm::mat4& model) const
{
    // -1 stands for the mesh's full indices; 0 is already the first coarser level. A focal value
    // of 0 keeps full detail.
    int level = -1;
    if (context.detailFocal > 0.0f && !mesh.detailLevels.empty()) {
        // The nearest point of the box, and the mesh's largest scale: no part of it is nearer or
        // drawn larger.
        const glm::vec3 eye = position(context.camera->getTransform());
        // A mesh with detail levels must have bounds, as they are dereferenced here unchecked.
        const BoundingBox box = Transformed(*mesh.bounds, model);
        // Clamping the eye to the box gives its nearest point: with x from 2 to 5 and an eye at x
        // = 0, that is x = 2. An eye inside the box gets distance 0.
        const float distance = glm::length(glm::clamp(eye, box.min, box.max) - eye);
        const float largestScale = std::max({glm::length(glm::vec3(model[0])), glm::length(glm::vec3(model[1])),
                                      glm::length(glm::vec3(model[2]))});
        level = DetailLevelFor(mesh, largestScale, distance, context.detailFocal, MeshDetailPixels);
    }
    if (level < 0) {
        DrawElements(mesh.primitiveMode, GLsizei(mesh.indexCount), GL_UNSIGNED_INT, nullptr);
        return;
    }
    const IndexedMesh::DetailLevel& coarser = mesh.detailLevels[size_t(level)];
    // The offset is in bytes: first index 300 becomes 1200.
    DrawElements(mesh.primitiveMode, GLsizei(coarser.indexCount), GL_UNSIGNED_INT,
                 reinterpret_cast<const void*>(uintptr_t(coarser.firstIndex) * sizeof(uint32_t)));
}

// Climbs while the distance reaches the next range, so the ranges must ascend. With ranges 50,
// 100, 200, 400 and two coarser runs, distance 120 passes 50 and 100 and takes coarser[1];
// distance 900 takes the same, as no coarser run is left. The limit of 4 is the size of the
// vector.
MeshChunk::Run DetailRun(const MeshChunk& chunk, float distance, const glm::vec4* ranges)
{
    size_t level = 0;
    while (ranges && level < chunk.coarser.size() && level < 4 && distance >= (*ranges)[int(level)])
        ++level;
    return level == 0 ? MeshChunk::Run{chunk.firstIndex, chunk.indexCount, chunk.leadCount} : chunk.coarser[level - 1];
}

void DrawVisibleChunks(const IndexedMesh& mesh, const ViewVolume& volume, const glm::mat4& model, const glm::vec3& eye,
                       const glm::vec4* detailRanges, const VolumeSide& side, RunPart part)
{
    // Under an identity matrix the chunk boxes can be used as they are, which saves a transform
    // per chunk.
    const bool placed = model != glm::mat4(1.0f);
    std::vector<std::pair<float, MeshChunk::Run>> shown;
    for (const MeshChunk& chunk : mesh.chunks) {
        const BoundingBox box = placed ? Transformed(chunk.bounds, model) : chunk.bounds;
        if (!volume.mayContain(box) || !side.keeps(box))
            continue;
        // The nearest point of the box: no vertex of the chunk is nearer.
        const float distance = glm::length(glm::clamp(eye, box.min, box.max) - eye);
        const MeshChunk::Run run = PartOf(DetailRun(chunk, distance, detailRanges), part);
        // An empty run is dropped here, as it could otherwise split two neighbours that belong in
        // one call.
        if (run.indexCount > 0)
            shown.emplace_back(distance, run);
    }
    // Stable, so chunks at equal distance, such as several boxes around the eye, keep their index
    // order and can still be joined.
    if (mesh.chunksNearestFirst)
        std::stable_sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    // Chunks that follow each other in the indices go in one call; in the mesh's own order, blending
    // comes out as if the whole mesh were drawn.
    uint32_t first = 0, count = 0;
    // A count of 0 means that no run is pending, so flushing with nothing collected draws nothing.
    const auto flush = [&] {
        if (count > 0)
            DrawElements(mesh.primitiveMode, GLsizei(count), GL_UNSIGNED_INT,
                         reinterpret_cast<const void*>(uintptr_t(first) * sizeof(uint32_t)));
        count = 0;
    };
    for (const auto& [distance, run] : shown) {
        // Runs written as first and count: (0, 30), (30, 30), (90, 30) become two calls, (0, 60)
        // and (90, 30).
        if (count > 0 && first + count != run.firstIndex)
            flush();
        if (count == 0)
            first = run.firstIndex;
        count += run.indexCount;
    }
    // The last run has no successor to trigger its draw.
    flush();
}

// Places the drawable by its own transform alone and leaves worldMatrix untouched.
void MeshDrawable::draw(Renderer& renderer, const DrawContext& context)
{
    drawMeshes(renderer, context, scaleColumns(transform, scale));
}

// Reuses the stored matrix, which is the identity until drawInternal or a caller sets it.
void MeshDrawable::drawWorld(Renderer& renderer, const DrawContext& context) { drawMeshes(renderer, context, worldMatrix); }

void MeshDrawable::drawInternal(Renderer& renderer, const DrawContext& context, const glm::mat4& parentTransform)
{
    // Must be stored before drawWorld, which reads it.
    worldMatrix = parentTransform * scaleColumns(transform, scale);
    drawWorld(renderer, context);
}

// The copy shares meshes and materials, so changing one of those shows in both. Its worldMatrix
// starts as the identity.
std::shared_ptr<SceneNode> MeshDrawable::clone()
{
    auto copy = std::make_shared<MeshDrawable>(meshCount, meshes.data(), hasMaterials ? materials.data() : nullptr);
    copy->transform = getTransform();
    copy->scale = scale;
    return copy;
}

// `instanceTransforms` needs an entry for each mesh, and the eight-mesh limit of MeshDrawable
// applies to the result.
std::shared_ptr<MeshDrawable> PretransformInstances(std::vector<std::shared_ptr<TexturedMesh>> meshes,
                                                    std::vector<std::shared_ptr<Material>> materials,
                                                    std::vector<std::vector<glm::mat4>> instanceTransforms)
{
    std::cout << "Pretransforming some stuff, please wait: " << std::endl;
    size_t total = 0;
    for (const auto& placements : instanceTransforms)
        total += placements.size();

    std::vector<std::shared_ptr<TexturedMesh>> baked(meshes.size());
    size_t done = 0;
    for (size_t i = 0; i < meshes.size(); ++i) {
        const TexturedMesh& source = *meshes[i];
        const std::vector<glm::mat4>& placements = instanceTransforms[i];
        const unsigned v = source.vertexCount, x = source.indexCount, n = unsigned(placements.size());
        SharedArray<StructNormalTex3DVertex> vertices(new StructNormalTex3DVertex[size_t(v) * n]);
        SharedArray<uint32_t> indices(new uint32_t[size_t(x) * n]);
        // Each placement is a chunk of its own, so a drawable can leave out the copies that cannot show.
        std::vector<MeshChunk> chunks(n);
        for (unsigned j = 0; j < n; ++j) {
            const glm::mat4& m = placements[j];
            const glm::mat3 normals = normalMatrix(m);
            // Moves the indices to this placement's own vertices: with 100 vertices per copy,
            // index 5 of placement 2 becomes 205.
            for (unsigned k = 0; k < x; ++k)
                indices[size_t(j) * x + k] = source.indices[k] + j * v;
            // Placements lie back to back in the indices, so neighbouring visible ones can be
            // drawn in one call.
            chunks[j].firstIndex = j * x;
            chunks[j].indexCount = x;
            for (unsigned k = 0; k < v; ++k) {
                const StructNormalTex3DVertex& in = source.vertices[k];
                StructNormalTex3DVertex& out = vertices[size_t(j) * v + k];
                out.position = glm::vec3(m * glm::vec4(in.position, 1.0f));
                out.normal = normals * in.normal;
                out.texCoord = in.texCoord;
                // Grown from the baked positions, so the box already includes the placement.
                chunks[j].bounds.include(out.position);
            }
            std::cout << ++done << '/' << total << '\r';
        }
        if (n > 0)
            std::cout << std::endl;
        // Made even for a mesh without placements, so that mesh i still lines up with material i.
        baked[i] = std::make_shared<TexturedMesh>(v * n, source.faceCount * n, x * n, source.primitiveMode, indices,
                                                  vertices);
        baked[i]->chunks = std::move(chunks);
    }
    return std::make_shared<MeshDrawable>(unsigned(baked.size()), baked.data(),
                                          materials.empty() ? nullptr : materials.data());
}

BoundingBox MeshDrawable::localBounds() const
{
    BoundingBox box;
    // Missing meshes and missing or empty boxes are passed over, as they have no extent to add.
    // For the rest, two opposite corners are enough to cover an axis-aligned box.
    for (unsigned i = 0; i < meshCount; ++i)
        if (meshes[i] && meshes[i]->bounds && !meshes[i]->bounds->empty()) {
            box.include(meshes[i]->bounds->min);
            box.include(meshes[i]->bounds->max);
        }
    return box;
}
