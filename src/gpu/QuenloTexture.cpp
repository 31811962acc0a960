#include "gpu/QuenloTexture.h"

#include "core/Exception.h"
#include "core/Log.h"
#include "core/Options.h"
#include "core/FSUtils.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>

namespace {

std::map<std::string, std::weak_ptr<Texture>> cache;
float anisotropyLimit = 1e9f;

// Deletes the texture unless released: a failed load leaves nothing behind.
struct TextureGuard {
    GLuint name = 0;
    ~TextureGuard()
    {
        if (name)
            glDeleteTextures(1, &name);
    }
    GLuint release() { return std::exchange(name, 0); }
};

} // namespace

Texture::~Texture()
{
    if (textureName)
        glDeleteTextures(1, &textureName);
}

void SetMaximumAnisotropy(GLenum target)
{
    GLfloat anisotropy = 1.0f;
    glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &anisotropy);
    glTexParameterf(target, GL_TEXTURE_MAX_ANISOTROPY_EXT, std::min(anisotropy, anisotropyLimit));
}

void SetAnisotropyLimit(float limit) { anisotropyLimit = std::max(limit, 1.0f); }

std::shared_ptr<Texture> Texture::LoadFromFile(const std::string& name)
{
    const std::filesystem::path path = std::filesystem::path(Option<std::string>("resourceFolder")) / "textures" / name;
    if (const auto entry = cache.find(name); entry != cache.end()) {
        if (auto texture = entry->second.lock()) {
            LogInfo(boost::format("Texture '%s' loaded from cache") % name);
            return texture;
        }
        cache.erase(entry);
    }
    LogInfo(boost::format("Loading texture '%s' from '%s'") % name % path.string());
    int format = 0, width = 0, height = 0;
    const auto pixels = UtilLoadImage(path.string(), format, width, height);

    TextureGuard texture;
    glGenTextures(1, &texture.name);
    glBindTexture(GL_TEXTURE_2D, texture.name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    SetMaximumAnisotropy(GL_TEXTURE_2D);

    GLint internalFormat = 0;
    switch (format) {
    case GL_RGB: internalFormat = GL_SRGB8; break;
    case GL_RGBA: internalFormat = GL_SRGB8_ALPHA8; break;
    case GL_LUMINANCE: {
        // Grey images are single-channel textures that read as (v, v, v, 1).
        internalFormat = GL_R8;
        format = GL_RED;
        const GLint swizzle[] = {GL_RED, GL_RED, GL_RED, GL_ONE};
        glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
        break;
    }
    default:
        glBindTexture(GL_TEXTURE_2D, 0);
        QUENLO_THROW(boost::format("Could not determine GL format for format %i") % format);
    }
    {
        const TightlyPackedRows packedRows(GL_UNPACK_ALIGNMENT);
        glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, GLenum(format), GL_UNSIGNED_BYTE,
                     pixels.get());
    }
    glGenerateMipmap(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);

    auto result = std::make_shared<Texture>(GLenum(format), texture.release(), width, height, name);
    cache[name] = result;
    LogInfo("Texture loaded successfully");
    return result;
}

bool HasMipmaps(const Texture& texture)
{
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, texture.textureName);
    const int last = int(std::floor(std::log2(double(std::max({texture.width, texture.height, 1})))));
    GLint width = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, last, GL_TEXTURE_WIDTH, &width);
    glBindTexture(GL_TEXTURE_2D, GLuint(bound));
    return width == 1;
}
