/*
 * Builds model files as text, without touching the disk; a test saves the returned string where
 * the loader will look. Collada turns three lists into one document in which every cross-reference
 * is an id made from a list position: "m1" is the second material, "e1" its effect, "g0" the first
 * geometry. Nodes come last and tie the two together through their instances. AseQuad fills two
 * values into an otherwise fixed ASE scene. Both insert the caller's strings unescaped, so names
 * and paths must not contain characters that are special in XML or a closing quote.
 */
#pragma once
// Hand-written COLLADA and ASE files for the model loader tests.
#include <sstream>
#include <string>
#include <vector>

struct DaeMaterial {
    // Written only as the name attribute. References use the list position, so two materials may
    // share a name and still be told apart.
    std::string name;
    std::string shading = "phong";  // the COLLADA technique element: phong, lambert, blinn, constant
    std::string diffuseTexture;     // empty: a plain colour
    // Empty: no image, sampler or specular element is written.
    std::string specularTexture;
};

// With uvs false the texture coordinate source is still written, but the triangles no longer refer
// to it.
struct DaeGeometry {
    bool uvs = true;
    float offsetX = 0.0f; // keeps geometries apart so the importer does not merge them
};

// Both are positions in the lists passed to Collada and are not range-checked: each must be below
// its list's size, or the url points at an id the document does not define.
struct DaeInstance {
    int geometry;
    int material;
};

// The name becomes both the id and the name of the element, and XML ids must be unique, so it must
// differ between nodes and from generated ids such as "g0".
struct DaeNode {
    std::string name;
    std::vector<DaeInstance> instances;
};

inline std::string Collada(const std::vector<DaeMaterial>& materials, const std::vector<DaeGeometry>& geometries,
                           const std::vector<DaeNode>& nodes)
{
    std::ostringstream x;
    x << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">\n"
         "<asset><unit name=\"meter\" meter=\"1\"/><up_axis>Y_UP</up_axis></asset>\n<library_images>\n";
    // Ids keep the material's position even when others have no image: if only the second material
    // has a specular texture, the list holds just "s1". The effect loop below repeats the same
    // emptiness tests, so it refers only to images written here.
    for (size_t m = 0; m < materials.size(); ++m) {
        if (!materials[m].diffuseTexture.empty())
            x << "<image id=\"d" << m << "\"><init_from>" << materials[m].diffuseTexture << "</init_from></image>\n";
        if (!materials[m].specularTexture.empty())
            x << "<image id=\"s" << m << "\"><init_from>" << materials[m].specularTexture << "</init_from></image>\n";
    }
    x << "</library_images>\n<library_effects>\n";
    // COLLADA 1.4 reaches an image in two steps: a surface names the image and a sampler names the
    // surface. For "d0" this writes "d0-surface" and "d0-sampler"; the texture elements below must
    // use that sampler name.
    auto sampler = [&](const std::string& image, const std::string& id) {
        x << "<newparam sid=\"" << id << "-surface\"><surface type=\"2D\"><init_from>" << image
          << "</init_from></surface></newparam><newparam sid=\"" << id << "-sampler\"><sampler2D><source>" << id
          << "-surface</source></sampler2D></newparam>\n";
    };
    for (size_t m = 0; m < materials.size(); ++m) {
        const DaeMaterial& mat = materials[m];
        x << "<effect id=\"e" << m << "\"><profile_COMMON>\n";
        // In profile_COMMON the parameters have to stand before the technique that uses them.
        if (!mat.diffuseTexture.empty())
            sampler("d" + std::to_string(m), "d" + std::to_string(m));
        if (!mat.specularTexture.empty())
            sampler("s" + std::to_string(m), "s" + std::to_string(m));
        x << "<technique sid=\"common\"><" << mat.shading << ">";
        // The red part grows by 0.1 per position, so plain materials differ in colour: the first
        // is 0 0.5 0.5, the third 0.2 0.5 0.5.
        if (mat.diffuseTexture.empty())
            x << "<diffuse><color>" << 0.1 * double(m) << " 0.5 0.5 1</color></diffuse>";
        else
            x << "<diffuse><texture texture=\"d" << m << "-sampler\" texcoord=\"UV\"/></diffuse>";
        if (!mat.specularTexture.empty())
            x << "<specular><texture texture=\"s" << m << "-sampler\" texcoord=\"UV\"/></specular>";
        x << "</" << mat.shading << "></technique></profile_COMMON></effect>\n";
    }
    x << "</library_effects>\n<library_materials>\n";
    for (size_t m = 0; m < materials.size(); ++m)
        x << "<material id=\"m" << m << "\" name=\"" << materials[m].name << "\"><instance_effect url=\"#e" << m
          << "\"/></material>\n";
    x << "</library_materials>\n<library_geometries>\n";
    for (size_t g = 0; g < geometries.size(); ++g) {
        // Shifts only x: an offset of 5 puts the corners at x = 4 and x = 6, with y still from -1
        // to 1.
        const float o = geometries[g].offsetX;
        // The corners run counter-clockwise seen from +z, starting at the bottom left, and the
        // texture coordinates follow the same order. The counts are the raw numbers: 4 corners × 3
        // = 12 and 4 × 2 = 8.
        x << "<geometry id=\"g" << g << "\"><mesh>\n"
          << "<source id=\"g" << g << "-p\"><float_array id=\"g" << g << "-pa\" count=\"12\">" << o - 1 << " -1 0 "
          << o + 1 << " -1 0 " << o + 1 << " 1 0 " << o - 1 << " 1 0</float_array><technique_common><accessor source=\"#g"
          << g << "-pa\" count=\"4\" stride=\"3\"><param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/>"
          << "<param name=\"Z\" type=\"float\"/></accessor></technique_common></source>\n"
          << "<source id=\"g" << g << "-t\"><float_array id=\"g" << g << "-ta\" count=\"8\">0 0 1 0 1 1 0 1</float_array>"
          << "<technique_common><accessor source=\"#g" << g << "-ta\" count=\"4\" stride=\"2\"><param name=\"S\" "
          << "type=\"float\"/><param name=\"T\" type=\"float\"/></accessor></technique_common></source>\n"
          << "<vertices id=\"g" << g << "-v\"><input semantic=\"POSITION\" source=\"#g" << g << "-p\"/></vertices>\n"
          << "<triangles material=\"mat\" count=\"2\"><input semantic=\"VERTEX\" source=\"#g" << g
          << "-v\" offset=\"0\"/>";
        // With texture coordinates each corner takes two indices, position then coordinate. Both
        // sources list the corners in the same order, so the pairs are equal: "0 0 1 1 2 2" is the
        // triangle 0, 1, 2. Without them each corner is a single index.
        if (geometries[g].uvs)
            x << "<input semantic=\"TEXCOORD\" source=\"#g" << g << "-t\" offset=\"1\" set=\"0\"/><p>0 0 1 1 2 2 0 0 2 2 3 3</p>";
        else
            x << "<p>0 1 2 0 2 3</p>";
        x << "</triangles></mesh></geometry>\n";
    }
    x << "</library_geometries>\n<library_visual_scenes><visual_scene id=\"Scene\">\n";
    for (const DaeNode& node : nodes) {
        x << "<node id=\"" << node.name << "\" name=\"" << node.name << "\">";
        // The symbol "mat" matches the material attribute of every triangles element, so the
        // instance decides the material and one geometry can appear with several. "UV" is the
        // texcoord name used in the effects; it is bound to set 0 here.
        for (const DaeInstance& i : node.instances)
            x << "<instance_geometry url=\"#g" << i.geometry << "\"><bind_material><technique_common>"
              << "<instance_material symbol=\"mat\" target=\"#m" << i.material << "\"><bind_vertex_input semantic=\"UV\" "
              << "input_semantic=\"TEXCOORD\" input_set=\"0\"/></instance_material></technique_common></bind_material>"
              << "</instance_geometry>";
        x << "</node>\n";
    }
    x << "</visual_scene></library_visual_scenes><scene><instance_visual_scene url=\"#Scene\"/></scene>\n</COLLADA>\n";
    return x.str();
}

// One textured quad whose material uses the given ASE shading name ("Phong", "Flat", ...).
inline std::string AseQuad(const std::string& shading, const std::string& bitmap)
{
    // The shading name goes in bare and the bitmap path in quotes. MATERIAL_REF 0 picks the single
    // entry of the material list. The edge flags are 0 only on the diagonal that the faces share:
    // CA of face 0 and AB of face 1, both between vertices 0 and 2.
    return "*3DSMAX_ASCIIEXPORT\t200\n*MATERIAL_LIST {\n\t*MATERIAL_COUNT 1\n\t*MATERIAL 0 {\n"
           "\t\t*MATERIAL_NAME \"Stone\"\n\t\t*MATERIAL_CLASS \"Standard\"\n"
           "\t\t*MATERIAL_DIFFUSE 0.8\t0.8\t0.8\n\t\t*MATERIAL_SHADING " + shading + "\n"
           "\t\t*MAP_DIFFUSE {\n\t\t\t*MAP_CLASS \"Bitmap\"\n\t\t\t*BITMAP \"" + bitmap + "\"\n\t\t}\n\t}\n}\n"
           "*GEOMOBJECT {\n\t*NODE_NAME \"Quad\"\n\t*MESH {\n\t\t*MESH_NUMVERTEX 4\n\t\t*MESH_NUMFACES 2\n"
           "\t\t*MESH_VERTEX_LIST {\n\t\t\t*MESH_VERTEX 0\t-1\t-1\t0\n\t\t\t*MESH_VERTEX 1\t1\t-1\t0\n"
           "\t\t\t*MESH_VERTEX 2\t1\t1\t0\n\t\t\t*MESH_VERTEX 3\t-1\t1\t0\n\t\t}\n"
           "\t\t*MESH_FACE_LIST {\n\t\t\t*MESH_FACE 0: A: 0 B: 1 C: 2 AB: 1 BC: 1 CA: 0 *MESH_SMOOTHING 1 *MESH_MTLID 0\n"
           "\t\t\t*MESH_FACE 1: A: 0 B: 2 C: 3 AB: 0 BC: 1 CA: 1 *MESH_SMOOTHING 1 *MESH_MTLID 0\n\t\t}\n"
           "\t\t*MESH_NUMTVERTEX 4\n\t\t*MESH_TVERTLIST {\n\t\t\t*MESH_TVERT 0\t0\t0\t0\n\t\t\t*MESH_TVERT 1\t1\t0\t0\n"
           "\t\t\t*MESH_TVERT 2\t1\t1\t0\n\t\t\t*MESH_TVERT 3\t0\t1\t0\n\t\t}\n\t\t*MESH_NUMTVFACES 2\n"
           "\t\t*MESH_TFACELIST {\n\t\t\t*MESH_TFACE 0\t0\t1\t2\n\t\t\t*MESH_TFACE 1\t0\t2\t3\n\t\t}\n\t}\n"
           "\t*MATERIAL_REF 0\n}\n";
}
