/*
 * Builds drawables from model files or from scenes already in memory. LoadBasicModel and
 * ConvertScene differ only in how they get an ImportedModel; ConvertModel then walks its nodes and
 * fills two parallel arrays, slot i of one holding the mesh and slot i of the other its material.
 * Texture paths stored in the model pass through ModelTextureName before a texture is loaded. The
 * mesh and material caches last for one conversion, so loading a file twice gives separate mesh
 * objects.
 */
#include "drawables/QuenloModelLoader.h"

#include "core/Exception.h"
#include "core/Log.h"
#include "core/ResourceFolder.h"

#include "drawables/ModelImport.h"

#include <assimp/material.h>
#include <assimp/version.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <vector>

namespace {

// Read only by DestroyLoader, to make a repeated call do nothing; loading and converting do not
// consult it.
bool initialized = false;

// Copies into arrays that the new mesh shares, so the imported model may be freed afterwards. The
// indices must be a triangle list, because the face count is taken as a third of them: 36 indices
// give 12 faces.
std::shared_ptr<TexturedMesh> ConvertMesh(const ImportedMesh& mesh)
{
    const unsigned vertexCount = unsigned(mesh.vertices.size()), indexCount = unsigned(mesh.indices.size());
    SharedArray<StructNormalTex3DVertex> vertices(new StructNormalTex3DVertex[vertexCount]);
    std::copy(mesh.vertices.begin(), mesh.vertices.end(), vertices.get());
    SharedArray<uint32_t> indices(new uint32_t[indexCount]);
    std::copy(mesh.indices.begin(), mesh.indices.end(), indices.get());
    return std::make_shared<TexturedMesh>(vertexCount, indexCount / 3, indexCount, GL_TRIANGLES, indices, vertices);
}

std::shared_ptr<Texture> LoadModelTexture(bool has, const std::string& storedPath, AlphaUse alpha = AlphaUse::Blend)
{
    return has ? Texture::LoadFromFile(ModelTextureName(storedPath), alpha) : nullptr;
}

// The node name serves only the log messages. ConvertModel caches the result, so a shading warning
// names the first node that uses the material.
std::shared_ptr<Material> ConvertMaterial(const ImportedMaterial& source, const std::string& nodeName, AlphaUse alpha)
{
    auto material = std::make_shared<Material>();
    const std::string& name = source.name;
    const int shading = source.shading;
    if (shading == aiShadingMode_Gouraud)
        LogWarning(boost::format("Treating Gourard shading model in Material %s (node '%s') as Phong...") % name %
                   nodeName);
    else if (shading == aiShadingMode_Blinn)
        LogWarning(boost::format("Treating Blinn shading model in Material %s (node '%s') as Phong...") % name %
                   nodeName);
    else if (shading != aiShadingMode_Phong) {
        LogError(boost::format("Material %s in node %s uses an unsupported shading format (%i), ignoring!") % name %
                 nodeName % shading);
        // An empty material rather than null, because MeshDrawable::drawMeshes binds each material
        // without a null check.
        return material;
    }

    material->diffuseMap = LoadModelTexture(source.hasDiffuse, source.diffuse, alpha);
    // Follows the format of the loaded texture, not the requested alpha use; without a diffuse map
    // it is false.
    material->hasAlpha = material->diffuseMap && material->diffuseMap->format == GL_RGBA;
    // Keeps the default alpha use, since the caller's choice concerns diffuse textures.
    material->specularMap = LoadModelTexture(source.hasSpecular, source.specular);
    return material;
}

} // namespace

// Rebuilds the path from its parts. "C:\art\..\tex\leaf.png" drops the drive, adds and removes
// "art", and ends as "models/tex/leaf.png"; "../a.png" has nothing to remove and gives
// "models/a.png".
std::string ModelTextureName(const std::string& storedPath)
{
    std::vector<std::string> parts;
    std::string part;
    auto endPart = [&] {
        const bool drive = parts.empty() && part.size() == 2 && part[1] == ':';
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != "." && !drive) {
            parts.push_back(part);
        }
        part.clear();
    };
    for (const char c : storedPath) {
        if (c == '/' || c == '\\')
            endPart();
        else
            part += c;
    }
    // The last part has no separator behind it, so the file name is added here.
    endPart();
    std::string name = "models";
    for (const std::string& p : parts)
        name += "/" + p;
    return name;
}

void ModelLoader::InitializeLoader()
{
    LogInfo(boost::format("Using Assimp %1%.%2%.%3%") % aiGetVersionMajor() % aiGetVersionMinor() %
            aiGetVersionRevision());
    LogInfo(aiGetLegalString());
    initialized = true;
    LogInfo("Model loader initialized");
}

void ModelLoader::DestroyLoader()
{
    if (!initialized)
        return;
    initialized = false;
    LogInfo("Model loader destroyed");
}

std::shared_ptr<MeshDrawable> ModelLoader::LoadBasicModel(const std::string& name, AlphaUse alpha)
{
    const std::string path = (ResourceFolder() / "models" / name).string();
    LogInfo(boost::format("Loading model '%s'") % path);
    return ConvertModel(ImportModelFile(path), alpha);
}

std::shared_ptr<MeshDrawable> ModelLoader::ConvertScene(const aiScene& scene, AlphaUse alpha)
{
    return ConvertModel(ModelOfScene(scene), alpha);
}

std::shared_ptr<MeshDrawable> ModelLoader::ConvertModel(const ImportedModel& model, AlphaUse alpha)
{
    std::shared_ptr<TexturedMesh> meshes[QUENLO_MESHDRAWABLE_MAX_MESHES];
    std::shared_ptr<Material> materials[QUENLO_MESHDRAWABLE_MAX_MESHES];
    unsigned taken = 0, skipped = 0;
    std::map<unsigned, std::shared_ptr<TexturedMesh>> meshCache;
    std::map<unsigned, std::shared_ptr<Material>> materialCache;

    for (const ImportedNode& node : model.nodes) {
        for (const unsigned meshIndex : node.meshes) {
            // Goes on counting once the slots are full, so that the message below can give the
            // number: ten usable meshes leave eight taken and two skipped.
            if (taken == QUENLO_MESHDRAWABLE_MAX_MESHES) {
                ++skipped;
                continue;
            }
            const ImportedMesh& source = model.meshes[meshIndex];
            // A mesh left out here does not advance `taken`, so the filled slots stay without
            // gaps.
            if (!source.hasTextureCoords || source.vertices.empty()) {
                LogWarning(boost::format("Skipping a mesh in node '%s' because of missing texture coords!") % node.name);
                continue;
            }
            if (auto cached = meshCache.find(meshIndex); cached != meshCache.end()) {
                meshes[taken] = cached->second;
                LogInfo("Mesh loaded from cache");
            } else {
                meshes[taken] = meshCache[meshIndex] = ConvertMesh(source);
                LogInfo("Mesh loaded");
            }
            if (auto cached = materialCache.find(source.material); cached != materialCache.end()) {
                materials[taken] = cached->second;
                LogInfo("Material loaded from cache");
            } else {
                materials[taken] = materialCache[source.material] =
                    ConvertMaterial(model.materials[source.material], node.name, alpha);
            }
            ++taken;
        }
    }
    if (skipped > 0)
        LogError(boost::format("Exceeded QUENLO_MESHDRAWABLE_MAX_MESHES while loading model, skipped %i meshes") %
                 skipped);
    else
        LogInfo("Model loaded successfully!");
    // `taken` may be 0, which gives a drawable that draws nothing. The constructor copies the
    // pointers, so the local arrays may go out of scope.
    return std::make_shared<MeshDrawable>(taken, meshes, materials);
}
