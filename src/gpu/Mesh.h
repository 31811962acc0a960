#pragma once
// Geometry in GPU buffers plus the CPU copy it was built from. A mesh keeps one vertex array per
// program (indexed by the program's registry id); the buffers are created and filled once, on the
// first bind, and every further program only records its attribute locations.
#include "core/BoundingBox.h"
#include "gpu/QuenloShader.h"

#include <GL/glew.h>

#include <array>
#include <vector>
#include <memory>

struct Struct2DVertex {
    float x, y;
};
struct Struct3DVertex {
    float x, y, z;
};
struct StructCol3DVertex {
    glm::vec3 position;
    glm::vec3 color;
};
struct StructNormalTex3DVertex {
    glm::vec3 position;
    glm::vec3 normal;
    glm::vec2 texCoord;
};
static_assert(sizeof(Struct2DVertex) == 8 && sizeof(Struct3DVertex) == 12);
static_assert(sizeof(StructCol3DVertex) == 24 && sizeof(StructNormalTex3DVertex) == 32);

template <class T>
using SharedArray = std::shared_ptr<T[]>;

// Enables the program's float attribute `name` and points it at the bound array buffer. A program
// without the attribute is skipped: enabling location −1 is an error.
void PointAttribute(const Shader& program, const char* name, int components, int stride, int offset);

class Mesh {
public:
    explicit Mesh(GLenum mode) : primitiveMode(mode) {}
    virtual ~Mesh();
    Mesh(const Mesh&) = delete;
    Mesh& operator=(const Mesh&) = delete;

    // Issues the mesh's own draw call; only the one-point mesh has one.
    virtual void draw() {}
    // With the mesh's vertex array bound: binds the buffers (creating and filling them when
    // `uploadBuffers`) and points the program's attributes at them.
    virtual void setupAttributes(const Shader& program, bool uploadBuffers) = 0;

    // Makes the vertex array for `program` current, creating it on first use.
    void bind(const Shader& program);

    GLenum primitiveMode;
    std::array<GLuint, QUENLO_MAX_SHADERS> vertexArrays{};
    std::shared_ptr<BoundingBox> bounds; // where the mesh is drawn: its vertices, unless a program moves them
    bool needsUpload = true;

protected:
    // Binds `buffer` to `target`, generating and filling it first when `upload` is set.
    static void BindBuffer(GLenum target, GLuint& buffer, bool upload, const void* data, size_t bytes);
};

// A screen-space quad of four vertices, drawn as a triangle strip.
class TwoDSimpleMesh : public Mesh {
public:
    explicit TwoDSimpleMesh(SharedArray<Struct2DVertex> quadVertices);
    ~TwoDSimpleMesh() override;
    void setupAttributes(const Shader& program, bool uploadBuffers) override;

    unsigned vertexCount = 4;
    GLuint vertexBuffer = 0;
    SharedArray<Struct2DVertex> vertices;
};

// A single point that draws itself.
class ThreeDSimpleMesh : public Mesh {
public:
    explicit ThreeDSimpleMesh(SharedArray<Struct3DVertex> pointVertex);
    ~ThreeDSimpleMesh() override;
    void draw() override;
    void setupAttributes(const Shader& program, bool uploadBuffers) override;

    unsigned vertexCount = 1;
    GLuint vertexBuffer = 0;
    SharedArray<Struct3DVertex> vertices;
};

// A run of a mesh's indices with the box its primitives stay in (in the mesh's own space, as the
// program places them): the unit in which a drawable keeps or drops what cannot show.
// A run's first `leadCount` indices may be primitives that its mesh marks as simpler to shade (the
// ground's flat sand, the sea too deep for foam), which a cheaper program can draw apart from the rest.
struct MeshChunk {
    struct Run {
        uint32_t firstIndex = 0;
        uint32_t indexCount = 0;
        uint32_t leadCount = 0;
    };
    uint32_t firstIndex = 0;
    uint32_t indexCount = 0;
    BoundingBox bounds;
    uint32_t leadCount = 0;
    // The same piece from ever coarser grids (each with half the cells a side), for drawing it from
    // afar; empty where there are none.
    std::vector<Run> coarser;
};

// Which indices of a run to draw: all, its lead or the rest.
enum class RunPart { Whole, Lead, Rest };
MeshChunk::Run PartOf(const MeshChunk::Run& run, RunPart part);

class IndexedMesh : public Mesh {
public:
    IndexedMesh(GLenum mode, unsigned faces, unsigned indexTotal, SharedArray<uint32_t> indexData);
    ~IndexedMesh() override;
    void setupAttributes(const Shader& program, bool uploadBuffers) override;

    unsigned faceCount;
    unsigned indexCount;
    SharedArray<uint32_t> indices;
    GLuint indexBuffer = 0;
    // Consecutive runs covering the first indexCount indices in order, or none: then the mesh is one
    // piece.
    std::vector<MeshChunk> chunks;
    // Indices stored after those, which only the coarser levels draw (the chunks' or the mesh's).
    unsigned coarserIndexCount = 0;
    // Opaque chunks that never overlap at one depth may be drawn in any order: nearest first, so
    // that what they hide is rejected before it is shaded.
    bool chunksNearestFirst = false;
    // Coarser versions of the whole mesh, coarsest last, in the indices after indexCount (see
    // gpu/MeshDetail.h), each with how far its surface strays from the mesh's, in mesh units.
    struct DetailLevel {
        uint32_t firstIndex = 0;
        uint32_t indexCount = 0;
        float error = 0.0f;
    };
    std::vector<DetailLevel> detailLevels;
};

class ColoredMesh : public IndexedMesh {
public:
    ColoredMesh(unsigned vertexTotal, unsigned faces, unsigned indexTotal, GLenum mode, SharedArray<uint32_t> indexData,
                SharedArray<StructCol3DVertex> vertexData);
    ~ColoredMesh() override;
    void setupAttributes(const Shader& program, bool uploadBuffers) override;

    unsigned vertexCount;
    GLuint vertexBuffer = 0;
    SharedArray<StructCol3DVertex> vertices;
};

class TexturedMesh : public IndexedMesh {
public:
    TexturedMesh(unsigned vertexTotal, unsigned faces, unsigned indexTotal, GLenum mode,
                 SharedArray<uint32_t> indexData, SharedArray<StructNormalTex3DVertex> vertexData);
    ~TexturedMesh() override;
    void setupAttributes(const Shader& program, bool uploadBuffers) override;

    unsigned vertexCount;
    SharedArray<StructNormalTex3DVertex> vertices;
    GLuint vertexBuffer = 0;
};
