/*
 * Counts draw calls per thread and adds up the memory that the current context's GL objects take.
 * The draw wrappers bump one thread-local counter, then forward their arguments unchanged. The
 * memory walk tries object names in turn and passes textures and render buffers to helpers that
 * multiply dimensions by bits, while buffers report their size directly. It needs a current
 * context and direct state access.
 */
#include "gpu/GpuWork.h"

#include <algorithm>

namespace {

// Never reset, so the draw calls of one frame are the difference between two readings on the same
// thread.
thread_local std::uint64_t drawCalls = 0;

// Names are small integers handed out from 1; far more than a scene of this size ever holds.
constexpr GLuint NamesWalked = 1 << 16;

// Measures one mip level, a single face for a cube map; 0 means there is no such level, which ends
// the sum in TextureBytes. A 256 x 256 level with four 8-bit channels gives 65536 * 32 / 8 =
// 262144 bytes.
std::uint64_t LevelBytes(GLuint texture, GLint level)
{
    GLint width = 0, height = 0, depth = 0, compressed = 0;
    glGetTextureLevelParameteriv(texture, level, GL_TEXTURE_WIDTH, &width);
    if (width == 0)
        return 0;
    glGetTextureLevelParameteriv(texture, level, GL_TEXTURE_HEIGHT, &height);
    glGetTextureLevelParameteriv(texture, level, GL_TEXTURE_DEPTH, &depth);
    glGetTextureLevelParameteriv(texture, level, GL_TEXTURE_COMPRESSED, &compressed);
    if (compressed) {
        GLint bytes = 0;
        glGetTextureLevelParameteriv(texture, level, GL_TEXTURE_COMPRESSED_IMAGE_SIZE, &bytes);
        return std::uint64_t(bytes);
    }
    GLint bits = 0;
    for (GLenum channel : {GL_TEXTURE_RED_SIZE, GL_TEXTURE_GREEN_SIZE, GL_TEXTURE_BLUE_SIZE, GL_TEXTURE_ALPHA_SIZE,
                           GL_TEXTURE_DEPTH_SIZE, GL_TEXTURE_STENCIL_SIZE}) {
        GLint size = 0;
        glGetTextureLevelParameteriv(texture, level, channel, &size);
        bits += size;
    }
    return std::uint64_t(width) * std::uint64_t(height) * std::uint64_t(depth) * std::uint64_t(bits) / 8;
}

// Whether the texture is a cube map: bound by name alone to a spare unit, it shows on that unit's
// cube-map binding only if it is one (a 3.3 context cannot ask a texture its kind).
bool IsCubeMap(GLuint texture, GLuint unit)
{
    // The binding query reads only the active unit, so that is switched and put back; the spare
    // unit ends up empty. The name must not be 0, which would match an empty unit.
    glBindTextureUnit(unit, texture);
    GLint previous = 0, bound = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &previous);
    glActiveTexture(GL_TEXTURE0 + unit);
    glGetIntegerv(GL_TEXTURE_BINDING_CUBE_MAP, &bound);
    glActiveTexture(GLenum(previous));
    glBindTextureUnit(unit, 0);
    return GLuint(bound) == texture;
}

std::uint64_t TextureBytes(GLuint texture, GLuint spareUnit)
{
    std::uint64_t bytes = 0;
    // Sixteen levels cover a base edge of 32768 texels. A full 4 x 4 chain at 32 bits sums to 64 +
    // 16 + 4 = 84 bytes, or 504 for a cube map.
    for (GLint level = 0; level < 16; ++level) {
        const std::uint64_t levelBytes = LevelBytes(texture, level);
        if (levelBytes == 0)
            break;
        bytes += levelBytes;
    }
    return IsCubeMap(texture, spareUnit) ? 6 * bytes : bytes;
}

std::uint64_t RenderbufferBytes(GLuint renderbuffer)
{
    GLint width = 0, height = 0, samples = 0, bits = 0;
    glGetNamedRenderbufferParameteriv(renderbuffer, GL_RENDERBUFFER_WIDTH, &width);
    glGetNamedRenderbufferParameteriv(renderbuffer, GL_RENDERBUFFER_HEIGHT, &height);
    glGetNamedRenderbufferParameteriv(renderbuffer, GL_RENDERBUFFER_SAMPLES, &samples);
    for (GLenum channel : {GL_RENDERBUFFER_RED_SIZE, GL_RENDERBUFFER_GREEN_SIZE, GL_RENDERBUFFER_BLUE_SIZE,
                           GL_RENDERBUFFER_ALPHA_SIZE, GL_RENDERBUFFER_DEPTH_SIZE, GL_RENDERBUFFER_STENCIL_SIZE}) {
        GLint size = 0;
        glGetNamedRenderbufferParameteriv(renderbuffer, channel, &size);
        bits += size;
    }
    // GL reports 0 samples for a buffer without multisampling, which still stores one value per
    // pixel.
    return std::uint64_t(width) * std::uint64_t(height) * std::uint64_t(std::max(samples, 1)) * std::uint64_t(bits) / 8;
}

} // namespace

void DrawArrays(GLenum mode, GLint first, GLsizei count)
{
    ++drawCalls;
    glDrawArrays(mode, first, count);
}

void DrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices)
{
    ++drawCalls;
    glDrawElements(mode, count, type, indices);
}

void DrawTransformFeedback(GLenum mode, GLuint feedback)
{
    ++drawCalls;
    glDrawTransformFeedback(mode, feedback);
}

std::uint64_t DrawCallsSoFar() { return drawCalls; }

GpuMemory GpuMemoryInUse()
{
    GpuMemory memory;
    // Without the extension both sums stay 0 and known stays false, so check known before reading
    // them.
    if (!GLEW_ARB_direct_state_access)
        return memory;
    memory.known = true;
    GLint units = 0;
    glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &units);
    const GLuint spareUnit = GLuint(units - 1); // the engine binds its textures to the first few
    for (GLuint name = 1; name < NamesWalked; ++name) {
        if (glIsTexture(name))
            memory.images += TextureBytes(name, spareUnit);
        if (glIsRenderbuffer(name))
            memory.images += RenderbufferBytes(name);
        if (glIsBuffer(name)) {
            GLint64 size = 0;
            glGetNamedBufferParameteri64v(name, GL_BUFFER_SIZE, &size);
            memory.buffers += std::uint64_t(size);
        }
    }
    return memory;
}

std::string GLRendererName()
{
    const auto text = [](GLenum name) {
        // A std::string must not be built from null, so a failed query becomes "unknown".
        const GLubyte* value = glGetString(name);
        return value ? std::string(reinterpret_cast<const char*>(value)) : std::string("unknown");
    };
    return text(GL_RENDERER) + ", OpenGL " + text(GL_VERSION);
}
