/*
 * Places shadow maps on one texel grid fixed in the light's space. The constructor anchors the
 * light view at the world origin, derives the cell size and takes the depth range from the world's
 * corners. windowFor then picks a full-size window for a view and windowAround a smaller one for a
 * box, both built by window, so their texels coincide. TexelsWithin relies on that shared grid.
 */
#include "render/HeldShadows.h"

#include "core/Math.h"

#include <algorithm>
#include <cmath>

glm::mat4 LightView(const glm::vec3& direction, const glm::vec3& eye)
{
    // Looking straight up or down leaves no side vector with a vertical up; any horizontal up
    // serves there, and keeps the shadow map finite.
    const glm::vec3 forward = glm::normalize(direction);
    const glm::vec3 up = std::fabs(forward.y) > 0.9999f ? glm::vec3(0.0f, 0.0f, 1.0f) : glm::vec3(0.0f, 1.0f, 0.0f);
    const glm::vec3 side = glm::normalize(glm::cross(forward, up));
    const glm::vec3 trueUp = glm::cross(side, forward);
    glm::mat4 view(1.0f);
    // glm indexes the column first, so side, trueUp and minus forward become the rows of the
    // rotation: the light looks down its own negative z.
    for (int c = 0; c < 3; ++c) {
        view[c][0] = side[c];
        view[c][1] = trueUp[c];
        view[c][2] = -forward[c];
    }
    view[3] = glm::vec4(-glm::dot(side, eye), -glm::dot(trueUp, eye), glm::dot(forward, eye), 1.0f);
    return view;
}

glm::mat4 LightBoxProjection(const glm::vec3& low, const glm::vec3& high)
{
    glm::mat4 projection(1.0f);
    projection[0][0] = 2.0f / (high.x - low.x);
    projection[1][1] = 2.0f / (high.y - low.y);
    // Depth is flipped: high.z lands on −1 and low.z on 1. The box needs some extent on each axis,
    // or these divisions are by zero.
    projection[2][2] = -2.0f / (high.z - low.z);
    projection[3] = glm::vec4(-(high.x + low.x) / (high.x - low.x), -(high.y + low.y) / (high.y - low.y),
                              (high.z + low.z) / (high.z - low.z), 1.0f);
    return projection;
}

// For example 2048 texels of 0.1 and a radius of 80 leave cells of 204.8 − 160 − 1 = 43.8 units.
ShadowWindowGrid::ShadowWindowGrid(const glm::vec3& direction, const BoundingBox& world, float texelSize,
                                   int texelsASide, float viewRadius)
    : lightDirection(direction), view(LightView(direction, glm::vec3(0.0f))), texel(texelSize),
      mapTexels(texelsASide), radius(viewRadius)
{
    // A view centred anywhere in its cell keeps its shadows, the filter's reach around them and
    // half a texel of rounding inside the window centred on the cell.
    cellSize = float(mapTexels) * texel - 2.0f * viewRadius - 2.0f * float(FilterReach + 1) * texel;
    // nearZ ends as the smallest view z, which is the depth farthest from the light.
    nearZ = LargestFloat, farZ = -LargestFloat;
    for (int i = 0; i < 8; ++i) {
        const float z = (view * glm::vec4(world.corner(i), 1.0f)).z;
        nearZ = std::min(nearZ, z);
        farZ = std::max(farZ, z);
    }
}

ShadowWindow ShadowWindowGrid::window(const glm::ivec2& firstTexel, int texels) const
{
    const glm::vec2 low = glm::vec2(firstTexel) * texel;
    const glm::vec2 high = glm::vec2(firstTexel + texels) * texel;
    return {view, LightBoxProjection({low, nearZ}, {high, farZ}), firstTexel, texels};
}

ShadowWindow ShadowWindowGrid::windowFor(const glm::vec3& centre) const
{
    const glm::vec2 c(view * glm::vec4(centre, 1.0f));
    // With cells of 43.8, a centre at 50 falls in cell 1, centred on 65.7.
    const glm::vec2 cellCentre = (glm::floor(c / cellSize) + 0.5f) * cellSize;
    const glm::ivec2 first(glm::round(cellCentre / texel) - glm::vec2(float(mapTexels / 2)));
    return window(first, mapTexels);
}

std::optional<ShadowWindow> ShadowWindowGrid::windowAround(const BoundingBox& box, int mostTexels) const
{
    glm::vec2 low(LargestFloat), high(-LargestFloat);
    for (int i = 0; i < 8; ++i) {
        const glm::vec2 p(view * glm::vec4(box.corner(i), 1.0f));
        low = glm::min(low, p);
        high = glm::max(high, p);
    }
    // Rounds outward: 1.23 to 2.01 at texels of 0.1 gives 12 − 4 = 8 up to 21 + 4 = 25.
    const glm::ivec2 first = glm::ivec2(glm::floor(low / texel)) - FilterReach;
    const glm::ivec2 end = glm::ivec2(glm::ceil(high / texel)) + FilterReach;
    const int texels = std::max(end.x - first.x, end.y - first.y);
    if (texels > mostTexels)
        return std::nullopt;
    return window(first, texels);
}

TexelRect ShadowWindowGrid::TexelsWithin(const ShadowWindow& window, const ShadowWindow& part)
{
    const glm::ivec2 first = glm::max(part.firstTexel - window.firstTexel, glm::ivec2(0));
    const glm::ivec2 end = glm::min(part.firstTexel + part.texels - window.firstTexel, glm::ivec2(window.texels));
    // Windows that merely touch share no texel.
    if (end.x <= first.x || end.y <= first.y)
        return {};
    return {first.x, first.y, end.x - first.x, end.y - first.y};
}
