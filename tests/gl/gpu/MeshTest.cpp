/*
 * Checks that a mesh keeps its data on the CPU side until first bound, then uploads it once and
 * builds a separate vertex array for each shader program that binds it. The fixture writes two
 * programs with different attribute needs, loads them after the GL set-up, and offers a triangle
 * whose numbers make buffer sizes and bounds easy to verify. Vertex arrays are looked up by the
 * shader's id, not by its GL program name. The remaining tests cover bounds, the release of GL
 * objects and the drawing of a single point.
 */
#include "gl/GLFixture.h"
#include "gpu/Mesh.h"
#include "gl/TempFolder.h"

namespace {

// Two programs: one reads positions only, the other every attribute of a textured mesh.
class MeshTest : public GLTest {
protected:
    void SetUp() override
    {
        folder.write("shaders/positions.vs", "#version 330 core\nin vec3 in_Vertex;\n"
                                             "void main() { gl_Position = vec4(in_Vertex, 1.0); }\n");
        folder.write("shaders/positions.fs", "#version 330 core\nout vec4 frag_Color;\n"
                                             "void main() { frag_Color = vec4(1.0); }\n");
        folder.write("shaders/lit.vs", "#version 330 core\nin vec3 in_Vertex;\nin vec3 in_Normal;\nin vec2 in_TexCoord;\n"
                                       "out vec3 n;\nout vec2 t;\n"
                                       "void main() { n = in_Normal; t = in_TexCoord; gl_Position = vec4(in_Vertex, 1.0); }\n");
        // Both inputs feed the output colour, so the linker keeps the normal and texture
        // coordinate attributes. An unused attribute may be dropped, and its location would then
        // be -1.
        folder.write("shaders/lit.fs", "#version 330 core\nin vec3 n;\nin vec2 t;\nout vec4 frag_Color;\n"
                                       "void main() { frag_Color = vec4(n + vec3(t, 0.0), 1.0); }\n");
        // Compiling needs a current GL context, so the programs are loaded after the base set-up.
        GLTest::SetUp();
        positions = Shader::LoadFromFile("positions", false);
        lit = Shader::LoadFromFile("lit", false);
    }
    std::filesystem::path resourceFolder() const override { return folder.path; }

    static std::shared_ptr<TexturedMesh> Triangle()
    {
        SharedArray<StructNormalTex3DVertex> vertices(new StructNormalTex3DVertex[3]{
            {{1, 2, 3}, {0, 0, 1}, {0, 0}}, {{-1, 5, 0}, {0, 0, 1}, {1, 0}}, {{0, 0, 10}, {0, 0, 1}, {0, 1}}});
        return std::make_shared<TexturedMesh>(3, 1, 3, GL_TRIANGLES, SharedArray<uint32_t>(new uint32_t[3]{0, 1, 2}),
                                              vertices);
    }

    // Reads the state of the vertex array bound at the moment, so the answer depends on the latest
    // bind.
    static bool AttributeEnabled(GLint location)
    {
        GLint enabled = 0;
        glGetVertexAttribiv(GLuint(location), GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
        return enabled != 0;
    }

    TempFolder folder{"quenlo-mesh"};
    std::shared_ptr<Shader> positions, lit;
};

} // namespace

TEST_F(MeshTest, FirstBindUploadsOnceAndEveryProgramGetsItsOwnVertexArray)
{
    auto mesh = Triangle();
    EXPECT_TRUE(mesh->needsUpload);
    mesh->bind(*lit);
    EXPECT_FALSE(mesh->needsUpload);
    const GLuint vertexBuffer = mesh->vertexBuffer, indexBuffer = mesh->indexBuffer;
    EXPECT_NE(vertexBuffer, 0u);
    EXPECT_NE(indexBuffer, 0u);
    EXPECT_NE(mesh->vertexArrays[lit->id], 0u);
    // Reads 0 because this program has not bound the mesh yet; vertex arrays are made on demand.
    EXPECT_EQ(mesh->vertexArrays[positions->id], 0u);
    GLint bytes = 0;
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &bytes);
    // A vertex is 3 position, 3 normal and 2 texture floats: 8 * 4 = 32 bytes, 96 for the
    // triangle.
    EXPECT_EQ(bytes, 3 * 32);

    mesh->bind(*positions);
    const GLuint positionsArray = mesh->vertexArrays[positions->id];
    EXPECT_NE(positionsArray, 0u);
    EXPECT_NE(positionsArray, mesh->vertexArrays[lit->id]);
    EXPECT_EQ(mesh->vertexBuffer, vertexBuffer); // same buffers, nothing uploaded again
    EXPECT_EQ(mesh->indexBuffer, indexBuffer);
    // The index buffer binding belongs to the vertex array. A new array starts with none, so bind
    // must attach the existing buffer again even though nothing is uploaded.
    GLint boundIndices = 0;
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &boundIndices);
    EXPECT_EQ(GLuint(boundIndices), indexBuffer);
    // Only the position attribute exists in this program, so only it is set up.
    EXPECT_TRUE(AttributeEnabled(glGetAttribLocation(positions->program, "in_Vertex")));
    GLint enabledCount = 0;
    for (GLuint i = 0; i < 8; ++i)
        enabledCount += AttributeEnabled(GLint(i));
    EXPECT_EQ(enabledCount, 1);

    // Going back to the first program must select its existing array, not build another.
    mesh->bind(*lit);
    EXPECT_EQ(mesh->vertexArrays[positions->id], positionsArray);
    GLint current = 0;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &current);
    EXPECT_EQ(GLuint(current), mesh->vertexArrays[lit->id]);
    for (const char* name : {"in_Vertex", "in_Normal", "in_TexCoord"})
        EXPECT_TRUE(AttributeEnabled(glGetAttribLocation(lit->program, name))) << name;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(MeshTest, BoundsCoverTheVertices)
{
    auto mesh = Triangle();
    // The extremes come from different vertices: x and y reach -1 and 5 in the second, z reaches
    // 10 in the third, and x reaches 1 in the first.
    EXPECT_EQ(mesh->bounds->min, glm::vec3(-1, 0, 0));
    EXPECT_EQ(mesh->bounds->max, glm::vec3(1, 5, 10));

    // A lone vertex away from the origin shows that the bounds start from the data: starting from
    // zero would give a minimum of 0, not 2.
    SharedArray<StructCol3DVertex> one(new StructCol3DVertex[1]{{{2, 2, 2}, {1, 1, 1}}});
    ColoredMesh point(1, 1, 1, GL_POINTS, SharedArray<uint32_t>(new uint32_t[1]{0}), one);
    EXPECT_EQ(point.bounds->min, glm::vec3(2, 2, 2));
    EXPECT_EQ(point.bounds->max, glm::vec3(2, 2, 2));
}

TEST_F(MeshTest, IndexedMeshReportsItsDeletionAndFreesItsObjects)
{
    auto bound = Triangle();
    bound->bind(*lit);
    // The names are copied now because the mesh that holds them is destroyed before they are
    // checked.
    const GLuint buffer = bound->vertexBuffer, vertexArray = bound->vertexArrays[lit->id];
    testing::internal::CaptureStdout();
    bound.reset();
    Triangle().reset(); // never bound: no GL objects to delete
    // Both meshes print the line, including the one that was never bound.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "IndexedMesh delete\nIndexedMesh delete\n");
    EXPECT_FALSE(glIsBuffer(buffer));
    EXPECT_FALSE(glIsVertexArray(vertexArray));
}

TEST_F(MeshTest, OnePointMeshDrawsItself)
{
    ThreeDSimpleMesh point(SharedArray<Struct3DVertex>(new Struct3DVertex[1]{{0.0f, 0.0f, 0.0f}}));
    EXPECT_EQ(point.primitiveMode, GLenum(GL_POINTS));
    point.bind(*positions);
    positions->Use();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // The vertex sits at the clip-space origin, which is pixel (400, 300). A 4-pixel point reaches
    // about 2 pixels to either side, so the pixel 20 to the right must keep the clear colour.
    glPointSize(4.0f);
    point.draw();
    unsigned char pixel[4] = {};
    glReadPixels(400, 300, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[0], 255); // the point was drawn at the centre
    glReadPixels(420, 300, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[0], 0);
}
