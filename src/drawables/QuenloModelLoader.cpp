/*
 * Imports model files with Assimp and turns them into mesh drawables. LoadBasicModel reads through
 * one importer shared by the whole program, so InitializeLoader has to run before it; ConvertScene
 * then walks the node tree and copies geometry and materials into the program's own types. The
 * scene stays the importer's property, but the finished drawable keeps no pointer into it. Texture
 * paths found in materials pass through ModelTextureName before they are loaded.
 */
#include "drawables/QuenloModelLoader.h"

#include "core/Exception.h"
#include "core/Log.h"
#include "core/Options.h"

#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <assimp/version.h>

#include <filesystem>
#include <map>
#include <vector>

namespace {

// Owns the scene of the last ReadFile: the next read or a reset frees it, so no pointer into a
// scene may be kept beyond the conversion.
std::unique_ptr<Assimp::Importer> importer;

// Triangles only, smooth normals, every mesh in model space, no colours, bones, animations,
// lights or cameras; the heavy clean-up happens once here at load time.
constexpr unsigned ImportFlags = aiProcess_JoinIdenticalVertices | aiProcess_Triangulate | aiProcess_RemoveComponent |
                                 aiProcess_GenSmoothNormals | aiProcess_PreTransformVertices |
                                 aiProcess_ImproveCacheLocality | aiProcess_RemoveRedundantMaterials |
                                 aiProcess_SortByPType | aiProcess_FindDegenerates | aiProcess_FindInvalidData |
                                 aiProcess_GenUVCoords | aiProcess_TransformUVCoords | aiProcess_FindInstances |
                                 aiProcess_OptimizeMeshes;
// Pins the combined value, so that an edited flag list or a library with renumbered flags stops
// the build instead of quietly changing the import.
static_assert(ImportFlags == 4168026);
constexpr int RemovedComponents =
    aiComponent_COLORS | aiComponent_BONEWEIGHTS | aiComponent_ANIMATIONS | aiComponent_LIGHTS | aiComponent_CAMERAS;
static_assert(RemovedComponents == 872);
// SortByPType splits mixed meshes by primitive type and drops these two, while Triangulate breaks
// up larger polygons; that is why ConvertMesh can count on three indices per face.
constexpr int RemovedPrimitives = aiPrimitiveType_POINT | aiPrimitiveType_LINE;

// Copies one mesh into arrays of its own. Texture channel 0 is read without a check, so the caller
// must have made sure it exists, as ConvertScene does.
std::shared_ptr<TexturedMesh> ConvertMesh(const aiMesh& mesh)
{
    const unsigned vertexCount = mesh.mNumVertices, faceCount = mesh.mNumFaces;
    SharedArray<StructNormalTex3DVertex> vertices(new StructNormalTex3DVertex[vertexCount]);
    for (unsigned i = 0; i < vertexCount; ++i) {
        const aiVector3D& p = mesh.mVertices[i];
        // Without normals the surface is lit as if it faced straight up the y axis.
        const aiVector3D n = mesh.mNormals ? mesh.mNormals[i] : aiVector3D(0.0f, 1.0f, 0.0f);
        const aiVector3D& t = mesh.mTextureCoords[0][i];
        vertices[i] = {{p.x, p.y, p.z}, {n.x, n.y, n.z}, {t.x, t.y}};
    }
    SharedArray<uint32_t> indices(new uint32_t[size_t(faceCount) * 3]);
    for (unsigned f = 0; f < faceCount; ++f)
        for (unsigned k = 0; k < 3; ++k)
            indices[size_t(f) * 3 + k] = mesh.mFaces[f].mIndices[k];
    return std::make_shared<TexturedMesh>(vertexCount, faceCount, faceCount * 3, GL_TRIANGLES, indices, vertices);
}

std::shared_ptr<Texture> LoadModelTexture(const aiMaterial& material, aiTextureType type)
{
    aiString path;
    // Asks for the first texture of this type only; a material that has none gives null, which
    // callers have to expect.
    if (aiGetMaterialTexture(&material, type, 0, &path) != AI_SUCCESS)
        return nullptr;
    return Texture::LoadFromFile(ModelTextureName(path.C_Str()));
}

std::shared_ptr<Material> ConvertMaterial(const aiMaterial& source, const std::string& nodeName)
{
    auto material = std::make_shared<Material>();
    // A material that does not say how it is shaded is taken as Phong.
    int shading = aiShadingMode_Phong;
    // Goes in as the room available in shading (one integer) and comes back as the number written.
    unsigned count = 1;
    aiGetMaterialIntegerArray(&source, AI_MATKEY_SHADING_MODEL, &shading, &count);
    aiString materialName;
    aiGetMaterialString(&source, AI_MATKEY_NAME, &materialName);
    const std::string name = materialName.C_Str();

    if (shading == aiShadingMode_Gouraud)
        LogWarning(boost::format("Treating Gourard shading model in Material %s (node '%s') as Phong...") % name %
                   nodeName);
    else if (shading == aiShadingMode_Blinn)
        LogWarning(boost::format("Treating Blinn shading model in Material %s (node '%s') as Phong...") % name %
                   nodeName);
    else if (shading != aiShadingMode_Phong) {
        LogError(boost::format("Material %s in node %s uses an unsupported shading format (%i), ignoring!") % name %
                 nodeName % shading);
        // A material without maps rather than null, because drawing binds the material of each
        // mesh without a null check.
        return material;
    }

    material->diffuseMap = LoadModelTexture(source, aiTextureType_DIFFUSE);
    material->hasAlpha = material->diffuseMap && material->diffuseMap->format == GL_RGBA;
    material->specularMap = LoadModelTexture(source, aiTextureType_SPECULAR);
    return material;
}

} // namespace

// Splits the path into components, resolves them on a stack and joins what is left. For
// "C:\art\..\wood\oak.png" the drive is dropped, "art" is pushed and popped again by "..", and the
// result is "models/wood/oak.png". A ".." on an empty stack does nothing, so "../../oak.png"
// becomes "models/oak.png".
std::string ModelTextureName(const std::string& storedPath)
{
    std::vector<std::string> parts;
    std::string part;
    auto endPart = [&] {
        // Two characters ending in a colon count as a drive only before the first kept component;
        // later on they are an ordinary name.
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
    // The last component has no separator after it, so it is still pending here.
    endPart();
    std::string name = "models";
    for (const std::string& p : parts)
        name += "/" + p;
    return name;
}

void ModelLoader::InitializeLoader()
{
    importer = std::make_unique<Assimp::Importer>();
    LogInfo(boost::format("Using Assimp %1%.%2%.%3%") % aiGetVersionMajor() % aiGetVersionMinor() %
            aiGetVersionRevision());
    LogInfo(aiGetLegalString());
    LogInfo("Model loader initialized");
}

// May be called without a loader or twice. Drawables made earlier stay valid, since they hold
// copies.
void ModelLoader::DestroyLoader()
{
    if (!importer)
        return;
    importer.reset();
    LogInfo("Model loader destroyed");
}

std::shared_ptr<MeshDrawable> ModelLoader::LoadBasicModel(const std::string& name)
{
    const std::string path = (std::filesystem::path(Option<std::string>("resourceFolder")) / "models" / name).string();
    LogInfo(boost::format("Loading model '%s'") % path);
    // Post-processing reads both settings during ReadFile, so they have to be set before it.
    importer->SetPropertyInteger(AI_CONFIG_PP_RVC_FLAGS, RemovedComponents);
    importer->SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, RemovedPrimitives);
    const aiScene* scene = importer->ReadFile(path, ImportFlags);
    if (!scene)
        QUENLO_THROW_ADVISED(boost::format("Could not load model '%s'. Assimp error: %s") % path % importer->GetErrorString(),
                             quenlo::ResourceAdvice(path));
    return ConvertScene(*scene);
}

// Fills parallel arrays: materials[k] belongs to meshes[k], and taken is the next free slot of
// both. Node transforms are not applied here, because PreTransformVertices has already baked them
// into the vertices.
std::shared_ptr<MeshDrawable> ModelLoader::ConvertScene(const aiScene& scene)
{
    std::shared_ptr<TexturedMesh> meshes[QUENLO_MESHDRAWABLE_MAX_MESHES];
    std::shared_ptr<Material> materials[QUENLO_MESHDRAWABLE_MAX_MESHES];
    unsigned taken = 0, skipped = 0;
    std::map<unsigned, std::shared_ptr<TexturedMesh>> meshCache;
    std::map<unsigned, std::shared_ptr<Material>> materialCache;

    // An explicit stack instead of recursion. The child pushed last is visited first, so of
    // children A and B, B's meshes get the lower slots, which also decides which meshes are kept
    // when there are too many.
    std::vector<const aiNode*> stack{scene.mRootNode};
    while (!stack.empty()) {
        const aiNode* node = stack.back();
        stack.pop_back();
        for (unsigned i = 0; i < node->mNumMeshes; ++i) {
            // Keeps walking once the slots are full, so that the error at the end can report how
            // many mesh references were left out.
            if (taken == QUENLO_MESHDRAWABLE_MAX_MESHES) {
                ++skipped;
                continue;
            }
            const unsigned meshIndex = node->mMeshes[i];
            const aiMesh& source = *scene.mMeshes[meshIndex];
            // Such a mesh uses up no slot, so the arrays stay without gaps.
            if (!source.HasTextureCoords(0) || source.mNumVertices == 0) {
                LogWarning(boost::format("Skipping a mesh in node '%s' because of missing texture coords!") %
                           node->mName.C_Str());
                continue;
            }
            if (auto cached = meshCache.find(meshIndex); cached != meshCache.end()) {
                meshes[taken] = cached->second;
                LogInfo("Mesh loaded from cache");
            } else {
                meshes[taken] = meshCache[meshIndex] = ConvertMesh(source);
                LogInfo("Mesh loaded");
            }
            // Looked up separately from the mesh, as different meshes may share a material. Its
            // warnings name only the node that used it first.
            if (auto cached = materialCache.find(source.mMaterialIndex); cached != materialCache.end()) {
                materials[taken] = cached->second;
                LogInfo("Material loaded from cache");
            } else {
                materials[taken] = materialCache[source.mMaterialIndex] =
                    ConvertMaterial(*scene.mMaterials[source.mMaterialIndex], node->mName.C_Str());
            }
            ++taken;
        }
        for (unsigned c = 0; c < node->mNumChildren; ++c)
            stack.push_back(node->mChildren[c]);
    }
    if (skipped > 0)
        LogError(boost::format("Exceeded QUENLO_MESHDRAWABLE_MAX_MESHES while loading model, skipped %i meshes") %
                 skipped);
    else
        LogInfo("Model loaded successfully!");
    return std::make_shared<MeshDrawable>(taken, meshes, materials);
}
