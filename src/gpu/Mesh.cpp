/*
 * Puts mesh geometry into GL buffers and records, per program, how its attributes read them. The
 * first Mesh::bind passes the upload flag to setupAttributes; later programs get a vertex array of
 * their own over the same buffers. Colored and textured meshes let IndexedMesh bind the indices,
 * then bind their vertices and point the attributes at them. Each class deletes the buffer it
 * holds and the base deletes the vertex arrays, so the context must be current when a mesh dies.
 */
#include "gpu/Mesh.h"
#include "gpu/GpuWork.h"

#include <iostream>

namespace {

template <class Vertex>
std::shared_ptr<BoundingBox> BoundsOf(const SharedArray<Vertex>& vertices, unsigned count)
{
    auto box = std::make_shared<BoundingBox>();
    for (unsigned i = 0; i < count; ++i)
        box->include(vertices[i].position);
    return box;
}

void DeleteBuffer(GLuint& buffer)
{
    if (buffer)
        glDeleteBuffers(1, &buffer);
    buffer = 0;
}

} // namespace

Mesh::~Mesh()
{
    for (GLuint vertexArray : vertexArrays)
        if (vertexArray)
            glDeleteVertexArrays(1, &vertexArray);
}

void Mesh::bind(const Shader& program)
{
    // The slot belongs to the program's id, so no two programs may share an id while the mesh
    // lives; 0 marks a program this mesh has not met yet.
    GLuint& vertexArray = vertexArrays[program.id];
    if (vertexArray) {
        glBindVertexArray(vertexArray);
        return;
    }
    glGenVertexArrays(1, &vertexArray);
    // Bound before setupAttributes because the index buffer binding and the attribute pointers are
    // stored in the current vertex array.
    glBindVertexArray(vertexArray);
    setupAttributes(program, needsUpload);
    // From here on the buffers are reused as they are, so later changes to the CPU arrays do not
    // reach the GPU.
    needsUpload = false;
}

void Mesh::BindBuffer(GLenum target, GLuint& buffer, bool upload, const void* data, size_t bytes)
{
    if (upload)
        glGenBuffers(1, &buffer);
    glBindBuffer(target, buffer);
    if (upload)
        glBufferData(target, GLsizeiptr(bytes), data, GL_STATIC_DRAW);
}

void PointAttribute(const Shader& program, const char* name, int components, int stride, int offset)
{
    const GLint location = glGetAttribLocation(program.program, name);
    if (location < 0)
        return;
    glEnableVertexAttribArray(GLuint(location));
    // GL remembers the array buffer bound at this moment, so the vertex buffer must be bound
    // first. The offset is in bytes, passed as a pointer.
    glVertexAttribPointer(GLuint(location), components, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(intptr_t(offset)));
}

TwoDSimpleMesh::TwoDSimpleMesh(SharedArray<Struct2DVertex> quadVertices)
    : Mesh(GL_TRIANGLE_STRIP), vertices(std::move(quadVertices))
{
}

TwoDSimpleMesh::~TwoDSimpleMesh() { DeleteBuffer(vertexBuffer); }

void TwoDSimpleMesh::setupAttributes(const Shader& program, bool uploadBuffers)
{
    BindBuffer(GL_ARRAY_BUFFER, vertexBuffer, uploadBuffers, vertices.get(), vertexCount * sizeof(Struct2DVertex));
    PointAttribute(program, "in_2DPosition", 2, sizeof(Struct2DVertex), 0);
}

ThreeDSimpleMesh::ThreeDSimpleMesh(SharedArray<Struct3DVertex> pointVertex)
    : Mesh(GL_POINTS), vertices(std::move(pointVertex))
{
}

ThreeDSimpleMesh::~ThreeDSimpleMesh() { DeleteBuffer(vertexBuffer); }

void ThreeDSimpleMesh::draw() { DrawArrays(primitiveMode, 0, GLsizei(vertexCount)); }

void ThreeDSimpleMesh::setupAttributes(const Shader& program, bool uploadBuffers)
{
    BindBuffer(GL_ARRAY_BUFFER, vertexBuffer, uploadBuffers, vertices.get(), vertexCount * sizeof(Struct3DVertex));
    PointAttribute(program, "in_Vertex", 3, sizeof(Struct3DVertex), 0);
}

IndexedMesh::IndexedMesh(GLenum mode, unsigned faces, unsigned indexTotal, SharedArray<uint32_t> indexData)
    : Mesh(mode), faceCount(faces), indexCount(indexTotal), indices(std::move(indexData))
{
}

IndexedMesh::~IndexedMesh()
{
    std::cout << "IndexedMesh delete" << std::endl;
    DeleteBuffer(indexBuffer);
}

void IndexedMesh::setupAttributes(const Shader&, bool uploadBuffers)
{
    // The coarser indices follow the main ones in the same buffer, so the longer array and
    // coarserIndexCount must be in place before the first bind. With 600 main and 150 coarser
    // indices, 750 * 4 = 3000 bytes are uploaded.
    BindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer, uploadBuffers, indices.get(),
               size_t(indexCount + coarserIndexCount) * sizeof(uint32_t));
}

ColoredMesh::ColoredMesh(unsigned vertexTotal, unsigned faces, unsigned indexTotal, GLenum mode,
                         SharedArray<uint32_t> indexData, SharedArray<StructCol3DVertex> vertexData)
    : IndexedMesh(mode, faces, indexTotal, std::move(indexData)), vertexCount(vertexTotal),
      vertices(std::move(vertexData))
{
    bounds = BoundsOf(vertices, vertexCount);
}

ColoredMesh::~ColoredMesh() { DeleteBuffer(vertexBuffer); }

void ColoredMesh::setupAttributes(const Shader& program, bool uploadBuffers)
{
    IndexedMesh::setupAttributes(program, uploadBuffers);
    BindBuffer(GL_ARRAY_BUFFER, vertexBuffer, uploadBuffers, vertices.get(),
               vertexCount * sizeof(StructCol3DVertex));
    PointAttribute(program, "in_Vertex", 3, sizeof(StructCol3DVertex), 0);
    PointAttribute(program, "in_Color", 3, sizeof(StructCol3DVertex), 12);
}

TexturedMesh::TexturedMesh(unsigned vertexTotal, unsigned faces, unsigned indexTotal, GLenum mode,
                           SharedArray<uint32_t> indexData, SharedArray<StructNormalTex3DVertex> vertexData)
    : IndexedMesh(mode, faces, indexTotal, std::move(indexData)), vertexCount(vertexTotal),
      vertices(std::move(vertexData))
{
    // Reads the member, since vertexData has been moved from by now. vertexCount must not exceed
    // the array's length, which a SharedArray cannot report.
    bounds = BoundsOf(vertices, vertexCount);
}

TexturedMesh::~TexturedMesh() { DeleteBuffer(vertexBuffer); }

void TexturedMesh::setupAttributes(const Shader& program, bool uploadBuffers)
{
    IndexedMesh::setupAttributes(program, uploadBuffers);
    BindBuffer(GL_ARRAY_BUFFER, vertexBuffer, uploadBuffers, vertices.get(),
               vertexCount * sizeof(StructNormalTex3DVertex));
    // The byte offsets follow StructNormalTex3DVertex: three floats of position put the normal at
    // 12, and three more put the texture coordinates at 24.
    PointAttribute(program, "in_Vertex", 3, sizeof(StructNormalTex3DVertex), 0);
    PointAttribute(program, "in_Normal", 3, sizeof(StructNormalTex3DVertex), 12);
    PointAttribute(program, "in_TexCoord", 2, sizeof(StructNormalTex3DVertex), 24);
}

// Splits a run without touching the indices. A run {300, 90, 30} gives {300, 30, 30} for Lead,
// which is then all lead, and {330, 60, 0} for Rest. leadCount must not exceed indexCount, or the
// unsigned subtraction wraps.
MeshChunk::Run PartOf(const MeshChunk::Run& run, RunPart part)
{
    switch (part) {
    case RunPart::Lead:
        return {run.firstIndex, run.leadCount, run.leadCount};
    case RunPart::Rest:
        return {run.firstIndex + run.leadCount, run.indexCount - run.leadCount, 0};
    case RunPart::Whole:
        break;
    }
    return run;
}
