// The profiler's work counters and spans, on draws whose work is known exactly.
#include "gl/GLFixture.h"
#include "gpu/GpuWork.h"
#include "render/FrameProfiler.h"

namespace {

// Draws one triangle that covers the whole window: one primitive and one sample per pixel.
class FrameProfilerTest : public GLTest {
protected:
    // The base class goes first, because the GL calls after it need its context.
    void SetUp() override
    {
        GLTest::SetUp();
        // The corners come from the vertex number, so no vertex buffer is needed. Numbers 0, 1 and
        // 2 give p = (0,0), (2,0) and (0,2), which become (-1,-1), (3,-1) and (-1,3): a triangle
        // that contains the whole clip square, without an inner edge.
        const char* vertex = "#version 330 core\n"
                             "void main() { vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);"
                             " gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0); }\n";
        const char* fragment = "#version 330 core\nout vec4 colour; void main() { colour = vec4(1.0); }\n";
        program = glCreateProgram();
        for (const auto& [kind, source] : {std::pair{GL_VERTEX_SHADER, vertex}, std::pair{GL_FRAGMENT_SHADER, fragment}}) {
            const GLuint shader = glCreateShader(kind);
            glShaderSource(shader, 1, &source, nullptr);
            glCompileShader(shader);
            glAttachShader(program, shader);
            // Only marks the shader for deletion; it lives on while attached and goes away with
            // the program.
            glDeleteShader(shader);
        }
        glLinkProgram(program);
        // A core profile needs a bound vertex array to draw, even one without attributes.
        glGenVertexArrays(1, &vertexArray);
        glBindVertexArray(vertexArray);
        glUseProgram(program);
        glViewport(0, 0, window->width, window->height);
    }
    void TearDown() override
    {
        // The objects are deleted before the base class is torn down, while the context can still
        // be used.
        glDeleteVertexArrays(1, &vertexArray);
        glDeleteProgram(program);
        GLTest::TearDown();
    }
    void cover(int times)
    {
        for (int i = 0; i < times; ++i)
            DrawArrays(GL_TRIANGLES, 0, 3);
    }
    // Widened before multiplying, so the product is computed in 64 bits.
    std::uint64_t pixels() const { return std::uint64_t(window->width) * std::uint64_t(window->height); }

    GLuint program = 0, vertexArray = 0;
};

} // namespace

TEST_F(FrameProfilerTest, ASectionCountsItsOwnWorkAndItsChildTheRest)
{
    // The values are positions in the name list below and later index work, cpu and gpu, so both
    // orders must match.
    enum { Outer, Inner };
    FrameProfiler profiler({"outer", "inner"});
    constexpr int Frames = 5; // more than are in flight, so the queries are read and reused
    for (int frame = 0; frame < Frames; ++frame) {
        profiler.beginFrame(0.5 * frame);
        cover(1); // outside every section
        profiler.begin(Outer);
        cover(2);
        // Opened while Outer is still running, so these three draws belong to Inner alone. Outer
        // keeps 2 + 1 = 3, and the frame's total is 1 + 2 + 3 + 1 = 7.
        profiler.begin(Inner);
        cover(3);
        profiler.end(Inner);
        cover(1);
        profiler.end(Outer);
        profiler.endFrame();
    }
    // The last frames may still be in flight here; the checks below need all five in the list.
    profiler.finish();

    ASSERT_EQ(profiler.frames.size(), size_t(Frames));
    for (int f = 0; f < Frames; ++f) {
        SCOPED_TRACE(f);
        const FrameProfiler::Frame& frame = profiler.frames[size_t(f)];
        EXPECT_EQ(frame.clock, 0.5 * f);
        const struct {
            const FrameProfiler::Work& work;
            std::uint64_t draws;
        } expected[] = {{frame.work[Outer], 3}, {frame.work[Inner], 3}, {frame.total, 7}};
        for (const auto& e : expected) {
            EXPECT_EQ(e.work.drawCalls, e.draws);
            EXPECT_EQ(e.work.primitives, e.draws);
            EXPECT_EQ(e.work.samples, e.draws * pixels());
        }

        // The spans nest on both clocks, inside the frame; a section's own time leaves its child out.
        ASSERT_EQ(frame.spans.size(), 2u);
        // Spans are listed in the order they began: outer comes first although inner ends before
        // it.
        const FrameProfiler::Span &outer = frame.spans[0], &inner = frame.spans[1];
        EXPECT_EQ(outer.depth, 0);
        EXPECT_EQ(inner.depth, 1);
        EXPECT_LE(frame.cpuBegin, outer.cpuBegin);
        EXPECT_LE(outer.cpuBegin, inner.cpuBegin);
        EXPECT_LE(inner.cpuEnd, outer.cpuEnd);
        EXPECT_LE(outer.cpuEnd, frame.cpuEnd);
        EXPECT_LE(frame.gpuBegin, outer.gpuBegin);
        EXPECT_LE(outer.gpuBegin, inner.gpuBegin);
        EXPECT_LE(inner.gpuEnd, outer.gpuEnd);
        EXPECT_LE(outer.gpuEnd, frame.gpuEnd);
        // An outer span of 5 around an inner one of 2 leaves Outer 3 of its own. The tolerance
        // allows for rounding in the subtraction.
        EXPECT_NEAR(frame.gpu[Outer], (outer.gpuEnd - outer.gpuBegin) - (inner.gpuEnd - inner.gpuBegin), 1e-6);
        EXPECT_NEAR(frame.gpu[Inner], inner.gpuEnd - inner.gpuBegin, 1e-6);
        // The same rule written as a sum: the two own times together fill the outer span.
        EXPECT_NEAR(frame.cpu[Outer] + frame.cpu[Inner], outer.cpuEnd - outer.cpuBegin, 1e-6);
    }
    // The frames follow each other on both clocks.
    for (size_t f = 1; f < profiler.frames.size(); ++f) {
        // Equal times are accepted, as two neighbouring readings may coincide on a coarse clock.
        EXPECT_LE(profiler.frames[f - 1].cpuEnd, profiler.frames[f].cpuBegin);
        EXPECT_LE(profiler.frames[f - 1].gpuEnd, profiler.frames[f].gpuBegin);
    }
}

TEST_F(FrameProfilerTest, TheMemoryInUseGrowsByWhatIsAllocated)
{
    // Only differences are compared later, so whatever the fixture has already allocated does not
    // matter.
    const GpuMemory before = GpuMemoryInUse();
    ASSERT_TRUE(before.known) << "the driver offers no direct state access";
    GLuint texture = 0, buffer = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // A second mipmap level, to show that levels beyond the base are counted. The null pointer
    // reserves storage without uploading anything.
    glTexImage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 32, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    GLuint cube = 0;
    glGenTextures(1, &cube);
    glBindTexture(GL_TEXTURE_CUBE_MAP, cube);
    for (int face = 0; face < 6; ++face)
        glTexImage2D(GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), 0, GL_RGBA8, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, 1000, nullptr, GL_STATIC_DRAW);
    const GpuMemory after = GpuMemoryInUse();
    // 2048 + 512 + 1536 = 4096 texels at four bytes each, 16384 bytes in all. The objects are
    // deleted only after this measurement.
    EXPECT_EQ(after.images - before.images, (64 * 32 + 32 * 16 + 6 * 16 * 16) * 4u);
    EXPECT_EQ(after.buffers - before.buffers, 1000u);
    glDeleteTextures(1, &texture);
    glDeleteTextures(1, &cube);
    glDeleteBuffers(1, &buffer);
}
