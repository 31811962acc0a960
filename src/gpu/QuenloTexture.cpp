/*
 * Turns image files into GL textures and sets how they are filtered. A load first looks for a live
 * texture in the cache; on a miss it reads the file, unless the image is larger than the driver
 * allows, uploads the pixels with their mip levels and enters the result in the cache under its
 * key. The cache holds weak pointers, so the callers own the textures and the last one to let go
 * deletes the GL object. Changing the anisotropy cap affects only what is set up afterwards. The
 * GL calls need a current context.
 */
#include "gpu/QuenloTexture.h"

#include "core/Exception.h"
#include "core/Log.h"
#include "core/ResourceFolder.h"
#include "core/FSUtils.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <vector>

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

// Textures are made and changed on whichever unit is active; what was bound there is put back, so
// that a render target kept bound on its unit stays bound whatever is loaded after it.
class KeepBoundTexture {
public:
    // Asks about the unit active now; the destructor binds on the unit active then, so the active
    // unit must not change in between.
    KeepBoundTexture() { glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous); }
    ~KeepBoundTexture() { glBindTexture(GL_TEXTURE_2D, GLuint(previous)); }
    KeepBoundTexture(const KeepBoundTexture&) = delete;
    KeepBoundTexture& operator=(const KeepBoundTexture&) = delete;

private:
    GLint previous = 0;
};

} // namespace

Texture::~Texture()
{
    if (textureName)
        glDeleteTextures(1, &textureName);
}

namespace {

float TextureAnisotropy()
{
    // Stays 1, which means no anisotropy, if the driver does not know the parameter, as a failed
    // query writes nothing. With a driver maximum of 16 and a limit of 4 the result is 4.
    GLfloat anisotropy = 1.0f;
    glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &anisotropy);
    return std::min(anisotropy, anisotropyLimit);
}

} // namespace

void SetMaximumAnisotropy(GLenum target) { glTexParameterf(target, GL_TEXTURE_MAX_ANISOTROPY_EXT, TextureAnisotropy()); }

SamplerObject::SamplerObject() { glGenSamplers(1, &name); }

SamplerObject::~SamplerObject() { glDeleteSamplers(1, &name); }

NearestMipSampler::NearestMipSampler()
{
    glSamplerParameteri(name, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glSamplerParameteri(name, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glSamplerParameteri(name, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glSamplerParameteri(name, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
    glSamplerParameterf(name, GL_TEXTURE_MAX_ANISOTROPY_EXT, TextureAnisotropy());
}

DepthValueSampler::DepthValueSampler()
{
    glSamplerParameteri(name, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(name, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(name, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glSamplerParameteri(name, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glSamplerParameteri(name, GL_TEXTURE_COMPARE_MODE, GL_NONE);
}

// GL refuses values below 1, so a limit of 0 becomes 1.
void SetAnisotropyLimit(float limit) { anisotropyLimit = std::max(limit, 1.0f); }

namespace {

std::filesystem::path TexturePath(const std::string& name)
{
    return ResourceFolder() / "textures" / name;
}

std::shared_ptr<Texture> Cached(const std::string& name)
{
    const auto entry = cache.find(name);
    if (entry == cache.end())
        return nullptr;
    if (auto texture = entry->second.lock()) {
        LogInfo(boost::format("Texture '%s' loaded from cache") % name);
        return texture;
    }
    // The last holder has let go: the expired entry is dropped and the caller loads anew.
    cache.erase(entry);
    return nullptr;
}

// A repeating, mip-mapped texture of the pixels; colours are sRGB, alpha and grey are linear. Cached
// under `key`.
std::shared_ptr<Texture> Upload(const unsigned char* pixels, int format, int width, int height, const std::string& name,
                                const std::string& key, AlphaUse alpha = AlphaUse::Blend)
{
    // Declared before the guard, so destroyed after it: on a throw the new texture is deleted
    // first, and then the earlier binding is put back.
    const KeepBoundTexture keep;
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
        // The upload, the cut-out test below and the stored Texture::format all use this, so a
        // grey image is recorded as GL_RED.
        format = GL_RED;
        const GLint swizzle[] = {GL_RED, GL_RED, GL_RED, GL_ONE};
        glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
        break;
    }
    default:
        QUENLO_THROW(boost::format("Could not determine GL format for format %i") % format);
    }
    {
        // Under GL's default alignment of 4, a row of 5 RGB pixels, 15 bytes, would be read as 16
        // and the rows after it would shift.
        const TightlyPackedRows packedRows(GL_UNPACK_ALIGNMENT);
        glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, GLenum(format), GL_UNSIGNED_BYTE, pixels);
        if (alpha == AlphaUse::Cutout && format == GL_RGBA) {
            int level = 0;
            for (const MipLevel& mip : CutoutMipLevels(pixels, width, height))
                glTexImage2D(GL_TEXTURE_2D, ++level, internalFormat, mip.width, mip.height, 0, GL_RGBA,
                             GL_UNSIGNED_BYTE, mip.rgba.data());
        } else {
            alpha = AlphaUse::Blend;
        }
    }
    // Also reached by a cut-out request for an image without alpha, which was turned into Blend
    // above. Levels made by CutoutMipLevels are not overwritten.
    if (alpha == AlphaUse::Blend)
        glGenerateMipmap(GL_TEXTURE_2D);

    auto result = std::make_shared<Texture>(GLenum(format), texture.release(), width, height, name);
    result->alphaUse = alpha;
    cache[key] = result;
    LogInfo("Texture loaded successfully");
    return result;
}

int Channels(int format) { return format == GL_RGBA ? 4 : format == GL_RGB ? 3 : 1; }

// The sRGB decoding curve on 0 to 1: a straight line near black, a power above. For a byte of 128,
// v is 0.502 and the result 0.216, which the table in LoadWithAlpha stores as 55.
float SrgbToLinear(float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); }

} // namespace

std::shared_ptr<Texture> Texture::LoadFromFile(const std::string& name, AlphaUse alpha)
{
    // The two uses have different mip levels, so each gets its own entry; the Texture's name stays
    // the plain file name.
    const std::string key = alpha == AlphaUse::Cutout ? name + " (cut-out)" : name;
    if (auto texture = Cached(key))
        return texture;
    const std::string path = TexturePath(name).string();
    LogInfo(boost::format("Loading texture '%s' from '%s'%s") % name % path %
            (alpha == AlphaUse::Cutout ? " as a cut-out" : ""));
    int format = 0, width = 0, height = 0;
    const auto pixels = UtilLoadImage(path, format, width, height, TextureSizeProblem);
    return Upload(pixels.get(), format, width, height, name, key, alpha);
}

std::shared_ptr<Texture> Texture::LoadWithAlpha(const std::string& colourName, const std::string& alphaName)
{
    const std::string name = colourName + "+" + alphaName;
    if (auto texture = Cached(name))
        return texture;
    const std::string colourPath = TexturePath(colourName).string(), alphaPath = TexturePath(alphaName).string();
    LogInfo(boost::format("Loading texture '%s' from '%s' with the alpha of '%s'") % name % colourPath % alphaPath);
    int colourFormat = 0, width = 0, height = 0, alphaFormat = 0, alphaWidth = 0, alphaHeight = 0;
    const auto colour = UtilLoadImage(colourPath, colourFormat, width, height, TextureSizeProblem);
    // Read without the size check: this image is never uploaded itself, and the test below demands
    // the size of the colour image, which was checked.
    const auto alpha = UtilLoadImage(alphaPath, alphaFormat, alphaWidth, alphaHeight);
    if (alphaWidth != width || alphaHeight != height)
        QUENLO_THROW_ADVISED(boost::format("The texture '%s' is %i x %i pixels but '%s', which gives its alpha, is "
                                           "%i x %i; both must be the same size") %
                                 colourName % width % height % alphaName % alphaWidth % alphaHeight,
                             quenlo::FileAdvice(alphaPath, "image",
                                                (boost::format("is %i × %i pixels, not the %i × %i of %s") % alphaWidth %
                                                 alphaHeight % width % height % colourName)
                                                    .str()));
    // The alpha holds what a colour image would read as on the GPU: its first channel decoded from
    // sRGB, grey taken as it is.
    std::array<unsigned char, 256> toAlpha{};
    for (int v = 0; v < 256; ++v)
        toAlpha[size_t(v)] = alphaFormat == GL_LUMINANCE ? (unsigned char)v
                                                          : (unsigned char)std::lround(255.0f * SrgbToLinear(v / 255.0f));
    const size_t pixelCount = size_t(width) * size_t(height);
    std::vector<unsigned char> rgba(pixelCount * 4);
    const int colourChannels = Channels(colourFormat), alphaChannels = Channels(alphaFormat);
    for (size_t i = 0; i < pixelCount; ++i) {
        // A grey colour image gives its one channel to red, green and blue; a fourth channel of
        // the colour image is ignored, since the other image supplies alpha.
        for (int c = 0; c < 3; ++c)
            rgba[i * 4 + size_t(c)] = colour[i * size_t(colourChannels) + size_t(colourChannels == 1 ? 0 : c)];
        rgba[i * 4 + 3] = toAlpha[alpha[i * size_t(alphaChannels)]];
    }
    return Upload(rgba.data(), GL_RGBA, width, height, name, name);
}

std::string TextureSizeProblem(int width, int height)
{
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    if (width <= largest && height <= largest)
        return "";
    return "is " + std::to_string(width) + " × " + std::to_string(height) +
           " pixels, more than this GL driver's largest texture (" + std::to_string(largest) + " a side)";
}

// Changes the texture itself, so it holds for everyone who got the same one from the cache; a
// NearestMipSampler does it only while bound.
void UseNearestMipLevel(const Texture& texture)
{
    const KeepBoundTexture keep;
    glBindTexture(GL_TEXTURE_2D, texture.textureName);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
}

bool HasMipmaps(const Texture& texture)
{
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, texture.textureName);
    // The level where the longer side is down to 1: for 640 × 480, log2 gives 9.3 and the level is
    // 9. The 1 in the maximum keeps zero sizes out of the logarithm.
    const int last = int(std::floor(std::log2(double(std::max({texture.width, texture.height, 1})))));
    GLint width = 0;
    // A level that was never defined reports width 0. Only the last level is asked about, which is
    // there when Upload made the chain.
    glGetTexLevelParameteriv(GL_TEXTURE_2D, last, GL_TEXTURE_WIDTH, &width);
    glBindTexture(GL_TEXTURE_2D, GLuint(bound));
    return width == 1;
}
