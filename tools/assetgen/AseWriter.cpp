/*
 * Turns one part into ASE text, built from front to back in a single string that AseText returns;
 * nothing here touches the disk. The surface becomes the only material, then the mesh follows as
 * vertices, faces, texture coordinates and normals that refer to each other by index. Positions
 * and normals pass through AppendVector, which turns the axes, while texture coordinates go out
 * unchanged. Numbers are formatted by AppendNumber, which the COLLADA writer shares.
 */
#include "ModelFormats.h"

namespace assetgen::models {

namespace {

// The format is Z-up; the importer turns (x, y, z) into (x, z, -y), so Y-up (x, y, z) goes out as
// (x, -z, y).
Vec3 ToZUp(Vec3 v) { return {v.x, -v.z, v.y}; }

// Positions and normals both go through here, so they turn together: (1, 2, 3) is written as 1,
// -3, 2. Negating a zero z gives -0, which AppendNumber writes without the sign.
void AppendVector(std::string& out, Vec3 v)
{
    const Vec3 z = ToZUp(v);
    AppendNumber(out, z.x);
    out += '\t';
    AppendNumber(out, z.y);
    out += '\t';
    AppendNumber(out, z.z);
}

// The kind becomes the block's keyword after the asterisk; name and bitmap are copied between the
// quotes as they stand, without escaping. Offsets of 0 and tilings of 1 leave the mesh's own
// texture coordinates in charge.
void AppendMap(std::string& out, const char* kind, const std::string& name, const std::string& bitmap)
{
    out += std::string("\t\t*") + kind + " {\n"
           "\t\t\t*MAP_NAME \"" + name + "\"\n"
           "\t\t\t*MAP_CLASS \"Bitmap\"\n"
           "\t\t\t*MAP_SUBNO 1\n"
           "\t\t\t*MAP_AMOUNT 1.0000\n"
           "\t\t\t*BITMAP \"" + bitmap + "\"\n"
           "\t\t\t*MAP_TYPE Screen\n"
           "\t\t\t*UVW_U_OFFSET 0.0000\n"
           "\t\t\t*UVW_V_OFFSET 0.0000\n"
           "\t\t\t*UVW_U_TILING 1.0000\n"
           "\t\t\t*UVW_V_TILING 1.0000\n"
           "\t\t\t*UVW_ANGLE 0.0000\n"
           "\t\t\t*UVW_BLUR 1.0000\n"
           "\t\t\t*BITMAP_FILTER Pyramidal\n"
           "\t\t}\n";
}

} // namespace

// Positions, normals and uvs must each hold vertexCount() entries, and each triangle index must be
// below that count, because the loops read the arrays by index without a check.
std::string AseText(const Part& part)
{
    const Mesh& m = part.mesh;
    const Surface& s = part.surface;
    std::string out;
    // One mebibyte up front saves repeated regrowth while appending; a longer text still grows as
    // usual.
    out.reserve(1 << 20);
    out += "*3DSMAX_ASCIIEXPORT\t200\n"
           "*COMMENT \"quenlo-assetgen\"\n"
           "*SCENE {\n"
           "\t*SCENE_FILENAME \"" + part.name + "\"\n"
           "\t*SCENE_FIRSTFRAME 0\n"
           "\t*SCENE_LASTFRAME 100\n"
           "\t*SCENE_FRAMESPEED 30\n"
           "\t*SCENE_TICKSPERFRAME 160\n"
           "\t*SCENE_BACKGROUND_STATIC 0.0000\t0.0000\t0.0000\n"
           "\t*SCENE_AMBIENT_STATIC 0.0000\t0.0000\t0.0000\n"
           "}\n"
           "*MATERIAL_LIST {\n"
           "\t*MATERIAL_COUNT 1\n"
           "\t*MATERIAL 0 {\n"
           "\t\t*MATERIAL_NAME \"" + s.name + "\"\n"
           "\t\t*MATERIAL_CLASS \"Standard\"\n"
           "\t\t*MATERIAL_AMBIENT 0.2000\t0.2000\t0.2000\n"
           "\t\t*MATERIAL_DIFFUSE 0.8000\t0.8000\t0.8000\n"
           "\t\t*MATERIAL_SPECULAR ";
    AppendNumber(out, s.specularColour.x, 4);
    out += '\t';
    AppendNumber(out, s.specularColour.y, 4);
    out += '\t';
    AppendNumber(out, s.specularColour.z, 4);
    out += "\n\t\t*MATERIAL_SHINE ";
    // Shininess is scaled down by 128 here, so 32 is written as 0.2500; the COLLADA writer puts
    // out the same field unscaled.
    AppendNumber(out, s.shininess / 128.0f, 4);
    out += "\n"
           "\t\t*MATERIAL_SHINESTRENGTH 1.0000\n"
           "\t\t*MATERIAL_TRANSPARENCY 0.0000\n"
           "\t\t*MATERIAL_WIRESIZE 1.0000\n"
           "\t\t*MATERIAL_SHADING Phong\n"
           "\t\t*MATERIAL_XP_FALLOFF 0.0000\n"
           "\t\t*MATERIAL_SELFILLUM 0.0000\n"
           "\t\t*MATERIAL_FALLOFF In\n"
           "\t\t*MATERIAL_XP_TYPE Filter\n";
    AppendMap(out, "MAP_DIFFUSE", s.name + "Diffuse", s.diffuseTexture);
    // An empty name means there is no specular texture: the block is left out and the specular
    // colour written above stands alone.
    if (!s.specularTexture.empty())
        AppendMap(out, "MAP_SPECULAR", s.name + "Specular", s.specularTexture);
    out += "\t}\n}\n";

    // The node transform is the identity because AppendVector has already turned the coordinates;
    // a rotation here would turn them a second time.
    out += "*GEOMOBJECT {\n"
           "\t*NODE_NAME \"" + part.name + "\"\n"
           "\t*NODE_TM {\n"
           "\t\t*NODE_NAME \"" + part.name + "\"\n"
           "\t\t*INHERIT_POS 0 0 0\n"
           "\t\t*INHERIT_ROT 0 0 0\n"
           "\t\t*INHERIT_SCL 0 0 0\n"
           "\t\t*TM_ROW0 1.0000\t0.0000\t0.0000\n"
           "\t\t*TM_ROW1 0.0000\t1.0000\t0.0000\n"
           "\t\t*TM_ROW2 0.0000\t0.0000\t1.0000\n"
           "\t\t*TM_ROW3 0.0000\t0.0000\t0.0000\n"
           "\t\t*TM_POS 0.0000\t0.0000\t0.0000\n"
           "\t\t*TM_ROTAXIS 0.0000\t0.0000\t0.0000\n"
           "\t\t*TM_ROTANGLE 0.0000\n"
           "\t\t*TM_SCALE 1.0000\t1.0000\t1.0000\n"
           "\t\t*TM_SCALEAXIS 0.0000\t0.0000\t0.0000\n"
           "\t\t*TM_SCALEAXISANG 0.0000\n"
           "\t}\n"
           "\t*MESH {\n"
           "\t\t*TIMEVALUE 0\n"
           "\t\t*MESH_NUMVERTEX " + std::to_string(m.vertexCount()) + "\n"
           "\t\t*MESH_NUMFACES " + std::to_string(m.triangles.size()) + "\n"
           "\t\t*MESH_VERTEX_LIST {\n";
    for (size_t i = 0; i < m.vertexCount(); ++i) {
        out += "\t\t\t*MESH_VERTEX " + std::to_string(i) + '\t';
        AppendVector(out, m.positions[i]);
        out += '\n';
    }
    out += "\t\t}\n\t\t*MESH_FACE_LIST {\n";
    // The corner order is kept as it is: (x, -z, y) is a pure rotation, not a mirror, so the
    // winding survives the change of axes.
    for (size_t f = 0; f < m.triangles.size(); ++f) {
        const auto& t = m.triangles[f];
        out += "\t\t\t*MESH_FACE " + std::to_string(f) + ": A: " + std::to_string(t[0]) + " B: " +
               std::to_string(t[1]) + " C: " + std::to_string(t[2]) +
               " AB: 1 BC: 1 CA: 1\t*MESH_SMOOTHING 1\t*MESH_MTLID 0\n";
    }
    // There is one texture vertex per mesh vertex, in the same order, so both lists have the same
    // count. The third coordinate is a constant zero.
    out += "\t\t}\n\t\t*MESH_NUMTVERTEX " + std::to_string(m.vertexCount()) + "\n\t\t*MESH_TVERTLIST {\n";
    for (size_t i = 0; i < m.vertexCount(); ++i) {
        out += "\t\t\t*MESH_TVERT " + std::to_string(i) + '\t';
        AppendNumber(out, m.uvs[i].x);
        out += '\t';
        AppendNumber(out, m.uvs[i].y);
        out += "\t0.00000\n";
    }
    out += "\t\t}\n\t\t*MESH_NUMTVFACES " + std::to_string(m.triangles.size()) + "\n\t\t*MESH_TFACELIST {\n";
    // These faces repeat the indices of the face list, which is right only because uvs and
    // positions share their numbering.
    for (size_t f = 0; f < m.triangles.size(); ++f) {
        const auto& t = m.triangles[f];
        out += "\t\t\t*MESH_TFACE " + std::to_string(f) + '\t' + std::to_string(t[0]) + '\t' +
               std::to_string(t[1]) + '\t' + std::to_string(t[2]) + '\n';
    }
    out += "\t\t}\n\t\t*MESH_NORMALS {\n";
    for (size_t f = 0; f < m.triangles.size(); ++f) {
        const auto& t = m.triangles[f];
        // The face normal is taken from the Y-up positions and turned on output. Corners (0, 0,
        // 0), (1, 0, 0), (0, 1, 0) give (0, 0, 1), written as 0, -1, 0.
        const Vec3 n = Normalize(Cross(m.positions[t[1]] - m.positions[t[0]], m.positions[t[2]] - m.positions[t[0]]));
        out += "\t\t\t*MESH_FACENORMAL " + std::to_string(f) + '\t';
        AppendVector(out, n);
        out += '\n';
        // The three vertex normals follow their face in corner order. They come from the mesh, not
        // from the face, so a vertex shared by several triangles repeats the same normal under
        // each and shading stays smooth across the edge.
        for (uint32_t i : t) {
            out += "\t\t\t\t*MESH_VERTEXNORMAL " + std::to_string(i) + '\t';
            AppendVector(out, m.normals[i]);
            out += '\n';
        }
    }
    // The reference 0 is the index of the single material written above.
    out += "\t\t}\n\t}\n"
           "\t*PROP_MOTIONBLUR 0\n"
           "\t*PROP_CASTSHADOW 1\n"
           "\t*PROP_RECVSHADOW 1\n"
           "\t*MATERIAL_REF 0\n"
           "}\n";
    return out;
}

} // namespace assetgen::models
