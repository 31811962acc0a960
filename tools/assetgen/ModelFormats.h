#pragma once
// Writers for the two model formats the show uses: COLLADA (several meshes, one material each) and
// the ASCII scene export (one mesh). Both take geometry authored Y-up with triangles wound
// counter-clockwise seen from the front.
#include "MeshBuilder.h"

#include <string>
#include <vector>

namespace assetgen::models {

// A Phong material. Texture paths are stored as given, relative to the models' texture folder.
struct Surface {
    std::string name;
    std::string diffuseTexture;
    std::string specularTexture; // empty: none
    Vec3 specularColour{0.3f, 0.3f, 0.3f};
    float shininess = 20.0f;
};

struct Part {
    std::string name;
    Mesh mesh;
    Surface surface;
};

// The engine's loader lists the meshes of a COLLADA file in the order of `parts`.
std::string ColladaText(const std::vector<Part>& parts);

std::string AseText(const Part& part);

// Fixed-point text of a float with `decimals` digits, independent of the locale; never "-0".
void AppendNumber(std::string& out, float value, int decimals = 5);

} // namespace assetgen::models
