#include "core/FSUtils.h"

#include "core/Exception.h"

#include <GL/glew.h>
#include <IL/il.h>

#include <new>
#include <type_traits>

BoundImage::BoundImage()
{
    ilGenImages(1, &image);
    ilBindImage(image);
}

BoundImage::~BoundImage()
{
    ilBindImage(0);
    ilDeleteImages(1, &image);
}

namespace {

// A palette image would otherwise read as one index byte per pixel: expand it to its colours.
void ExpandPalette()
{
    if (ilGetInteger(IL_IMAGE_FORMAT) != IL_COLOUR_INDEX)
        return;
    const ILint palette = ilGetInteger(IL_PALETTE_TYPE);
    const bool alpha = palette == IL_PAL_RGBA32 || palette == IL_PAL_BGRA32;
    ilConvertImage(alpha ? IL_RGBA : IL_RGB, IL_UNSIGNED_BYTE);
}

} // namespace

static_assert(std::is_same_v<ILuint, unsigned>); // BoundImage keeps the name as unsigned
static_assert(IL_LUMINANCE == GL_LUMINANCE && IL_RGB == GL_RGB && IL_RGBA == GL_RGBA);

void InitializeImageLibrary()
{
    ilInit();
    ilEnable(IL_ORIGIN_SET);
    ilOriginFunc(IL_ORIGIN_LOWER_LEFT);
    ilEnable(IL_TYPE_SET);
    ilTypeFunc(IL_UNSIGNED_BYTE);
}

std::string ImageErrorText(unsigned error)
{
    switch (error) {
    case IL_FILE_ALREADY_EXISTS: return "the file already exists";
    case IL_COULD_NOT_OPEN_FILE: return "the file could not be opened";
    case IL_INVALID_EXTENSION: return "the file name has no known image extension";
    case IL_OUT_OF_MEMORY: return "out of memory";
    case IL_ILLEGAL_FILE_VALUE:
    case IL_INVALID_FILE_HEADER: return "the file is not a valid image";
    case IL_FORMAT_NOT_SUPPORTED:
    case IL_INVALID_ENUM: return "the image format is not supported";
    default: return (boost::format("image library error 0x%04X") % error).str();
    }
}

std::shared_ptr<unsigned char[]> UtilLoadImage(const std::string& path, int& format, int& width, int& height)
{
    BoundImage image;
    if (!ilLoadImage(path.c_str()))
        QUENLO_THROW(boost::format("Could not load image, error %1%") % ilGetError());
    ExpandPalette();
    width = ilGetInteger(IL_IMAGE_WIDTH);
    height = ilGetInteger(IL_IMAGE_HEIGHT);
    const int bytesPerPixel = ilGetInteger(IL_IMAGE_BYTES_PER_PIXEL);
    switch (bytesPerPixel) {
    case 1: format = GL_LUMINANCE; break;
    case 3: format = GL_RGB; break;
    case 4: format = GL_RGBA; break;
    default:
        QUENLO_THROW(boost::format("Loading image failed. Unknown image format with %1% bits per pixel") %
                     (bytesPerPixel * 8));
    }
    const size_t bytes = size_t(width) * size_t(height) * size_t(bytesPerPixel);
    std::shared_ptr<unsigned char[]> data(new (std::nothrow) unsigned char[bytes]);
    if (!data)
        QUENLO_THROW(boost::format("Loading image failed. Not enough memory. Tried to allocate %i bytes.") % bytes);
    ilCopyPixels(0, 0, 0, ILuint(width), ILuint(height), 1, ILenum(format), IL_UNSIGNED_BYTE, data.get());
    return data;
}
