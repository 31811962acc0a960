/*
 * Hands the driver's error messages to one process-wide sink by way of a static callback; enabling
 * and disabling act on the current context.
 */
#include "platform/GLDebug.h"

#include <GL/glew.h>

namespace {

GLErrorSink errorSink;

void GLAPIENTRY Report(GLenum source, GLenum type, GLuint, GLenum, GLsizei length, const GLchar* message,
                      const void*)
{
    // Compile failures come back through the shader's info log and are handled there.
    if (type != GL_DEBUG_TYPE_ERROR || source == GL_DEBUG_SOURCE_SHADER_COMPILER || !errorSink)
        return;
    // A negative length means the message is null-terminated.
    errorSink(length < 0 ? std::string(message) : std::string(message, size_t(length)));
}

} // namespace

bool EnableGLErrorReports(GLErrorSink sink)
{
    if (!GLEW_KHR_debug && !GLEW_VERSION_4_3)
        return false;
    errorSink = std::move(sink);
    glEnable(GL_DEBUG_OUTPUT);
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    glDebugMessageCallback(Report, nullptr);
    return true;
}

void DisableGLErrorReports()
{
    // Without an installed sink no GL call is made, so calling this after a refused enable changes
    // nothing.
    if (!errorSink)
        return;
    glDebugMessageCallback(nullptr, nullptr);
    glDisable(GL_DEBUG_OUTPUT);
    errorSink = nullptr;
}
