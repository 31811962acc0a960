/*
 * Builds indexed triangle meshes and finishes them, keeping positions, normals and uvs the same
 * length so that one index serves all three. Grid lays out vertices and quads, then drops
 * collapsed triangles and the vertices they leave unused. ComputeNormals fills in the normals that
 * Grid leaves at zero, and has to run before MakeTwoSided.
 */
#include "MeshBuilder.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace assetgen::models {

// The base is read before the vertices are inserted: with 10 present, triangle {0, 1, 2} becomes
// {10, 11, 12}. The other mesh must be a different object, since inserting a vector's own range
// into itself is invalid.
void Mesh::append(const Mesh& other)
{
    const uint32_t base = uint32_t(positions.size());
    positions.insert(positions.end(), other.positions.begin(), other.positions.end());
    normals.insert(normals.end(), other.normals.begin(), other.normals.end());
    uvs.insert(uvs.end(), other.uvs.begin(), other.uvs.end());
    for (const auto& t : other.triangles)
        triangles.push_back({t[0] + base, t[1] + base, t[2] + base});
}

Mesh Grid(int rows, int columns, const GridFunction& at)
{
    Mesh mesh;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            Vec3 p;
            Vec2 uv;
            at(r, c, p, uv);
            mesh.addVertex(p, {}, uv);
        }
    auto index = [&](int r, int c) { return uint32_t(r * columns + c); };
    for (int r = 0; r + 1 < rows; ++r)
        for (int c = 0; c + 1 < columns; ++c)
            mesh.addQuad(index(r, c), index(r, c + 1), index(r + 1, c + 1), index(r + 1, c));
    // Rows or columns that collapse to a point (poles, tips) leave zero-area triangles behind.
    std::erase_if(mesh.triangles, [&](const std::array<uint32_t, 3>& t) {
        // The cross product is zero when corners coincide or lie on one line; the test is exact,
        // so thin slivers stay.
        const Vec3 n = Cross(mesh.positions[t[1]] - mesh.positions[t[0]], mesh.positions[t[2]] - mesh.positions[t[0]]);
        return Dot(n, n) == 0.0f;
    });
    RemoveUnusedVertices(mesh);
    return mesh;
}

void RemoveUnusedVertices(Mesh& mesh)
{
    // UINT32_MAX marks unused vertices and 0 used ones, until the second loop writes the new
    // index. Moving in place works because next never passes i: with only 0 and 2 used, vertex 2
    // moves to slot 1.
    std::vector<uint32_t> remap(mesh.positions.size(), UINT32_MAX);
    for (const auto& t : mesh.triangles)
        for (uint32_t i : t)
            remap[i] = 0;
    uint32_t next = 0;
    for (size_t i = 0; i < remap.size(); ++i)
        if (remap[i] == 0) {
            remap[i] = next;
            mesh.positions[next] = mesh.positions[i];
            mesh.normals[next] = mesh.normals[i];
            mesh.uvs[next] = mesh.uvs[i];
            ++next;
        }
    mesh.positions.resize(next);
    mesh.normals.resize(next);
    mesh.uvs.resize(next);
    for (auto& t : mesh.triangles)
        for (uint32_t& i : t)
            i = remap[i];
}

void ComputeNormals(Mesh& mesh)
{
    const Bounds b = BoundsOf(mesh);
    // The floor keeps step above zero for an empty or single-point mesh. At size 20, positions are
    // merged on a grid of 0.0002.
    const float size = std::max({b.max.x - b.min.x, b.max.y - b.min.y, b.max.z - b.min.z, 1e-6f});
    const double step = double(size) * 1e-5;
    using Key = std::tuple<long long, long long, long long>;
    auto key = [&](Vec3 p) {
        return Key{std::llround(p.x / step), std::llround(p.y / step), std::llround(p.z / step)};
    };
    std::map<Key, Vec3> sums;
    for (const auto& t : mesh.triangles) {
        const Vec3 a = mesh.positions[t[0]], bb = mesh.positions[t[1]], c = mesh.positions[t[2]];
        const Vec3 n = Cross(bb - a, c - a); // length = twice the area: area weighting
        for (uint32_t i : t)
            sums[key(mesh.positions[i])] += n;
    }
    for (size_t i = 0; i < mesh.positions.size(); ++i) {
        const auto it = sums.find(key(mesh.positions[i]));
        mesh.normals[i] = it == sums.end() ? Vec3{0, 1, 0} : Normalize(it->second);
    }
}

// Swapping two corners reverses the winding. Computing normals afterwards would sum both sides at
// shared positions and cancel them out.
void MakeTwoSided(Mesh& mesh)
{
    Mesh back = mesh;
    for (auto& n : back.normals)
        n = -n;
    for (auto& t : back.triangles)
        std::swap(t[1], t[2]);
    mesh.append(back);
}

// Winding is left alone, so a mirroring position transform would turn the triangles inside out.
void Transform(Mesh& mesh, const std::function<Vec3(Vec3)>& position, const std::function<Vec3(Vec3)>& normal)
{
    for (auto& p : mesh.positions)
        p = position(p);
    for (auto& n : mesh.normals)
        n = Normalize(normal(n));
}

// An empty mesh returns the inverted starting bounds, with min above max.
Bounds BoundsOf(const Mesh& mesh)
{
    Bounds b;
    for (const Vec3& p : mesh.positions) {
        b.min = {std::min(b.min.x, p.x), std::min(b.min.y, p.y), std::min(b.min.z, p.z)};
        b.max = {std::max(b.max.x, p.x), std::max(b.max.y, p.y), std::max(b.max.z, p.z)};
    }
    return b;
}

} // namespace assetgen::models
