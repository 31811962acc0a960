/*
 * Loads a model file by having Assimp read it in a separate process, so that a crash, a hang or
 * runaway memory use ends that process and not this one. ImportModelFile checks the file, runs the
 * importer and turns each way it can end into a message. On the importer's side RunModelImporter
 * reads the file, ModelOfScene copies the scene into plain structures and EncodeModel flattens
 * them into bytes. DecodeModel rebuilds the model from those bytes, so the two functions must
 * agree on every field and its order.
 */
#include "drawables/ModelImport.h"

#include "core/Exception.h"
#include "core/FSUtils.h"
#include "core/Process.h"

#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <type_traits>

#include <dlfcn.h>
#include <unistd.h>

namespace {

// Triangles only, smooth normals, every mesh in model space, no colours, bones, animations,
// lights or cameras; the heavy clean-up happens once here at load time. The importer checks what it
// read before any of it runs, so that a damaged file is refused rather than half converted.
constexpr unsigned ImportFlags = aiProcess_JoinIdenticalVertices | aiProcess_Triangulate | aiProcess_RemoveComponent |
                                 aiProcess_GenSmoothNormals | aiProcess_PreTransformVertices |
                                 aiProcess_ImproveCacheLocality | aiProcess_RemoveRedundantMaterials |
                                 aiProcess_SortByPType | aiProcess_FindDegenerates | aiProcess_FindInvalidData |
                                 aiProcess_GenUVCoords | aiProcess_TransformUVCoords | aiProcess_FindInstances |
                                 aiProcess_OptimizeMeshes;
// Pins the combined value, so an edited flag list, or an Assimp whose flags have other values,
// stops the build instead of quietly converting models differently.
static_assert(ImportFlags == 4168026);
constexpr int RemovedComponents =
    aiComponent_COLORS | aiComponent_BONEWEIGHTS | aiComponent_ANIMATIONS | aiComponent_LIGHTS | aiComponent_CAMERAS;
static_assert(RemovedComponents == 872);
// Used with aiProcess_SortByPType, which splits mixed meshes by primitive type and then drops
// those of points or lines. MeshOfScene relies on this when it refuses a face without three
// corners.
constexpr int RemovedPrimitives = aiPrimitiveType_POINT | aiPrimitiveType_LINE;

// The importer's process ends with these when it cannot hand a model over.
constexpr int RefusedStatus = 2;
constexpr int OutOfMemoryStatus = ImporterOutOfMemoryStatus;

// sizeof counts the terminating zero, so 13 bytes are written and compared. What follows is
// therefore not aligned to words, which is one reason the Reader copies values out with memcpy.
constexpr char Magic[] = "QuenloModel1";

// Copies one mesh, throwing on a reference that points outside the scene or the mesh. A mesh
// without texture coordinates comes back with its material but no vertices or indices; it still
// takes its place in the model, because nodes name meshes by position.
ImportedMesh MeshOfScene(const aiScene& scene, const aiMesh& mesh)
{
    if (mesh.mMaterialIndex >= scene.mNumMaterials)
        QUENLO_THROW("a mesh names a material the file does not have");
    ImportedMesh imported;
    imported.material = mesh.mMaterialIndex;
    imported.hasTextureCoords = mesh.HasTextureCoords(0) && mesh.mNumVertices > 0;
    if (!imported.hasTextureCoords)
        return imported;
    imported.vertices.resize(mesh.mNumVertices);
    for (unsigned i = 0; i < mesh.mNumVertices; ++i) {
        const aiVector3D& p = mesh.mVertices[i];
        // A mesh without normals gets one pointing up the y axis for each vertex, so the vertex
        // layout stays the same.
        const aiVector3D n = mesh.mNormals ? mesh.mNormals[i] : aiVector3D(0.0f, 1.0f, 0.0f);
        const aiVector3D& t = mesh.mTextureCoords[0][i];
        imported.vertices[i] = {{p.x, p.y, p.z}, {n.x, n.y, n.z}, {t.x, t.y}};
    }
    imported.indices.reserve(size_t(mesh.mNumFaces) * 3);
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
        const aiFace& face = mesh.mFaces[f];
        if (face.mNumIndices != 3)
            QUENLO_THROW("a face has " + std::to_string(face.mNumIndices) + " corners, not 3");
        for (unsigned k = 0; k < 3; ++k) {
            if (face.mIndices[k] >= mesh.mNumVertices)
                QUENLO_THROW("a face names a vertex the mesh does not have");
            imported.indices.push_back(face.mIndices[k]);
        }
    }
    return imported;
}

ImportedMaterial MaterialOfScene(const aiMaterial& material)
{
    ImportedMaterial imported;
    // Phong stands when the material names no shading model, since the getter leaves the value
    // alone if it finds no such property.
    imported.shading = aiShadingMode_Phong;
    // Tells the getter how many integers there is room for; it may overwrite this with the number
    // it stored.
    unsigned count = 1;
    aiGetMaterialIntegerArray(&material, AI_MATKEY_SHADING_MODEL, &imported.shading, &count);
    aiString text;
    if (aiGetMaterialString(&material, AI_MATKEY_NAME, &text) == AI_SUCCESS)
        imported.name = text.C_Str();
    // The flag is set in the condition itself, so a missing texture leaves it false and the path
    // empty. Only the first texture of each type is taken.
    if ((imported.hasDiffuse = aiGetMaterialTexture(&material, aiTextureType_DIFFUSE, 0, &text) == AI_SUCCESS))
        imported.diffuse = text.C_Str();
    if ((imported.hasSpecular = aiGetMaterialTexture(&material, aiTextureType_SPECULAR, 0, &text) == AI_SUCCESS))
        imported.specular = text.C_Str();
    return imported;
}

// Little-endian words and arrays, in the byte order of this machine (both ends are on it).
class Writer {
public:
    void word(uint32_t value) { raw(&value, sizeof(value)); }
    // The length in bytes, then the characters without a terminator or padding: "abc" takes 4 + 3
    // = 7 bytes.
    void text(const std::string& value)
    {
        word(uint32_t(value.size()));
        raw(value.data(), value.size());
    }
    template <class T>
    void array(const std::vector<T>& values)
    {
        // Words and vertices of plain floats (glm's vectors only add constructors that initialise).
        static_assert(std::is_standard_layout_v<T> && sizeof(T) % 4 == 0);
        // The count is of elements, not bytes: five indices are written as the word 5 followed by
        // 20 bytes.
        word(uint32_t(values.size()));
        raw(values.data(), values.size() * sizeof(T));
    }
    void raw(const void* data, size_t size)
    {
        // An empty vector may give a null data pointer, which is not passed on.
        if (size > 0)
            bytes.append(static_cast<const char*>(data), size);
    }
    std::string bytes;
};

// Reads back what Writer wrote, throwing as soon as a length runs past the end. It keeps a
// reference to the string, which must outlive it. The position never passes the end, provided the
// start does not, so bytes.size() - at cannot wrap round.
class Reader {
public:
    Reader(const std::string& encoded, size_t start) : bytes(encoded), at(start) {}
    uint32_t word()
    {
        uint32_t value = 0;
        std::memcpy(&value, take(sizeof(value)), sizeof(value));
        return value;
    }
    std::string text()
    {
        const uint32_t size = word();
        return {take(size), size};
    }
    template <class T>
    std::vector<T> array()
    {
        const uint32_t count = word();
        // The count is checked before the vector is allocated, so a damaged count of four thousand
        // million fails here instead of asking for that much memory.
        std::vector<T> values(need(count, sizeof(T)));
        if (count > 0)
            std::memcpy(static_cast<void*>(values.data()), take(size_t(count) * sizeof(T)), size_t(count) * sizeof(T));
        return values;
    }
    // A count of items of `size` bytes, each at least that long: never more than the bytes left.
    size_t need(uint32_t count, size_t size) const
    {
        // The count is widened before multiplying, so that the product is not cut to 32 bits. With
        // 23 bytes left, three items of 8 bytes are refused, and two pass.
        if (size_t(count) * size > bytes.size() - at)
            QUENLO_THROW("the model is cut short");
        return count;
    }
    bool done() const { return at == bytes.size(); }

private:
    const char* take(size_t size)
    {
        if (size > bytes.size() - at)
            QUENLO_THROW("the model is cut short");
        const char* data = bytes.data() + at;
        at += size;
        return data;
    }
    const std::string& bytes;
    size_t at;
};

// Makes sure that each number pointing into another list is in range and that indices come in
// threes, so that later code can follow them unchecked. It runs on both sides of the pipe: before
// a model is encoded and after one is decoded.
void CheckModel(const ImportedModel& model)
{
    for (const ImportedNode& node : model.nodes)
        for (unsigned mesh : node.meshes)
            if (mesh >= model.meshes.size())
                QUENLO_THROW("a node names a mesh the model does not have");
    for (const ImportedMesh& mesh : model.meshes) {
        if (mesh.material >= model.materials.size())
            QUENLO_THROW("a mesh names a material the model does not have");
        if (mesh.indices.size() % 3 != 0)
            QUENLO_THROW("a mesh holds a part of a triangle");
        for (uint32_t index : mesh.indices)
            if (index >= mesh.vertices.size())
                QUENLO_THROW("a triangle names a vertex its mesh does not have");
    }
}

// The last line of the importer's message, printable and short.
std::string ImporterMessage(const std::string& err)
{
    // Trailing line ends go first, or the search for the last newline would find the final one and
    // leave nothing: "Info\nBad header\n" becomes "Bad header".
    std::string text = err;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    if (const size_t line = text.rfind('\n'); line != std::string::npos)
        text.erase(0, line + 1);
    return Excerpt(text, 300);
}

// The problem must read on from "the file", as in "is damaged", because it completes that sentence
// in the message and is handed to the advice as well.
[[noreturn]] void Refuse(const std::filesystem::path& file, const std::string& problem)
{
    QUENLO_THROW_ADVISED(boost::format("Could not load model '%s': the file %s") % file.string() % problem,
                         quenlo::FileAdvice(file, "model", problem));
}

} // namespace

// Meshes and materials keep the scene's order, so the numbers that nodes and meshes hold stay
// valid. The node tree is flattened into a list without parents or transforms, which works because
// the import flags already put vertices in model space.
ImportedModel ModelOfScene(const aiScene& scene)
{
    ImportedModel model;
    for (unsigned m = 0; m < scene.mNumMeshes; ++m)
        model.meshes.push_back(MeshOfScene(scene, *scene.mMeshes[m]));
    for (unsigned m = 0; m < scene.mNumMaterials; ++m)
        model.materials.push_back(MaterialOfScene(*scene.mMaterials[m]));
    // An explicit stack keeps a very deep tree from using up the call stack. The last child is
    // taken first: a root with children A and B gives root, B, A.
    std::vector<const aiNode*> stack{scene.mRootNode};
    while (!stack.empty()) {
        const aiNode* node = stack.back();
        stack.pop_back();
        // Covers a scene without a root as well as a null child.
        if (!node)
            continue;
        ImportedNode& imported = model.nodes.emplace_back();
        imported.name = node->mName.C_Str();
        for (unsigned i = 0; i < node->mNumMeshes; ++i)
            imported.meshes.push_back(node->mMeshes[i]);
        for (unsigned c = 0; c < node->mNumChildren; ++c)
            stack.push_back(node->mChildren[c]);
    }
    CheckModel(model);
    return model;
}

// Writes the magic, then nodes, meshes and materials, each list led by its count. A field added
// here must be read at the same place in DecodeModel, and raises the smallest item size given to
// need there.
std::string EncodeModel(const ImportedModel& model)
{
    Writer out;
    out.raw(Magic, sizeof(Magic));
    out.word(uint32_t(model.nodes.size()));
    for (const ImportedNode& node : model.nodes) {
        out.text(node.name);
        out.array(node.meshes);
    }
    out.word(uint32_t(model.meshes.size()));
    for (const ImportedMesh& mesh : model.meshes) {
        out.word(mesh.material);
        out.word(mesh.hasTextureCoords);
        out.array(mesh.vertices);
        out.array(mesh.indices);
    }
    out.word(uint32_t(model.materials.size()));
    for (const ImportedMaterial& material : model.materials) {
        out.text(material.name);
        out.word(uint32_t(material.shading));
        out.word(material.hasDiffuse);
        out.text(material.diffuse);
        out.word(material.hasSpecular);
        out.text(material.specular);
    }
    // The string is a member of a local, not a local itself, so without the move it would be
    // copied.
    return std::move(out.bytes);
}

// Throws unless the bytes form one whole, consistent model; the caller adds the file's name to the
// message.
ImportedModel DecodeModel(const std::string& bytes)
{
    if (bytes.size() < sizeof(Magic) || std::memcmp(bytes.data(), Magic, sizeof(Magic)) != 0)
        QUENLO_THROW("the model does not begin as a model does");
    Reader in(bytes, sizeof(Magic));
    ImportedModel model;
    // Every item takes at least a word, so no count can reserve more than the bytes left.
    model.nodes.resize(in.need(in.word(), 8));
    for (ImportedNode& node : model.nodes) {
        node.name = in.text();
        node.meshes = in.array<unsigned>();
    }
    // The smallest mesh is four words: material, flag and two empty arrays' counts. With 100 bytes
    // left a count of 6 passes (96 bytes) and 7 is refused (112).
    model.meshes.resize(in.need(in.word(), 16));
    for (ImportedMesh& mesh : model.meshes) {
        mesh.material = in.word();
        mesh.hasTextureCoords = in.word() != 0;
        mesh.vertices = in.array<StructNormalTex3DVertex>();
        mesh.indices = in.array<uint32_t>();
    }
    // Six words at least: the name's length, the shading, and a flag and a path length for each of
    // the two textures.
    model.materials.resize(in.need(in.word(), 24));
    for (ImportedMaterial& material : model.materials) {
        material.name = in.text();
        material.shading = int(in.word());
        material.hasDiffuse = in.word() != 0;
        material.diffuse = in.text();
        material.hasSpecular = in.word() != 0;
        material.specular = in.text();
    }
    if (!in.done())
        QUENLO_THROW("the model is followed by more bytes");
    // Reading has only shown that the lengths fit; the numbers inside the lists are still
    // unchecked.
    CheckModel(model);
    return model;
}

// Asks the dynamic linker which binary holds this very function and looks beside it, so a moved
// installation still finds its importer: /opt/lib/libengine.so leads to
// /opt/lib/quenlo/quenlo-model-import.
std::filesystem::path ModelImporterProgram()
{
    Dl_info library{};
    // This bare name is taken from the working directory, as neither the check in ImportModelFile
    // nor posix_spawn searches the PATH.
    if (!dladdr(reinterpret_cast<void*>(&ModelImporterProgram), &library) || !library.dli_fname)
        return "quenlo-model-import";
    std::error_code unknown;
    const std::filesystem::path folder = std::filesystem::absolute(library.dli_fname, unknown).parent_path();
    return folder / "quenlo" / "quenlo-model-import";
}

ImportedModel ImportModelFile(const std::filesystem::path& file)
{
    // Checked here, where the message is made; the importer opens the file by its name.
    std::string problem;
    const int opened = OpenRegularFile(file, MaxModelFileBytes, problem, "a model file may hold");
    if (opened < 0)
        Refuse(file, problem);
    // Opening served only as the check, and the importer is given the name, not this descriptor.
    close(opened);
    std::error_code unknown;
    const std::filesystem::path importer = ModelImporterProgram();
    if (!std::filesystem::is_regular_file(importer, unknown))
        QUENLO_THROW_ADVISED("The model importer " + importer.string() + " is missing",
                             "Every model is read by the program quenlo-model-import in the folder quenlo beside the "
                             "engine's libraries: build the engine whole (cmake --build build) or install it again.");
    // Blocks the caller until the importer ends or is killed for exceeding its time or output
    // limit.
    const CapturedRun run = RunCapturing(importer.string(), {file.string()}, ImporterSeconds, MaxImportedModelBytes);
    if (run.status == 0) {
        try {
            return DecodeModel(run.out);
        } catch (const quenlo::Error& e) {
            Refuse(file, std::string("is damaged (its importer handed back a model that does not hold together: ") +
                             e.what() + ")");
        }
    }
    // The importer prints its reason on standard error before ending with this status.
    // RunCapturing keeps the end of that stream, which is where ImporterMessage looks.
    if (run.status == RefusedStatus)
        QUENLO_THROW_ADVISED(boost::format("Could not load model '%s'. Assimp error: %s") % file.string() %
                                 ImporterMessage(run.err),
                             quenlo::FileAdvice(file, "model", "cannot be read (" + ImporterMessage(run.err) + ")"));
    // A child killed by RunCapturing has no exit status of its own, so these two flags, not
    // run.status, tell what happened.
    if (run.timedOut)
        Refuse(file, "is damaged or too large (its importer took longer than " +
                         std::to_string(int(ImporterSeconds)) + " s)");
    if (run.overflowed)
        Refuse(file, "is damaged or too large (its importer handed back more than " + SizeText(MaxImportedModelBytes) + ")");
    if (run.status == OutOfMemoryStatus)
        Refuse(file, "is damaged or too large (its importer needed more than the " + SizeText(ImporterMemoryBytes) +
                         " of memory it may take)");
    // The dynamic loader also ends a program with 127 when a shared library it needs cannot be
    // found.
    if (run.status == 127)
        QUENLO_THROW_ADVISED("The model importer " + importer.string() + " could not be started",
                             "Build the engine whole (cmake --build build) or install it again.");
    // What remains is an importer ended by a signal, such as a crash, or by another status, such
    // as the 1 it returns when its output cannot be written.
    Refuse(file, "is damaged (its importer failed on it)");
}

// The importer's side of ImportModelFile. The return value is meant as the exit status: 0 once the
// whole model is written, 1 when writing fails, or one of the two statuses for refused files and
// exhausted memory.
int RunModelImporter(const std::filesystem::path& file, int output)
{
    try {
        Assimp::Importer importer;
        importer.SetPropertyInteger(AI_CONFIG_PP_RVC_FLAGS, RemovedComponents);
        importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, RemovedPrimitives);
        const aiScene* scene = importer.ReadFile(file.string(), ImportFlags | aiProcess_ValidateDataStructure);
        if (!scene) {
            // The importer catches what its readers throw, running out of memory too, and says so.
            const std::string error = importer.GetErrorString();
            if (error.find("bad_alloc") != std::string::npos)
                return OutOfMemoryStatus;
            std::cerr << error << std::endl;
            return RefusedStatus;
        }
        // The scene belongs to the importer object, so it is converted while that is alive.
        // Encoding finishes before the first byte is written, so a model that fails conversion
        // leaves the output empty.
        const std::string encoded = EncodeModel(ModelOfScene(*scene));
        // A pipe may take only part of the data: if 65536 of 100000 bytes are accepted, the next
        // round offers the remaining 34464.
        for (size_t at = 0; at < encoded.size();) {
            const ssize_t n = write(output, encoded.data() + at, encoded.size() - at);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return 1;
            at += size_t(n);
        }
        return 0;
    } catch (const std::bad_alloc&) {
        // This handler must precede the one for std::exception, the base of bad_alloc, or running
        // out of memory would be reported as a refused file.
        return OutOfMemoryStatus;
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return RefusedStatus;
    }
}
