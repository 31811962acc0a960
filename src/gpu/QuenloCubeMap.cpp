/*
 * Builds an OpenGL cube map from six numbered images and deletes its texture with the object.
 * Loading hands the new texture to a CubeMap before reading a file, then decodes, checks and
 * uploads one face at a time and makes the mipmaps last. The face records carry the same texture
 * name as the cube map, so the destructor clears theirs before deleting it once. Loading and
 * destruction both need a current GL context.
 */
#include "gpu/QuenloCubeMap.h"

#include "core/Exception.h"
#include "core/Log.h"
#include "core/ResourceFolder.h"
#include "core/FSUtils.h"

#include <filesystem>

CubeMap::~CubeMap()
{
    // `faces` must not be null; single slots may be, as when loading stopped before the sixth
    // face.
    for (const auto& face : *faces)
        if (face)
            face->textureName = 0; // the face records do not own the texture
    if (textureName)
        glDeleteTextures(1, &textureName);
}

std::string CubeMapFacePath(const std::string& path, int index)
{
    // The path must contain a dot: without one the second substr throws std::out_of_range, so
    // LoadFromFile checks first.
    const size_t dot = path.rfind('.');
    return path.substr(0, dot) + std::to_string(index + 1) + path.substr(dot);
}

namespace {

// A cube map's faces are squares of one size; a face of another size would leave the cube map
// incomplete, and it samples as black.
void CheckFaceSize(const std::string& face, int width, int height, const Texture* first)
{
    std::string problem;
    if (width != height)
        problem = (boost::format("is %i × %i pixels, but a cube map's faces must be square") % width % height).str();
    else if (first && (width != first->width || height != first->height))
        problem = (boost::format("is %i × %i pixels, but the first face is %i × %i; all six must be the same size") %
                   width % height % first->width % first->height)
                      .str();
    if (!problem.empty())
        QUENLO_THROW_ADVISED("Could not load cube map: the face " + face + " " + problem,
                             quenlo::FileAdvice(face, "image", problem));
}

} // namespace

std::shared_ptr<CubeMap> CubeMap::LoadFromFile(const std::string& name)
{
    const std::string path = (ResourceFolder() / "textures" / name).string();
    LogInfo(boost::format("Loading cubemap '%s' from '%s'") % name % path);
    if (path.rfind('.') == std::string::npos)
        QUENLO_THROW("Could not load texture. Invalid filename. File Extension missing.");

    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_CUBE_MAP, texture);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    SetMaximumAnisotropy(GL_TEXTURE_CUBE_MAP);

    auto faces = std::make_shared<std::array<std::shared_ptr<Texture>, 6>>();
    auto cubeMap = std::make_shared<CubeMap>(texture, faces); // owns the texture from here on
    {
        // Under GL's default alignment of 4, a 5-pixel RGB row of 15 bytes would be read as 16 and
        // skew the image.
        const TightlyPackedRows packedRows(GL_UNPACK_ALIGNMENT);
        for (int i = 0; i < 6; ++i) {
            int format = 0, width = 0, height = 0;
            std::shared_ptr<unsigned char[]> pixels;
            try {
                const std::string face = CubeMapFacePath(path, i);
                pixels = UtilLoadImage(face, format, width, height, TextureSizeProblem);
                // Face 0 is checked only for being square; its record, stored below, is the
                // measure for the other five.
                CheckFaceSize(face, width, height, i == 0 ? nullptr : (*faces)[0].get());
            } catch (...) {
                // Unwinding also drops `cubeMap`, whose destructor deletes the half-filled
                // texture.
                glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
                throw;
            }
            // The six face targets are consecutive enum values, so i = 3 uploads sky4.jpg to the
            // −Y face.
            glTexImage2D(GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + i), 0, GL_SRGB8, width, height, 0, GLenum(format),
                         GL_UNSIGNED_BYTE, pixels.get());
            (*faces)[size_t(i)] = std::make_shared<Texture>(GL_SRGB8, texture, width, height, name);
        }
    }
    glGenerateMipmap(GL_TEXTURE_CUBE_MAP);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_BASE_LEVEL, 0);
    // Sampling stops at level 4, 64 pixels wide for a 1024-pixel face.
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAX_LEVEL, 4);
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    LogInfo("Cubemap loaded successfully");
    return cubeMap;
}
