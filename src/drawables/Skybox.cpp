/*
 * Draws the cube-mapped sky and a textured billboard, both from the program in the draw context.
 * Each draw sets texture and sampler, then matrices, then binds the mesh and issues its call.
 * Neither calls glUseProgram, so that program must already be current when glUniform1i runs.
 */
#include "drawables/Skybox.h"

#include "core/Log.h"
#include "render/QuenloRenderer.h"
#include "gpu/GpuWork.h"

namespace {

// A cube of half-width 10 around the eye, its triangles wound counter-clockwise seen from inside.
std::shared_ptr<TexturedMesh> SkyCube()
{
    SharedArray<StructNormalTex3DVertex> vertices(new StructNormalTex3DVertex[8]);
    // Bits 0, 1 and 2 of the index pick the signs of x, y and z, z reversed: corner 5 is (10, -10,
    // -10).
    for (int i = 0; i < 8; ++i)
        vertices[i] = {{(i & 1) ? 10.0f : -10.0f, (i & 2) ? 10.0f : -10.0f, (i & 4) ? -10.0f : 10.0f},
                       glm::vec3(0.0f), glm::vec2(0.0f)};
    SharedArray<uint32_t> indices(new uint32_t[36]{0, 2, 3, 0, 3, 1, 1, 3, 7, 1, 7, 5, 5, 7, 6, 5, 6, 4,
                                                   4, 6, 2, 4, 2, 0, 4, 0, 5, 5, 0, 1, 2, 6, 7, 2, 7, 3});
    return std::make_shared<TexturedMesh>(8, 12, 36, GL_TRIANGLES, indices, vertices);
}

} // namespace

Skybox::Skybox(const std::string& name) : mesh(SkyCube())
{
    cubeMap = CubeMap::LoadFromFile(name);
    LogInfo("Skybox initialized");
}

void Skybox::draw(Renderer& renderer, const DrawContext& context)
{
    const Shader& program = *context.program;
    // Location -1 means the program has no such active sampler; the cube is still drawn.
    if (program.uni_CubeMap != -1) {
        glActiveTexture(GL_TEXTURE0 + TextureUnit::Diffuse);
        glBindTexture(GL_TEXTURE_CUBE_MAP, cubeMap->textureName);
        glUniform1i(program.uni_CubeMap, TextureUnit::Diffuse);
    }
    renderer.uploadSkyMatrices(context);
    mesh->bind(program);
    // The null pointer is offset 0 into the index buffer, so the bind must come first.
    DrawElements(mesh->primitiveMode, GLsizei(mesh->indexCount), GL_UNSIGNED_INT, nullptr);
}

void BillboardSystem::draw(Renderer& renderer, const DrawContext& context)
{
    const Shader& program = *context.program;
    glActiveTexture(GL_TEXTURE0 + TextureUnit::Diffuse);
    glBindTexture(GL_TEXTURE_2D, texture->textureName);
    glUniform1i(program.uni_DiffuseMap, TextureUnit::Diffuse);
    renderer.uploadModelMatrices(context, scaleColumns(transform, scale));
    mesh->bind(program);
    // Mesh::draw does nothing unless overridden, so an indexed mesh would show nothing here.
    mesh->draw();
}
