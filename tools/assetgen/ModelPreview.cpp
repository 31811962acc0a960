/*
 * Draws a list of meshes with a small depth-buffered rasteriser, one square per view, placed left
 * to right in a single RGB image. The scale comes from the bounds of the whole list and is shared
 * by the views. A view first paints its background, then projects the vertices and fills
 * front-facing triangles pixel by pixel, with depth, cut-out and lighting decided in that order.
 * The depth buffer starts afresh for a view but is shared by its items, so they hide one another
 * correctly. The origin marker goes on last, over the finished picture.
 */
#include "ModelPreview.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace assetgen::models {

namespace {

struct Colour {
    float r, g, b, a;
};

// Bilinear lookup with repeat in both directions. Texel centres lie at half coordinates, hence the
// 0.5 shift: with width 4 and uv.x = 0, fx is -0.5, so columns 3 and 0 are blended half and half.
Colour Sample(const Image& image, Vec2 uv)
{
    // The remainder of a negative int is negative in C++, so -1 with n = 4 needs the extra n to
    // become 3.
    auto wrap = [](int i, int n) { return ((i % n) + n) % n; };
    const float fx = uv.x * float(image.width) - 0.5f, fy = uv.y * float(image.height) - 0.5f;
    // Floor, not a plain cast: a cast would round -0.5 up to 0 and make the blend weight negative.
    const int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
    const float tx = fx - float(x0), ty = fy - float(y0);
    Colour sum{0, 0, 0, 0};
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            const float w = (i ? tx : 1 - tx) * (j ? ty : 1 - ty);
            const uint8_t* p = image.at(wrap(x0 + i, image.width), wrap(y0 + j, image.height));
            const float a = image.channels == 4 ? p[3] / 255.0f : 1.0f;
            // Images with fewer than three channels are read as grey from the first one. Colour
            // sums stay in 0..255 until the return, while alpha is already 0..1.
            if (image.channels >= 3)
                sum = {sum.r + w * p[0], sum.g + w * p[1], sum.b + w * p[2], sum.a + w * a};
            else
                sum = {sum.r + w * p[0], sum.g + w * p[0], sum.b + w * p[0], sum.a + w * a};
        }
    return {sum.r / 255.0f, sum.g / 255.0f, sum.b / 255.0f, sum.a};
}

} // namespace

Image RenderPreview(const std::vector<PreviewItem>& items, const std::vector<PreviewView>& views, int viewSize)
{
    Image out(viewSize * int(views.size()), viewSize, 3);
    // Fit every view to the bounding sphere of all items, so sizes compare across views.
    Bounds b;
    for (const auto& item : items) {
        const Bounds ib = BoundsOf(*item.mesh);
        b.min = {std::min(b.min.x, ib.min.x), std::min(b.min.y, ib.min.y), std::min(b.min.z, ib.min.z)};
        b.max = {std::max(b.max.x, ib.max.x), std::max(b.max.y, ib.max.y), std::max(b.max.z, ib.max.z)};
    }
    const Vec3 centre = (b.min + b.max) * 0.5f;
    // Half the box diagonal, so no rotation can push the models out of the frame. The lower limit
    // avoids a division by zero when the bounds have no extent.
    const float radius = std::max(Length(b.max - b.min) * 0.5f, 1e-6f);
    // The sphere's diameter fills 92% of a view. At viewSize 320 the radius is 147.2 pixels, which
    // leaves 12.8 on either side.
    const float pixelsPerUnit = 0.46f * float(viewSize) / radius;
    // Compared with unrotated normals below, so the light is fixed to the model and does not
    // follow the view.
    const Vec3 light = Normalize({0.5f, 0.8f, 0.45f});

    for (size_t v = 0; v < views.size(); ++v) {
        const float yaw = views[v].yawDegrees * 0.017453293f, pitch = views[v].pitchDegrees * 0.017453293f;
        // Yaw comes before pitch; swapping them would tilt the model about its own axis.
        // Afterwards a larger z means nearer to the viewer.
        auto toView = [&](Vec3 p) {
            p = RotateY(p, yaw);
            const float c = std::cos(pitch), s = std::sin(pitch);
            return Vec3{p.x, c * p.y - s * p.z, s * p.y + c * p.z};
        };
        const Vec3 viewCentre = toView(centre);
        auto toScreen = [&](Vec3 p) {
            const Vec3 q = toView(p) - viewCentre;
            return Vec3{q.x * pixelsPerUnit + viewSize * 0.5f, q.y * pixelsPerUnit + viewSize * 0.5f, q.z};
        };
        const int x0 = int(v) * viewSize;
        for (int y = 0; y < viewSize; ++y)
            for (int x = 0; x < viewSize; ++x) {
                uint8_t* p = out.at(x0 + x, y);
                const float t = float(y) / float(viewSize);
                p[0] = uint8_t(150 + 60 * t);
                p[1] = uint8_t(175 + 50 * t);
                p[2] = uint8_t(200 + 45 * t);
            }
        // Minus infinity is farther than any surface, as the nearest point has the largest z.
        std::vector<float> depth(size_t(viewSize) * size_t(viewSize), -std::numeric_limits<float>::infinity());
        for (const auto& item : items) {
            const Mesh& m = *item.mesh;
            std::vector<Vec3> screen(m.vertexCount());
            for (size_t i = 0; i < m.vertexCount(); ++i)
                screen[i] = toScreen(m.positions[i]);
            for (const auto& tri : m.triangles) {
                const Vec3 a = screen[tri[0]], bb = screen[tri[1]], c = screen[tri[2]];
                // Twice the signed area on screen. It also divides the weights below, so rejecting
                // zero matters as much as culling.
                const float area = (bb.x - a.x) * (c.y - a.y) - (bb.y - a.y) * (c.x - a.x);
                if (area <= 0) // back face (or edge-on)
                    continue;
                // Clamping the box to the view keeps pixels out of the neighbouring view and
                // inside the depth buffer.
                const int minX = std::max(0, int(std::floor(std::min({a.x, bb.x, c.x}))));
                const int maxX = std::min(viewSize - 1, int(std::ceil(std::max({a.x, bb.x, c.x}))));
                const int minY = std::max(0, int(std::floor(std::min({a.y, bb.y, c.y}))));
                const int maxY = std::min(viewSize - 1, int(std::ceil(std::max({a.y, bb.y, c.y}))));
                for (int y = minY; y <= maxY; ++y)
                    for (int x = minX; x <= maxX; ++x) {
                        const float px = float(x) + 0.5f, py = float(y) + 0.5f;
                        // Weights are sub-triangle areas over the full area. For corners (0,0),
                        // (4,0), (0,4) the centre of pixel (0,0) gets 0.75, 0.125 and 0.125. Plain
                        // linear blending is exact here because the projection has no perspective.
                        const float w0 = ((bb.x - px) * (c.y - py) - (bb.y - py) * (c.x - px)) / area;
                        const float w1 = ((c.x - px) * (a.y - py) - (c.y - py) * (a.x - px)) / area;
                        const float w2 = 1 - w0 - w1;
                        if (w0 < 0 || w1 < 0 || w2 < 0)
                            continue;
                        const float z = w0 * a.z + w1 * bb.z + w2 * c.z;
                        float& d = depth[size_t(y) * size_t(viewSize) + size_t(x)];
                        if (z <= d)
                            continue;
                        const Vec2 uv{w0 * m.uvs[tri[0]].x + w1 * m.uvs[tri[1]].x + w2 * m.uvs[tri[2]].x,
                                      w0 * m.uvs[tri[0]].y + w1 * m.uvs[tri[1]].y + w2 * m.uvs[tri[2]].y};
                        const Colour texel = item.texture ? Sample(*item.texture, uv) : Colour{0.8f, 0.8f, 0.8f, 1};
                        // Tested before the depth is stored; otherwise a cut-out texel would hide
                        // what lies behind it.
                        if (texel.a < 0.5f)
                            continue;
                        d = z;
                        // Blended unit normals come out shorter than one, so they are normalised
                        // again before lighting.
                        const Vec3 n
                            = Normalize(m.normals[tri[0]] * w0 + m.normals[tri[1]] * w1 + m.normals[tri[2]] * w2);
                        const float shade = 0.35f + 0.65f * std::max(0.0f, Dot(n, light));
                        uint8_t* p = out.at(x0 + x, y);
                        p[0] = uint8_t(std::clamp(texel.r * shade * 255.0f, 0.0f, 255.0f));
                        p[1] = uint8_t(std::clamp(texel.g * shade * 255.0f, 0.0f, 255.0f));
                        p[2] = uint8_t(std::clamp(texel.b * shade * 255.0f, 0.0f, 255.0f));
                    }
            }
        }
        // The origin's height, and its place on that line.
        const int originY = int(std::lround(toScreen({0, 0, 0}).y));
        const int originX = int(std::lround(toScreen({0, 0, 0}).x));
        // Skipped when the origin's height is outside the view. The line is dotted at every third
        // pixel and becomes solid close to the origin.
        if (originY >= 0 && originY < viewSize)
            for (int x = 0; x < viewSize; x += (std::abs(x - originX) < 6 ? 1 : 3)) {
                uint8_t* p = out.at(x0 + x, originY);
                p[0] = 220, p[1] = 30, p[2] = 30;
            }
    }
    return out;
}

} // namespace assetgen::models
