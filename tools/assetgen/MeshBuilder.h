#pragma once
// Triangle meshes for the generated models: one index stream (every vertex carries its own position,
// normal and texture coordinate), triangles wound counter-clockwise seen from the side the normals
// face. Helpers build the usual pieces (tubes, lathed and lofted shells, ribbons) and finish them
// (normals, two-sided copies).
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace assetgen::models {

struct Vec2 {
    float x = 0, y = 0;
};

struct Vec3 {
    float x = 0, y = 0, z = 0;
    Vec3 operator+(Vec3 o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vec3 operator-(Vec3 o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vec3 operator-() const { return {-x, -y, -z}; }
    Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
    Vec3& operator+=(Vec3 o) { return *this = *this + o; }
};

inline float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline float Length(Vec3 a) { return std::sqrt(Dot(a, a)); }
inline Vec3 Normalize(Vec3 a)
{
    const float l = Length(a);
    return l > 1e-20f ? a * (1.0f / l) : Vec3{0, 1, 0};
}
inline Vec3 Lerp(Vec3 a, Vec3 b, float t) { return a + (b - a) * t; }
// Rotation of v about the Y axis by `angle` radians (right-handed: +X turns towards -Z).
inline Vec3 RotateY(Vec3 v, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    return {c * v.x + s * v.z, v.y, -s * v.x + c * v.z};
}

struct Mesh {
    std::vector<Vec3> positions;
    std::vector<Vec3> normals;
    std::vector<Vec2> uvs;
    std::vector<std::array<uint32_t, 3>> triangles;

    size_t vertexCount() const { return positions.size(); }
    uint32_t addVertex(Vec3 p, Vec3 n, Vec2 uv)
    {
        positions.push_back(p);
        normals.push_back(n);
        uvs.push_back(uv);
        return uint32_t(positions.size() - 1);
    }
    void addTriangle(uint32_t a, uint32_t b, uint32_t c) { triangles.push_back({a, b, c}); }
    void addQuad(uint32_t a, uint32_t b, uint32_t c, uint32_t d) // a b c d counter-clockwise
    {
        addTriangle(a, b, c);
        addTriangle(a, c, d);
    }
    void append(const Mesh& other);
};

// A grid of rows × columns vertices joined into quads; `at(row, column)` gives a vertex's position and
// texture coordinate. Quads are wound so that their front faces the side d(position)/d(column) ×
// d(position)/d(row) points to: for a shell around the Y axis with rows going up, columns must turn
// from +X towards -Z. Normals are left at zero for ComputeNormals.
using GridFunction = std::function<void(int row, int column, Vec3& position, Vec2& uv)>;
Mesh Grid(int rows, int columns, const GridFunction& at);

// Drops vertices no triangle uses (the importer would keep them).
void RemoveUnusedVertices(Mesh& mesh);

// Smooth normals from area-weighted face normals; vertices at the same position (texture seams) are
// averaged together so seams do not show in the shading.
void ComputeNormals(Mesh& mesh);

// Appends a reversed copy with flipped normals so thin sheets show from both sides under back-face
// culling.
void MakeTwoSided(Mesh& mesh);

// Applies a transform to positions and a (separate) transform to normals, renormalising the normals.
void Transform(Mesh& mesh, const std::function<Vec3(Vec3)>& position, const std::function<Vec3(Vec3)>& normal);

struct Bounds {
    Vec3 min{1e30f, 1e30f, 1e30f};
    Vec3 max{-1e30f, -1e30f, -1e30f};
};
Bounds BoundsOf(const Mesh& mesh);

} // namespace assetgen::models
