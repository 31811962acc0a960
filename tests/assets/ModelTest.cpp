// The generated models, imported the way the program imports them (Assimp with its properties and
// post-processing flags, meshes taken in the order of its node walk) and their textures read with
// DevIL; plus the two model writers on small fixtures.
#include "AssetGen.h"
#include "ModelCatalog.h"
#include "Picture.h"

#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/scene.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using assetgen::models::Mesh;
using assetgen::models::Part;
using assetgen::models::Surface;
using assetgen::models::Vec3;

const fs::path contentFolder = QUENLO_CONTENT_DIR;

// The program's importer set-up.
const aiScene* Import(Assimp::Importer& importer, const fs::path& path)
{
    // Properties must be set before ReadFile, since the post-processing steps read them while it
    // runs.
    importer.SetPropertyInteger("PP_RVC_FLAGS", 872);
    importer.SetPropertyInteger("PP_SBP_REMOVE", 3);
    // The importer owns the scene, so it must outlive every pointer taken from it; reading another
    // file with it frees the scene. The result is null when the import fails.
    return importer.ReadFile(path.string(), 4168026);
}

// The program's node walk: depth first with a stack, children pushed in order.
std::vector<const aiMesh*> MeshesInLoadOrder(const aiScene* scene)
{
    std::vector<const aiMesh*> meshes;
    std::vector<const aiNode*> stack{scene->mRootNode};
    while (!stack.empty()) {
        // The last child pushed is taken first, so siblings come out in reverse: a root with
        // children A, B, C yields its own meshes, then those of C, B and A. Changing this to a
        // queue would change the order the tests expect.
        const aiNode* node = stack.back();
        stack.pop_back();
        // Nodes hold indices into the scene's mesh list, so a mesh that two nodes use is listed
        // twice. Node transforms are not applied; the checks work on the meshes' own coordinates.
        for (unsigned i = 0; i < node->mNumMeshes; ++i)
            meshes.push_back(scene->mMeshes[node->mMeshes[i]]);
        for (unsigned i = 0; i < node->mNumChildren; ++i)
            stack.push_back(node->mChildren[i]);
    }
    return meshes;
}

std::string MaterialName(const aiScene* scene, const aiMesh* mesh)
{
    aiString name;
    // The result is not checked: a material without a name leaves the string empty, which then
    // differs from the expected name.
    aiGetMaterialString(scene->mMaterials[mesh->mMaterialIndex], AI_MATKEY_NAME, &name);
    return name.C_Str();
}

std::string TexturePath(const aiScene* scene, const aiMesh* mesh, aiTextureType type)
{
    aiString path;
    // Asks for the first texture of the given type; a material that has none gives an empty path.
    if (aiGetMaterialTexture(scene->mMaterials[mesh->mMaterialIndex], type, 0, &path) != AI_SUCCESS)
        return {};
    return path.C_Str();
}

struct Box {
    // Starts inside out, so the first point added sets both corners. The size means something only
    // after at least one point.
    aiVector3D min{1e30f, 1e30f, 1e30f}, max{-1e30f, -1e30f, -1e30f};
    void add(const aiVector3D& p)
    {
        min = {std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z)};
        max = {std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z)};
    }
    // The longest side, not the diagonal.
    float size() const { return std::max({max.x - min.x, max.y - min.y, max.z - min.z}); }
};

// Share of triangles whose winding agrees with their vertex normals (a disagreeing triangle is culled
// from the side it should show).
double WindingAgreement(const aiMesh* mesh)
{
    double agrees = 0;
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
        // Reads three indices a face, so the mesh must hold triangles only.
        const unsigned* i = mesh->mFaces[f].mIndices;
        const aiVector3D a = mesh->mVertices[i[0]], b = mesh->mVertices[i[1]], c = mesh->mVertices[i[2]];
        const aiVector3D n = mesh->mNormals[i[0]] + mesh->mNormals[i[1]] + mesh->mNormals[i[2]];
        // For Assimp's vectors ^ is the cross product and * between two vectors the dot product.
        // The face normal from the winding is compared with the sum of the three vertex normals; a
        // triangle without area gives 0 and counts as disagreeing.
        agrees += ((b - a) ^ (c - a)) * n > 0 ? 1 : 0;
    }
    // The count is a double, so the division keeps its fraction; a mesh without faces gives 0
    // instead of dividing by zero.
    return agrees / std::max(1u, mesh->mNumFaces);
}

// Winding number of a closed surface around p: 1 inside, 0 outside (more where pieces overlap, and
// negative inside a piece that was turned inside out).
double WindingNumber(const aiMesh* mesh, const aiVector3D& p)
{
    double sum = 0;
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
        const unsigned* i = mesh->mFaces[f].mIndices;
        // The corners are taken relative to p, so each triangle is seen from the origin.
        const aiVector3D a = mesh->mVertices[i[0]] - p, b = mesh->mVertices[i[1]] - p, c = mesh->mVertices[i[2]] - p;
        const double la = a.Length(), lb = b.Length(), lc = c.Length();
        const double det = a * (b ^ c);
        const double div = la * lb * lc + (a * b) * lc + (a * c) * lb + (b * c) * la;
        // The tangent of half the triangle's signed solid angle is det / div. atan2 keeps the
        // right quadrant when div is negative, as for a large triangle seen from close by. For
        // corners (1,0,0), (0,1,0), (0,0,1) seen from the origin both are 1: 2 · π/4 = π/2.
        sum += 2.0 * std::atan2(det, div);
    }
    // A full sphere is 4π, so the triangle of one octant, π/2, contributes 1/8, and eight such
    // octants around p add up to 1.
    return sum / (4.0 * 3.14159265358979);
}

// Where sampled triangles point: a point just off the face along its normal should lie outside the solid
// (winding number 0), or inside another piece it is buried in (1); never inside a piece turned inside
// out (-1).
struct Facing {
    // Samples buried in another piece, with a winding number near 1, count in neither share, so
    // the two need not add up to 1.
    double outside = 0, inverted = 0; // shares of the samples
};
Facing FacingOf(const aiMesh* mesh, float offset)
{
    Facing facing;
    int samples = 0;
    // Every sample walks all faces in WindingNumber, so large meshes are thinned out: 600 faces
    // give a step of 4 and 150 samples. Below 300 faces the step is 1 and each face is taken.
    for (unsigned f = 0; f < mesh->mNumFaces; f += std::max(1u, mesh->mNumFaces / 150)) {
        const unsigned* i = mesh->mFaces[f].mIndices;
        const aiVector3D centre = (mesh->mVertices[i[0]] + mesh->mVertices[i[1]] + mesh->mVertices[i[2]]) / 3.0f;
        aiVector3D n
            = (mesh->mVertices[i[1]] - mesh->mVertices[i[0]]) ^ (mesh->mVertices[i[2]] - mesh->mVertices[i[0]]);
        // A triangle without area has no direction to step in; it is left out of the sample count
        // as well.
        if (n.Length() == 0)
            continue;
        n.Normalize();
        const double w = WindingNumber(mesh, centre + n * offset);
        // The winding number is close to a whole number away from the surface, so half-way limits
        // sort it: near 0 is outside, near -1 or less is inverted.
        facing.outside += std::fabs(w) < 0.5 ? 1 : 0;
        facing.inverted += w < -0.5 ? 1 : 0;
        ++samples;
    }
    // Turns the counts into shares; with no usable sample both stay 0.
    facing.outside /= std::max(1, samples);
    facing.inverted /= std::max(1, samples);
    return facing;
}

struct ModelCase {
    const char* file;
    std::vector<std::string> materials; // in the program's load order
    // Limit on the vertices of all the file's meshes together, counted after the import.
    unsigned vertexBudget;
    bool closed; // a solid whose normals must point out (thin two-sided sheets have both)
    // Gets the box around all meshes of the file, and the meshes in load order.
    std::function<void(const Box&, const std::vector<const aiMesh*>&)> checkShape;
};

// The vertex furthest along +axis.
aiVector3D Extreme(const std::vector<const aiMesh*>& meshes, int axis)
{
    // Starts below any model coordinate, so the first vertex replaces it. Axis 0 is x, 1 is y and
    // 2 is z; on a tie the first vertex found stays.
    aiVector3D best(-1e30f, -1e30f, -1e30f);
    for (const aiMesh* m : meshes)
        for (unsigned v = 0; v < m->mNumVertices; ++v)
            if (m->mVertices[v][axis] > best[axis])
                best = m->mVertices[v];
    return best;
}

void CheckPalm(const Box& box, const std::vector<const aiMesh*>& meshes, float lowHeight, float highHeight)
{
    EXPECT_GE(box.max.y, lowHeight);
    EXPECT_LE(box.max.y, highHeight);
    EXPECT_NEAR(box.min.y, 0.0f, 0.5f) << "the trunk stands on the origin";
    for (const aiMesh* m : meshes)
        for (unsigned v = 0; v < m->mNumVertices; ++v)
            if (m->mVertices[v].y < 1.0f) {
                // Whatever lies below height 1, fronds included, must stay near the vertical axis:
                // within 4.2 units for a highest height of 70, within 12 for 200.
                EXPECT_LT(std::hypot(m->mVertices[v].x, m->mVertices[v].z), 0.06f * highHeight);
            }
}

// A standing figure facing +Z: its nose is the frontmost point, high up on it.
void CheckFigure(const Box& box, const std::vector<const aiMesh*>& meshes, float base, float height)
{
    EXPECT_LE(box.min.y, base) << "the stone reaches the base line";
    // The limits scale with the figure. For base -25 and height 140 the top must lie at 115 ±
    // 11.2, the width stay below 98, and the nose sit above 52 and within 7 of the middle.
    EXPECT_NEAR(box.max.y - base, height, 0.08f * height);
    EXPECT_LT(box.max.x - box.min.x, 0.7f * height);
    const aiVector3D nose = Extreme(meshes, 2);
    EXPECT_GT(nose.y, base + 0.55f * height);
    EXPECT_LT(std::fabs(nose.x), 0.05f * height);
}

const std::vector<ModelCase>& Models()
{
    // Built on the first call and kept, so references to its entries stay valid. The tests address
    // entries by position, and the range at their instantiation must match the number of entries.
    static const std::vector<ModelCase> cases = {
        {"duck.dae", {"Duck"}, 2000, true,
         [](const Box& box, const std::vector<const aiMesh*>& meshes) {
             EXPECT_NEAR(box.max.x - box.min.x, 30.0f, 4.0f);
             EXPECT_GT(box.min.y, 12.0f) << "it floats: only a little of it below its waterline at 20";
             EXPECT_LT(box.min.y, 20.0f);
             EXPECT_GT(box.max.y, 32.0f);
             EXPECT_NEAR(box.max.z, -box.min.z, 0.5f) << "symmetric about its heading";
             // The duck heads along +X, so its front reach is max.x and its rear reach -min.x.
             EXPECT_GT(box.max.x, -box.min.x + 1.0f) << "the beak reaches further forward than the tail back";
             EXPECT_GT(Extreme(meshes, 1).x, 2.0f) << "the head sits at the front";
         }},
        {"adipalme.DAE", {"Bark", "Fronds"}, 600, false,
         [](const Box& box, const std::vector<const aiMesh*>& meshes) { CheckPalm(box, meshes, 50, 70); }},
        {"palme.DAE", {"Fronds", "Bark"}, 600, false,
         [](const Box& box, const std::vector<const aiMesh*>& meshes) { CheckPalm(box, meshes, 160, 200); }},
        {"rock_small_a.ase", {"Rock"}, 800, true,
         [](const Box& box, const std::vector<const aiMesh*>&) {
             EXPECT_NEAR(box.size(), 2500.0f, 300.0f);
             EXPECT_NEAR(box.min.y, -box.max.y, 50.0f) << "origin at the centre";
             EXPECT_NEAR(box.min.x, -box.max.x, 50.0f);
         }},
        {"rock_small_b.ase", {"Rock"}, 800, true,
         [](const Box& box, const std::vector<const aiMesh*>&) {
             EXPECT_NEAR(box.size(), 2500.0f, 300.0f);
             EXPECT_NEAR(box.min.y, -box.max.y, 50.0f);
             EXPECT_NEAR(box.min.z, -box.max.z, 50.0f);
         }},
        {"moai_1.ase", {"Stone"}, 2000, true,
         [](const Box& box, const std::vector<const aiMesh*>& meshes) { CheckFigure(box, meshes, -25, 140); }},
        {"moai_2.ase", {"Stone"}, 2000, true,
         [](const Box& box, const std::vector<const aiMesh*>& meshes) { CheckFigure(box, meshes, -80, 260); }},
        {"plant1.dae", {"Kelp"}, 300, false,
         [](const Box& box, const std::vector<const aiMesh*>&) {
             EXPECT_NEAR(box.max.y, 2.0f, 0.4f);
             EXPECT_NEAR(box.min.y, 0.0f, 0.02f) << "origin at the foot";
             EXPECT_LT(box.max.x - box.min.x, 1.5f);
         }},
        {"plant2.dae", {"SeaFan"}, 300, false,
         [](const Box& box, const std::vector<const aiMesh*>&) {
             EXPECT_NEAR(box.max.y, 2.0f, 0.4f);
             EXPECT_NEAR(box.min.y, 0.0f, 0.02f) << "origin at the foot";
             EXPECT_LT(box.max.x - box.min.x, 2.5f);
         }},
    };
    return cases;
}

class ModelFiles : public testing::TestWithParam<size_t> {};

TEST_P(ModelFiles, ImportWithTheProgramsFlags)
{
    const ModelCase& c = Models()[GetParam()];
    Assimp::Importer importer;
    const aiScene* scene = Import(importer, contentFolder / "models" / c.file);
    ASSERT_NE(scene, nullptr) << importer.GetErrorString();
    const std::vector<const aiMesh*> meshes = MeshesInLoadOrder(scene);
    // Fatal, because the loop below uses the same index for the meshes and the expected materials.
    ASSERT_EQ(meshes.size(), c.materials.size());

    Box box;
    unsigned vertices = 0;
    for (size_t i = 0; i < meshes.size(); ++i) {
        const aiMesh* mesh = meshes[i];
        SCOPED_TRACE("mesh " + std::to_string(i));
        EXPECT_EQ(MaterialName(scene, mesh), c.materials[i]);
        ASSERT_GT(mesh->mNumVertices, 0u);
        EXPECT_TRUE(mesh->HasTextureCoords(0));
        // Fatal, unlike the texture coordinates, because WindingAgreement reads the normals.
        ASSERT_TRUE(mesh->HasNormals());
        vertices += mesh->mNumVertices;
        for (unsigned v = 0; v < mesh->mNumVertices; ++v)
            box.add(mesh->mVertices[v]);

        // Leaves room for less than 3% of the triangles to disagree, such as slivers without area.
        EXPECT_GT(WindingAgreement(mesh), 0.97);
        if (c.closed) {
            Box own;
            for (unsigned v = 0; v < mesh->mNumVertices; ++v)
                own.add(mesh->mVertices[v]);
            // The step off the face is a thousandth of this mesh's own longest side, so one rule
            // serves a duck 30 units long (0.03) and a rock of 2500 (2.5).
            const Facing facing = FacingOf(mesh, own.size() * 1e-3f);
            EXPECT_GT(facing.outside, 0.75);
            // An exact comparison is sound here: the share is a count divided by the samples, and
            // is 0 only when no sample was inverted.
            EXPECT_EQ(facing.inverted, 0.0);
        }

        int shading = 0;
        EXPECT_EQ(aiGetMaterialIntegerArray(scene->mMaterials[mesh->mMaterialIndex], AI_MATKEY_SHADING_MODEL,
                                            &shading, nullptr),
                  AI_SUCCESS);
        EXPECT_EQ(shading, aiShadingMode_Phong);
    }
    EXPECT_LE(vertices, c.vertexBudget);
    c.checkShape(box, meshes);
}

// Every texture a model names exists below textures/models/ and loads: RGBA with real cut-outs where
// the program alpha-tests, RGB colour otherwise, grey specular maps.
TEST_P(ModelFiles, NamedTexturesLoad)
{
    const ModelCase& c = Models()[GetParam()];
    Assimp::Importer importer;
    const aiScene* scene = Import(importer, contentFolder / "models" / c.file);
    ASSERT_NE(scene, nullptr) << importer.GetErrorString();
    for (const aiMesh* mesh : MeshesInLoadOrder(scene)) {
        const std::string material = MaterialName(scene, mesh);
        // The material's name decides whether the texture must carry alpha, so a new cut-out
        // material has to be added here.
        const bool cutOut = material == "Fronds" || material == "Kelp" || material == "SeaFan";
        const std::string diffuse = TexturePath(scene, mesh, aiTextureType_DIFFUSE);
        ASSERT_FALSE(diffuse.empty()) << material;
        const Picture colour = LoadPicture(contentFolder / "textures" / "models" / diffuse);
        SCOPED_TRACE(diffuse);
        EXPECT_GE(colour.width, 128);
        EXPECT_LE(colour.width, 1024);
        EXPECT_GE(colour.height, 256);
        EXPECT_LE(colour.height, 1024);
        EXPECT_EQ(colour.bpp, cutOut ? 4 : 3);
        if (colour.bpp == 4) {
            size_t opaque = 0, clear = 0;
            // Alpha is the fourth byte of each pixel. A texel counts as opaque from 128 up, the
            // same limit the outline test uses for visible ones.
            for (size_t i = 3; i < colour.pixels.size(); i += 4)
                (colour.pixels[i] >= 128 ? opaque : clear) += 1;
            const double coverage = double(opaque) / double(opaque + clear);
            // Rejects an alpha channel that cuts out almost nothing as well as one that leaves
            // hardly anything to see.
            EXPECT_GT(coverage, 0.2);
            EXPECT_LT(coverage, 0.85);
        }

        const std::string specular = TexturePath(scene, mesh, aiTextureType_SPECULAR);
        if (material == "Duck")
            continue; // drawn by a program without a specular map
        ASSERT_FALSE(specular.empty()) << material << " is drawn with a specular map";
        const Picture shine = LoadPicture(contentFolder / "textures" / "models" / specular);
        EXPECT_EQ(shine.bpp, 1) << specular;
        EXPECT_EQ(shine.width, colour.width) << specular;
    }
}

// Filtering reads across a cut-out's outline, on every mip level: the transparent texels along it must
// hold what the visible ones beside them hold, colour and shine alike, or the outline shows a fringe.
TEST_P(ModelFiles, CutOutGapsCarryTheirNeighboursColourAndShine)
{
    const ModelCase& c = Models()[GetParam()];
    Assimp::Importer importer;
    const aiScene* scene = Import(importer, contentFolder / "models" / c.file);
    ASSERT_NE(scene, nullptr) << importer.GetErrorString();
    for (const aiMesh* mesh : MeshesInLoadOrder(scene)) {
        const fs::path folder = contentFolder / "textures" / "models";
        const Picture colour = LoadPicture(folder / TexturePath(scene, mesh, aiTextureType_DIFFUSE));
        // Opaque textures have no outline to check, so models without cut-outs pass here with
        // nothing measured.
        if (colour.bpp != 4)
            continue;
        const Picture shine = LoadPicture(folder / TexturePath(scene, mesh, aiTextureType_SPECULAR));
        SCOPED_TRACE(TexturePath(scene, mesh, aiTextureType_DIFFUSE));
        // The loop reads both pictures at the same coordinates, so a difference in size must stop
        // the test first.
        ASSERT_EQ(shine.width, colour.width);
        ASSERT_EQ(shine.height, colour.height);
        double colourStep = 0, shineStep = 0;
        int edges = 0;
        // The outermost texels are left out, so all four neighbours of a texel lie inside the
        // picture.
        for (int y = 1; y + 1 < colour.height; ++y)
            for (int x = 1; x + 1 < colour.width; ++x) {
                // Only fully transparent texels are measured. Those with alpha 1 to 127 count
                // neither as gaps nor as visible neighbours.
                if (colour.at(x, y)[3] != 0)
                    continue;
                // Sums over the visible neighbours: red, green and blue in the first three places,
                // shine in the last.
                double mean[4] = {};
                int visible = 0;
                for (const auto& [nx, ny] : {std::pair{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}}) {
                    if (colour.at(nx, ny)[3] < 128)
                        continue;
                    for (int k = 0; k < 3; ++k)
                        mean[k] += colour.channel(nx, ny, k);
                    mean[3] += shine.channel(nx, ny, 0);
                    ++visible;
                }
                // A gap texel with no visible neighbour lies away from the outline and is not
                // measured.
                if (visible == 0)
                    continue;
                // The difference is averaged over the three channels: a gap of (100, 100, 100)
                // beside a mean of (103, 106, 100) adds (3 + 6 + 0) / 3 = 3.
                for (int k = 0; k < 3; ++k)
                    colourStep += std::fabs(colour.channel(x, y, k) - mean[k] / visible) / 3.0;
                shineStep += std::fabs(shine.channel(x, y, 0) - mean[3] / visible);
                ++edges;
            }
        // Asks for enough outline to make the average meaningful, and keeps the divisions below
        // from dividing by zero.
        ASSERT_GT(edges, 500);
        // Levels of 255, on average over the outline; a gap of one flat colour steps by 15 or more,
        // one of no shine by about 100.
        EXPECT_LT(colourStep / edges, 6.0);
        EXPECT_LT(shineStep / edges, 6.0);
    }
}

// The range excludes its end, so 0 to 8 covers the nine entries of Models(); a tenth needs the end
// raised. GoogleTest allows only letters, digits and underscores in these names, so "duck.dae"
// becomes "duck_dae".
INSTANTIATE_TEST_SUITE_P(Show, ModelFiles, testing::Range<size_t>(0, 9), [](const auto& param) {
    std::string name = Models()[param.param].file;
    std::replace_if(
        name.begin(), name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
    return name;
});

// Writers on fixtures: a tetrahedron is small enough to compare vertex by vertex.
Mesh Tetrahedron(Vec3 offset)
{
    // Alternate corners of a cube, which makes the solid regular and centred on the origin.
    const Vec3 corners[4] = {{1, 1, 1}, {-1, -1, 1}, {-1, 1, -1}, {1, -1, -1}};
    Mesh mesh;
    const int faces[4][3] = {{0, 1, 3}, {0, 2, 1}, {0, 3, 2}, {1, 2, 3}}; // counter-clockwise from outside
    for (const auto& f : faces) {
        // The sum of a face's corners points outward because the solid is centred on the origin:
        // corners 0, 1 and 3 give (1, -1, 1), opposite corner 2. The offset is therefore added to
        // the positions only.
        const Vec3 n = assetgen::models::Normalize(corners[f[0]] + corners[f[1]] + corners[f[2]]);
        // Each face gets vertices of its own, twelve in all, so that it keeps its flat normal.
        const uint32_t a = mesh.addVertex(corners[f[0]] + offset, n, {0, 0});
        const uint32_t b = mesh.addVertex(corners[f[1]] + offset, n, {1, 0});
        const uint32_t c = mesh.addVertex(corners[f[2]] + offset, n, {0, 1});
        mesh.addTriangle(a, b, c);
    }
    return mesh;
}

class ModelWriters : public testing::Test {
protected:
    // GoogleTest makes a new fixture for each test; the tests of one process use the same path in
    // turn, as TearDown empties it.
    fs::path folder = fs::temp_directory_path() / ("quenlo-model-writers-" + std::to_string(::getpid()));
    void SetUp() override { fs::create_directories(folder); }
    void TearDown() override { fs::remove_all(folder); }
    const aiScene* write(Assimp::Importer& importer, const std::string& name, const std::string& text)
    {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the import reads it.
        std::ofstream(folder / name) << text;
        return Import(importer, folder / name);
    }
};

// Z-up files come back Y-up, in place, wound the same way, with their textures.
TEST_F(ModelWriters, AseKeepsPositionsWindingAndMaps)
{
    // The offset differs on each axis, so a swapped axis or a lost sign moves the box.
    const Part part{"probe", Tetrahedron({5, 7, -3}), {"Probe", "probe.jpg", "probe_spec.jpg"}};
    Assimp::Importer importer;
    const aiScene* scene = write(importer, "probe.ase", assetgen::models::AseText(part));
    ASSERT_NE(scene, nullptr) << importer.GetErrorString();
    const std::vector<const aiMesh*> meshes = MeshesInLoadOrder(scene);
    ASSERT_EQ(meshes.size(), 1u);
    Box box;
    for (unsigned v = 0; v < meshes[0]->mNumVertices; ++v)
        box.add(meshes[0]->mVertices[v]);
    // The corners reach 1 from the centre (5, 7, -3): x begins at 5 - 1 = 4, y ends at 7 + 1 = 8
    // and z begins at -3 - 1 = -4.
    EXPECT_NEAR(box.min.x, 4, 1e-4);
    EXPECT_NEAR(box.max.y, 8, 1e-4);
    EXPECT_NEAR(box.min.z, -4, 1e-4);
    EXPECT_EQ(WindingAgreement(meshes[0]), 1.0);
    EXPECT_EQ(FacingOf(meshes[0], 0.01f).outside, 1.0);
    EXPECT_EQ(TexturePath(scene, meshes[0], aiTextureType_DIFFUSE), "probe.jpg");
    EXPECT_EQ(TexturePath(scene, meshes[0], aiTextureType_SPECULAR), "probe_spec.jpg");
}

// The program takes meshes in its node-walk order; the writer must make that the order of the parts,
// whatever their names.
TEST_F(ModelWriters, ColladaKeepsThePartOrder)
{
    std::vector<Part> parts;
    // Neither in alphabetical order nor in its reverse, so an order made by sorting the names
    // would show.
    const char* names[] = {"zebra", "apple", "mango"};
    for (int i = 0; i < 3; ++i)
        parts.push_back({names[i], Tetrahedron({float(10 * i), 0, 0}),
            {std::string("M") + names[i], std::string(names[i]) + ".png"}});
    Assimp::Importer importer;
    const aiScene* scene = write(importer, "probe.dae", assetgen::models::ColladaText(parts));
    ASSERT_NE(scene, nullptr) << importer.GetErrorString();
    const std::vector<const aiMesh*> meshes = MeshesInLoadOrder(scene);
    ASSERT_EQ(meshes.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(MaterialName(scene, meshes[size_t(i)]), std::string("M") + names[i]);
        EXPECT_EQ(TexturePath(scene, meshes[size_t(i)], aiTextureType_DIFFUSE), std::string(names[i]) + ".png");
        // Every corner lies 1 from its part's centre along x, and the centres are 10 apart, so the
        // first vertex is enough to tell which part this is.
        EXPECT_NEAR(meshes[size_t(i)]->mVertices[0].x, float(10 * i), 1.0f + 1e-4f);
        EXPECT_EQ(WindingAgreement(meshes[size_t(i)]), 1.0);
    }
}

// The same program writes the same bytes: two runs of every model job into fresh folders.
TEST(ModelJobs, TwoRunsWriteIdenticalFiles)
{
    const fs::path root = fs::temp_directory_path() / ("quenlo-model-runs-" + std::to_string(::getpid()));
    std::map<std::string, std::string> first;
    for (int run = 0; run < 2; ++run) {
        // Each run writes to its own resource and preview folders; only the resources are
        // compared.
        const assetgen::Context context{root / std::to_string(run), root / ("preview" + std::to_string(run))};
        for (const auto& job : assetgen::ModelJobs())
            job.run(context);
        for (const auto& entry : fs::recursive_directory_iterator(context.resources)) {
            if (!entry.is_regular_file())
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::string bytes{std::istreambuf_iterator<char>(in), {}};
            const std::string name = fs::relative(entry.path(), context.resources).string();
            // The first run records the bytes, the second checks against them. The count is tested
            // before the lookup because operator[] would insert an unknown name and change the
            // total checked at the end.
            if (run == 0)
                first[name] = std::move(bytes);
            else
                EXPECT_TRUE(first.count(name) && first[name] == bytes) << name;
        }
    }
    fs::remove_all(root);
    EXPECT_EQ(first.size(), 9u + 21u); // nine models and the textures they name
}

} // namespace
