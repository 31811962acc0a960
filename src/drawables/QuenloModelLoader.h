#pragma once
// Loads model files under "<resourceFolder>/models/" into mesh drawables of up to eight textured
// triangle meshes with their materials; the textures a model names live under
// "<resourceFolder>/textures/models/".
#include "drawables/SceneNode.h"

#include <memory>
#include <string>

struct aiScene;
struct ImportedModel;

// The texture name (relative to the textures folder) for a texture path stored in a model file.
// It always lies inside "models/": backslashes separate folders as slashes do, a leading root or
// drive is dropped and ".." never climbs out, so a model cannot reach files elsewhere.
std::string ModelTextureName(const std::string& storedPath);

class ModelLoader {
public:
    static void InitializeLoader();
    static void DestroyLoader();
    // Imports the file in the importer's own process (see ImportModelFile), so that a damaged file
    // fails this load, naming the file, and never the program. Throws when the file cannot be read.
    // `alpha` says how the programs that draw it read the alpha of its diffuse textures (Cutout for
    // alpha-tested leaves and the like).
    static std::shared_ptr<MeshDrawable> LoadBasicModel(const std::string& name, AlphaUse alpha = AlphaUse::Blend);
    // The drawable of an imported model: its nodes depth-first, each mesh and material converted
    // once however many nodes use it.
    static std::shared_ptr<MeshDrawable> ConvertModel(const ImportedModel& model, AlphaUse alpha = AlphaUse::Blend);
    // The same for a scene imported in this process.
    static std::shared_ptr<MeshDrawable> ConvertScene(const aiScene& scene, AlphaUse alpha = AlphaUse::Blend);
};
