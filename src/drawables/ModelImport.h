#pragma once
// A model file as the model importer hands it over: its meshes, materials and the nodes that use
// them, nothing of the importer's own types. Files are imported in a process of their own (the
// program `quenlo-model-import` beside this module's library), so that an importer that crashes,
// hangs or runs out of memory on a damaged file fails that one load instead of the program; the
// importer writes the model to a pipe in the form below and this process reads it back, checking
// every count against what it received.
#include "gpu/Mesh.h"

#include <filesystem>
#include <string>
#include <vector>

struct aiScene;

struct ImportedMaterial {
    std::string name;
    int shading = 0; // the importer's shading model; Phong when the file names none
    bool hasDiffuse = false, hasSpecular = false;
    std::string diffuse, specular; // the texture paths as the file stores them
};

struct ImportedMesh {
    unsigned material = 0;
    bool hasTextureCoords = false;
    // Triangles; empty when the mesh has no texture coordinates, which skips it.
    std::vector<StructNormalTex3DVertex> vertices;
    std::vector<uint32_t> indices;
};

struct ImportedNode {
    std::string name;
    std::vector<unsigned> meshes;
};

struct ImportedModel {
    // In the order the drawable takes their meshes: depth first, the last child first.
    std::vector<ImportedNode> nodes;
    std::vector<ImportedMesh> meshes;
    std::vector<ImportedMaterial> materials;
};

// The limits of a model: what the engine draws of one (eight meshes) is far below them, and the
// importer's process may take this much memory and time.
constexpr std::uintmax_t MaxModelFileBytes = 256u << 20;
constexpr size_t MaxImportedModelBytes = 512u << 20;
constexpr std::uintmax_t ImporterMemoryBytes = 4ull << 30;
constexpr double ImporterSeconds = 60.0;
// The status the importer's process ends with when memory runs out.
constexpr int ImporterOutOfMemoryStatus = 3;

// The model of an imported scene. Throws when the scene holds a face that is not a triangle or
// names a vertex it does not have.
ImportedModel ModelOfScene(const aiScene& scene);

std::string EncodeModel(const ImportedModel& model);
// The model `bytes` encode; throws when they are cut short or hold counts or indices that do not fit.
ImportedModel DecodeModel(const std::string& bytes);

// Imports `file` in the importer's own process. Throws, naming the file and what is wrong with it,
// when the file is missing or not a regular file, larger than MaxModelFileBytes, refused by the
// importer, or when the importer fails on it (crashes, takes longer than ImporterSeconds, more
// than ImporterMemoryBytes of memory, or hands back more than MaxImportedModelBytes).
ImportedModel ImportModelFile(const std::filesystem::path& file);

// Where the importer's program is: "quenlo/quenlo-model-import" beside this module's library.
std::filesystem::path ModelImporterProgram();

// The importer's side: imports `file` in this process and writes the encoded model to the file
// descriptor `output`; the status of the importer's process (0, or 2 with the importer's message on
// standard error when it refuses the file, 3 when memory runs out).
int RunModelImporter(const std::filesystem::path& file, int output);
