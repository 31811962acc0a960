/*
 * Turns a list of parts into one COLLADA document, built library by library in a single string:
 * images, effects, materials, geometries, then the scene. The libraries are tied together only by
 * ids derived from the part names: a scene node points to a geometry and a material, the material
 * to an effect, and the effect to its images. Renaming an id in one place therefore means changing
 * the places that link to it. AppendNumber formats the floats and serves the ASE writer too.
 */
#include "ModelFormats.h"

#include <charconv>
#include <cmath>

namespace assetgen::models {

// Uses to_chars because it ignores the locale: the decimal separator is a point everywhere, and
// the digits don't depend on global settings.
void AppendNumber(std::string& out, float value, int decimals)
{
    char buffer[64];
    const float scale = std::pow(10.0f, float(decimals));
    // With 4 decimals the scale is 10000, so -0.00004 becomes 0.4, falls below one half and is
    // written as 0.0000.
    if (std::fabs(value) * scale < 0.5f)
        value = 0.0f; // rounds to zero: write "0.000", not "-0.000"
    // The largest float has 39 digits before the point; with sign and point that leaves room in
    // the buffer for 23 decimals.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    out.append(buffer, result.ptr);
}

namespace {

// The fixed fourth component is an alpha of 1.
void AppendColour(std::string& out, Vec3 c)
{
    out += "<color>";
    AppendNumber(out, c.x, 4);
    out += ' ';
    AppendNumber(out, c.y, 4);
    out += ' ';
    AppendNumber(out, c.z, 4);
    out += " 1</color>";
}

// Values is a flat list whose length must be a multiple of stride, and params must hold one letter
// per component, so stride letters. The array counts single floats and the accessor counts whole
// elements: 4 vertices at stride 3 give 12 and 4.
void AppendSource(std::string& out, const std::string& id, const std::vector<float>& values, int stride,
                  const char* params)
{
    const size_t count = values.size() / size_t(stride);
    out += "        <source id=\"" + id + "\">\n          <float_array id=\"" + id + "-array\" count=\"" +
           std::to_string(values.size()) + "\">";
    for (size_t i = 0; i < values.size(); ++i) {
        // Two spaces separate elements and one separates components: at stride 3 the wider gap
        // comes before values 3, 6, 9. XML readers treat both alike, so it only helps the eye.
        if (i)
            out += (i % size_t(stride)) ? " " : "  ";
        AppendNumber(out, values[i]);
    }
    out += "</float_array>\n          <technique_common>\n            <accessor source=\"#" + id +
           "-array\" count=\"" + std::to_string(count) + "\" stride=\"" + std::to_string(stride) + "\">";
    // Each letter becomes its own param, so "XYZ" yields X, Y and Z in that order.
    for (const char* p = params; *p; ++p)
        out += std::string("<param name=\"") + *p + "\" type=\"float\"/>";
    out += "</accessor>\n          </technique_common>\n        </source>\n";
}

} // namespace

// Part names must be unique, since the ids are built from them, and free of XML special
// characters, since names and texture paths are inserted without escaping. An empty list is
// harmless: the loops write nothing and the libraries stay empty.
std::string ColladaText(const std::vector<Part>& parts)
{
    // The importer numbers materials in the order of their ids, and the engine walks the meshes from
    // the last material to the first; ids counting down keep the meshes in the order of `parts`.
    auto materialId = [&](size_t i) { return "m" + std::to_string(parts.size() - 1 - i) + "-" + parts[i].name; };

    std::string out;
    out.reserve(1 << 20);
    // The timestamps are constants so that the same parts give the same bytes on each run. Y_UP
    // matches the mesh as it is, so unlike in the ASE text no axes are swapped below.
    out += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">\n"
           "  <asset>\n"
           "    <contributor><authoring_tool>quenlo-assetgen</authoring_tool></contributor>\n"
           "    <created>2000-01-01T00:00:00</created>\n"
           "    <modified>2000-01-01T00:00:00</modified>\n"
           "    <unit name=\"meter\" meter=\"1\"/>\n"
           "    <up_axis>Y_UP</up_axis>\n"
           "  </asset>\n";

    out += "  <library_images>\n";
    // Image ids come from the part, not from the texture path, so two parts sharing a texture list
    // it twice under different ids.
    for (const Part& part : parts) {
        out += "    <image id=\"" + part.name + "-diffuse-image\"><init_from>" + part.surface.diffuseTexture +
               "</init_from></image>\n";
        if (!part.surface.specularTexture.empty())
            out += "    <image id=\"" + part.name + "-specular-image\"><init_from>" +
                   part.surface.specularTexture + "</init_from></image>\n";
    }
    out += "  </library_images>\n";

    out += "  <library_effects>\n";
    for (const Part& part : parts) {
        const Surface& s = part.surface;
        out += "    <effect id=\"" + part.name + "-effect\">\n      <profile_COMMON>\n";
        // Each texture needs a chain of two parameters: the sampler names the surface, and the
        // surface names the image id from the library above. The suffixes must match on both
        // sides.
        for (const char* kind : {"diffuse", "specular"}) {
            // The same test as in the image library; without it the surface would point to an
            // image that was not written.
            if (std::string(kind) == "specular" && s.specularTexture.empty())
                continue;
            const std::string base = part.name + "-" + kind;
            out += "        <newparam sid=\"" + base + "-surface\"><surface type=\"2D\"><init_from>" + base +
                   "-image</init_from></surface></newparam>\n";
            out += "        <newparam sid=\"" + base + "-sampler\"><sampler2D><source>" + base +
                   "-surface</source></sampler2D></newparam>\n";
        }
        out += "        <technique sid=\"common\">\n          <phong>\n"
               "            <emission><color>0 0 0 1</color></emission>\n"
               "            <ambient><color>0.2 0.2 0.2 1</color></ambient>\n"
               "            <diffuse><texture texture=\"" +
               part.name + "-diffuse-sampler\" texcoord=\"UVSET0\"/></diffuse>\n            <specular>";
        // The specular slot holds either a colour or a texture. When a texture is present the
        // surface's specular colour is not written at all.
        if (s.specularTexture.empty())
            AppendColour(out, s.specularColour);
        else
            out += "<texture texture=\"" + part.name + "-specular-sampler\" texcoord=\"UVSET0\"/>";
        out += "</specular>\n            <shininess><float>";
        // Written as the plain exponent, without the division by 128 that the ASE text applies.
        AppendNumber(out, s.shininess, 2);
        out += "</float></shininess>\n          </phong>\n        </technique>\n"
               "      </profile_COMMON>\n    </effect>\n";
    }
    out += "  </library_effects>\n";

    out += "  <library_materials>\n";
    // Of three parts, the first gets an id starting with m2, the next m1 and the last m0. The id
    // carries the part's name, while the name attribute carries the surface's.
    for (size_t i = 0; i < parts.size(); ++i)
        out += "    <material id=\"" + materialId(i) + "\" name=\"" + parts[i].surface.name +
               "\"><instance_effect url=\"#" + parts[i].name + "-effect\"/></material>\n";
    out += "  </library_materials>\n";

    out += "  <library_geometries>\n";
    for (const Part& part : parts) {
        const Mesh& m = part.mesh;
        std::vector<float> positions, normals, uvs;
        // Flattens the vectors into float lists, three per position and normal and two per uv,
        // matching the strides passed to AppendSource. Normals and uvs are read by the position's
        // index, so they must be at least as long.
        for (size_t i = 0; i < m.vertexCount(); ++i) {
            positions.insert(positions.end(), {m.positions[i].x, m.positions[i].y, m.positions[i].z});
            normals.insert(normals.end(), {m.normals[i].x, m.normals[i].y, m.normals[i].z});
            uvs.insert(uvs.end(), {m.uvs[i].x, m.uvs[i].y});
        }
        const std::string g = part.name + "-mesh";
        out += "    <geometry id=\"" + g + "\" name=\"" + part.name + "\">\n      <mesh>\n";
        AppendSource(out, g + "-positions", positions, 3, "XYZ");
        AppendSource(out, g + "-normals", normals, 3, "XYZ");
        AppendSource(out, g + "-uv", uvs, 2, "ST");
        // COLLADA does not let triangles name a position source directly; they reach it through
        // this vertices element, which is why the VERTEX input below links to it.
        out += "        <vertices id=\"" + g + "-vertices\"><input semantic=\"POSITION\" source=\"#" + g +
               "-positions\"/></vertices>\n";
        // One index per corner serves all three inputs (they share offset 0).
        out += "        <triangles material=\"" + part.name + "-symbol\" count=\"" +
               std::to_string(m.triangles.size()) + "\">\n";
        out += "          <input semantic=\"VERTEX\" source=\"#" + g + "-vertices\" offset=\"0\"/>\n";
        out += "          <input semantic=\"NORMAL\" source=\"#" + g + "-normals\" offset=\"0\"/>\n";
        out += "          <input semantic=\"TEXCOORD\" source=\"#" + g + "-uv\" offset=\"0\" set=\"0\"/>\n";
        out += "          <p>";
        // Each corner needs a single number because the inputs share an offset. Triangles (0, 1,
        // 2) and (2, 1, 3) are written as "0 1 2  2 1 3", in the mesh's own winding.
        for (size_t t = 0; t < m.triangles.size(); ++t) {
            if (t)
                out += "  ";
            const auto& tri = m.triangles[t];
            out += std::to_string(tri[0]) + ' ' + std::to_string(tri[1]) + ' ' + std::to_string(tri[2]);
        }
        out += "</p>\n        </triangles>\n      </mesh>\n    </geometry>\n";
    }
    out += "  </library_geometries>\n";

    out += "  <library_visual_scenes>\n    <visual_scene id=\"Scene\" name=\"Scene\">\n";
    for (size_t i = 0; i < parts.size(); ++i) {
        const Part& part = parts[i];
        // The matrix is the identity, so mesh coordinates are already scene coordinates. The
        // symbol must equal the one on the part's triangles, as that is how the material finds
        // them. UVSET0 is the texcoord name used in the effects; the binding ties it to set 0 of
        // the TEXCOORD input, and without it the textures would have no declared coordinates.
        out += "      <node id=\"" + part.name + "-node\" name=\"" + part.name + "\">\n"
               "        <matrix sid=\"transform\">1 0 0 0  0 1 0 0  0 0 1 0  0 0 0 1</matrix>\n"
               "        <instance_geometry url=\"#" + part.name + "-mesh\">\n"
               "          <bind_material><technique_common>\n"
               "            <instance_material symbol=\"" + part.name + "-symbol\" target=\"#" + materialId(i) + "\">\n"
               "              <bind_vertex_input semantic=\"UVSET0\" input_semantic=\"TEXCOORD\" input_set=\"0\"/>\n"
               "            </instance_material>\n"
               "          </technique_common></bind_material>\n"
               "        </instance_geometry>\n"
               "      </node>\n";
    }
    // The scene link must repeat the id given to the visual scene, as this is what makes its nodes
    // the content of the document.
    out += "    </visual_scene>\n  </library_visual_scenes>\n"
           "  <scene><instance_visual_scene url=\"#Scene\"/></scene>\n"
           "</COLLADA>\n";
    return out;
}

} // namespace assetgen::models
