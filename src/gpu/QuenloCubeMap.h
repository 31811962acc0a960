#pragma once
// Cube maps from six numbered face images: "sky.jpg" reads sky1.jpg … sky6.jpg (+X, −X, +Y, −Y,
// +Z, −Z) from "<resourceFolder>/textures/".
#include "gpu/QuenloTexture.h"

#include <array>
#include <memory>
#include <string>

class CubeMap {
public:
    // Binds on the active unit and leaves it unbound. Not cached.
    static std::shared_ptr<CubeMap> LoadFromFile(const std::string& name);

    CubeMap(GLuint texture, std::shared_ptr<std::array<std::shared_ptr<Texture>, 6>> faceRecords)
        : textureName(texture), faces(std::move(faceRecords))
    {
    }
    ~CubeMap();
    CubeMap(const CubeMap&) = delete;
    CubeMap& operator=(const CubeMap&) = delete;

    GLuint textureName;
    // Size and name of each face; they refer to this cube map's texture, which the cube map owns.
    std::shared_ptr<std::array<std::shared_ptr<Texture>, 6>> faces;
};

// The file of face `index` (0…5): the number index + 1 goes before the last "." of the path.
std::string CubeMapFacePath(const std::string& path, int index);
