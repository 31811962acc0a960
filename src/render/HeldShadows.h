#pragma once
// Shadow maps kept while the sun stands still. The map of what stands still covers a window of a
// fixed grid in the light's space: a view is given the window of the cell its shadows centre on,
// so a map drawn once serves every view until they leave that cell, and a view always gets the same
// map, whatever was drawn before it (a recording in pieces draws the frames a whole one does). What
// moves is drawn over it every frame, and the texels beneath it put back before the next.
#include "core/BoundingBox.h"
#include "render/RenderState.h"

#include <glm/glm.hpp>

#include <optional>

// The part of the light's space a shadow map covers: its view and projection (world to clip
// space), and its texel rectangle on the light's texel grid.
struct ShadowWindow {
    glm::mat4 view{1.0f};
    glm::mat4 projection{1.0f};
    glm::ivec2 firstTexel{0};
    int texels = 0; // a side

    bool operator==(const ShadowWindow& other) const
    {
        return firstTexel == other.firstTexel && texels == other.texels;
    }
};

class ShadowWindowGrid {
public:
    // For a light travelling along `direction` over `world` (what casts and receives, whose depths
    // along the light the maps resolve), with texels of `texel` world units and maps of `mapTexels`
    // a side for views whose shadows lie within `viewRadius` of their centre.
    ShadowWindowGrid(const glm::vec3& direction, const BoundingBox& world, float texel, int mapTexels,
                     float viewRadius);

    // False when the map is too small for a view's shadows to move within a cell.
    bool usable() const { return cellSize > 0.0f; }
    const glm::vec3& direction() const { return lightDirection; }
    float viewRadius() const { return radius; }
    // The window of the cell that the view's shadows centre on (a world point).
    ShadowWindow windowFor(const glm::vec3& centre) const;
    // The smallest square window on the same grid that holds `box` with the filter's reach around
    // it, or none when that is more than `mostTexels` a side.
    std::optional<ShadowWindow> windowAround(const BoundingBox& box, int mostTexels) const;
    // The texels of `part` within `window`, those outside left out.
    static TexelRect TexelsWithin(const ShadowWindow& window, const ShadowWindow& part);

    // Texels beyond a receiver's point that the ground's filter may read, with one to spare.
    static constexpr int FilterReach = 4;

private:
    ShadowWindow window(const glm::ivec2& firstTexel, int texels) const;

    glm::vec3 lightDirection;
    glm::mat4 view{1.0f};
    float texel;
    int mapTexels;
    float radius;
    float cellSize = 0.0f;
    float nearZ = 0.0f, farZ = 0.0f; // of the world, in the light's view space
};

// The orthographic projection of the box `low`…`high` of a light view's space onto clip space (its
// depths run from high.z, nearest the light, to low.z).
glm::mat4 LightBoxProjection(const glm::vec3& low, const glm::vec3& high);

// The light view along `direction` from `eye`, with a vertical up where one exists.
glm::mat4 LightView(const glm::vec3& direction, const glm::vec3& eye);
