#pragma once
// What the GL context has been asked to do and holds: draw calls issued on this thread's context,
// and the memory of the textures, render buffers and buffers it owns.
#include <GL/glew.h>

#include <cstdint>
#include <string>

// Every draw call of the engine goes through one of these, so that a profiler can count them.
void DrawArrays(GLenum mode, GLint first, GLsizei count);
void DrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices);
void DrawTransformFeedback(GLenum mode, GLuint feedback);

// Draw calls issued so far on the calling thread (a GL context is current on one thread).
std::uint64_t DrawCallsSoFar();

struct GpuMemory {
    bool known = false; // the context can be asked (direct state access)
    std::uint64_t images = 0; // textures and render buffers, every level and face
    std::uint64_t buffers = 0;
};
// Walks the object names the context has handed out and adds up their sizes; a few milliseconds,
// meant for the end of a run.
GpuMemory GpuMemoryInUse();

// The driver's names of the renderer and the GL version, as one line.
std::string GLRendererName();
