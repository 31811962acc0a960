#pragma once
// What a pass is drawn with, as values: where it draws (its target), how fragments are tested,
// written and blended (its raster state), and what it draws from (the draw context every drawable
// receives). The renderer applies a raster state against a record of what is set, so that no call
// repeats what the driver already has.
#include "core/ViewVolume.h"
#include "gpu/Mesh.h"

#include <GL/glew.h>
#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include <algorithm>
#include <memory>

class Camera;
class Shader;

// A rectangle of whole texels, from its lower left corner; empty when a side is 0.
struct TexelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool empty() const { return width <= 0 || height <= 0; }
    bool operator==(const TexelRect&) const = default;
};

// The smallest rectangle holding both; an empty one adds nothing.
inline TexelRect Union(const TexelRect& a, const TexelRect& b)
{
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    const int x = std::min(a.x, b.x), y = std::min(a.y, b.y);
    return {x, y, std::max(a.x + a.width, b.x + b.width) - x, std::max(a.y + a.height, b.y + b.height) - y};
}

// Where a pass draws: a framebuffer (0, the window's), the part of it to draw to, and what is cleared
// there before the pass begins (GL_COLOR_BUFFER_BIT, GL_DEPTH_BUFFER_BIT or none).
struct PassTarget {
    GLuint framebuffer = 0;
    TexelRect viewport;
    GLbitfield clear = 0;
};

// How a blended fragment meets what is there: laid over it by its alpha; laid over it with its
// colour already multiplied by its alpha, so that one draw can both cover (alpha 1) and add light
// (alpha 0); or added to it.
enum class BlendFunction { Alpha, Premultiplied, Additive };

// How fragments are tested, written and blended.
struct RasterState {
    bool depthTest = false;
    bool depthWrite = true;
    GLenum depthFunc = GL_LESS;
    float depthNear = 0.0f; // the depth range
    float depthFar = 1.0f;
    // Depths beyond the near and far planes held at them instead of the fragments being clipped
    // (what casts a shadow from beyond a shadow map's depths still casts it).
    bool depthClamp = false;
    bool blend = false;
    BlendFunction blendFunction = BlendFunction::Alpha;
    bool cullBackFaces = false;
    bool wireframe = false;
    bool scissor = false;
    TexelRect scissorRect;
    bool polygonOffset = false; // of filled polygons
    float offsetFactor = 0.0f;
    float offsetUnits = 0.0f;
    // Into a multisampled target, a fragment covers as many samples as its alpha says, and then
    // counts as opaque (cut-outs with soft edges instead of an alpha test).
    bool alphaToCoverage = false;

    bool operator==(const RasterState&) const = default;
};

// How far, in pixels, a coarser level of a mesh may stray from the whole mesh where it is drawn.
constexpr float MeshDetailPixels = 0.5f;

// What a drawable draws from: the eye (its camera, view and projection), the program made current
// for it, and what it may leave out: whatever lies wholly outside `cullVolume`, of chunked meshes
// the chunks on the other side of `chunkSide` and all but `chunkPart` of each chunk's run, and the
// detail its distance from the eye does not need (`detailRanges`, see DetailRanges). No cull volume:
// everything is drawn, at full detail. The volumes and ranges are the pass's own, pointed to: a
// context lives no longer than the pass that made it.
struct DrawContext {
    std::shared_ptr<Camera> camera;
    glm::mat4 view{1.0f};
    glm::mat4 projection{1.0f};
    std::shared_ptr<Shader> program;
    const ViewVolume* cullVolume = nullptr;
    VolumeSide chunkSide;
    RunPart chunkPart = RunPart::Whole;
    const glm::vec4* detailRanges = nullptr;
    // Pixels a unit spans at distance 1 in the view, by which meshes with coarser levels take the
    // coarsest that differs by less than MeshDetailPixels; 0: every mesh at full detail.
    float detailFocal = 0.0f;

    // The same context drawing with another program.
    DrawContext with(std::shared_ptr<Shader> other) const
    {
        DrawContext copy = *this;
        copy.program = std::move(other);
        return copy;
    }
};
