#pragma once
// 2D textures from image files under "<resourceFolder>/textures/": sRGB, mip-mapped, with the
// largest anisotropy the driver offers, and cached by name while anyone holds them.
#include "gpu/CutoutMips.h"

#include <GL/glew.h>

#include <filesystem>
#include <memory>
#include <string>

// How the programs read a texture's alpha, which decides how its mip levels are made.
enum class AlphaUse {
    Blend,  // as a weight: levels averaged by the driver
    Cutout, // tested against CutoutAlphaThreshold: levels made by CutoutMipLevels, which keep the
            // share of texels that pass, so that cut-outs keep their coverage in the distance
};

class Texture {
public:
    // The texture for `name` (relative to the textures folder): the live one if it is held
    // somewhere, otherwise loaded anew. Binds on the active unit and leaves it unbound. `alpha`
    // matters only for an image with an alpha channel; each use is cached on its own.
    static std::shared_ptr<Texture> LoadFromFile(const std::string& name, AlphaUse alpha = AlphaUse::Blend);
    // An sRGB colour texture whose alpha is the (linear) first channel of a second image of the
    // same size, as one sampler reads both: cached as "colour+alpha".
    static std::shared_ptr<Texture> LoadWithAlpha(const std::string& colourName, const std::string& alphaName);

    Texture(GLenum dataFormat, GLuint texture, int imageWidth, int imageHeight, std::string loadedName)
        : format(dataFormat), textureName(texture), height(imageHeight), width(imageWidth), name(std::move(loadedName))
    {
    }
    ~Texture();
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    GLenum format; // GL_RGB, GL_RGBA or GL_RED (grey); GL_SRGB8 for a cube-map face record
    GLuint textureName;
    int height;
    int width;
    std::string name;
    AlphaUse alphaUse = AlphaUse::Blend; // how its mip levels were made
};

// What is wrong with an image of this size as a texture, in words that follow its file's name, when it
// is larger than the GL driver's largest texture; "" otherwise. Given to UtilLoadImage, so that
// such a file is refused from its header.
std::string TextureSizeProblem(int width, int height);

// Whether the texture holds every level down to 1 × 1, so that a mip-mapping filter can read it.
bool HasMipmaps(const Texture& texture);

// Applies the anisotropy textures are filtered with to the texture bound to `target`: the largest
// the driver supports, unless SetAnisotropyLimit lowered it.
void SetMaximumAnisotropy(GLenum target);
// Caps the anisotropy of textures loaded from now on (1 turns it off).
void SetAnisotropyLimit(float limit);
// Filters the texture within the nearest mip level instead of blending the two around it: half the
// texel reads, for maps smooth enough that the change of level leaves no visible seam.
void UseNearestMipLevel(const Texture& texture);

// A sampler object: while bound to a unit, its parameters stand for those of the texture read
// there, which stays as it is.
class SamplerObject {
public:
    SamplerObject();
    ~SamplerObject();
    SamplerObject(const SamplerObject&) = delete;
    SamplerObject& operator=(const SamplerObject&) = delete;

    void bind(GLuint unit) const { glBindSampler(unit, name); }
    static void Unbind(GLuint unit) { glBindSampler(unit, 0); }

protected:
    GLuint name = 0;
};

// Has the textures of this module read within their nearest mip level, as UseNearestMipLevel does:
// for a pass that can do with it. Its other parameters are those this module gives its textures.
class NearestMipSampler : public SamplerObject {
public:
    NearestMipSampler();
};

// Has a depth texture read as its depths, texel by texel, not through the comparison a shadow map
// is set up for (which a plain sampler may not read): to show the depths.
class DepthValueSampler : public SamplerObject {
public:
    DepthValueSampler();
};

// Pixel rows tightly packed (alignment 1) for uploads (GL_UNPACK_ALIGNMENT) or read-backs
// (GL_PACK_ALIGNMENT) while in scope: images of any width keep their rows.
class TightlyPackedRows {
public:
    explicit TightlyPackedRows(GLenum alignmentParameter) : parameter(alignmentParameter)
    {
        glGetIntegerv(parameter, &previous);
        glPixelStorei(parameter, 1);
    }
    ~TightlyPackedRows() { glPixelStorei(parameter, previous); }
    TightlyPackedRows(const TightlyPackedRows&) = delete;
    TightlyPackedRows& operator=(const TightlyPackedRows&) = delete;

private:
    GLenum parameter;
    GLint previous = 4;
};
