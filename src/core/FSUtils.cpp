/*
 * Loads images into plain pixel memory and answers questions about writability and size on disk. A
 * load binds a BoundImage, expands a palette and copies the pixels out, so the library's image can
 * go while the returned memory lives on. InitializeImageLibrary has to run before the first load,
 * since row order and channel type are library-wide settings.
 */
#include "core/FSUtils.h"

#include "core/Exception.h"

#include <GL/glew.h>
#include <IL/il.h>

#include <fstream>
#include <iterator>
#include <new>
#include <type_traits>

#include <unistd.h>

BoundImage::BoundImage()
{
    ilGenImages(1, &image);
    ilBindImage(image);
}

BoundImage::~BoundImage()
{
    // The default image 0 is bound again, not the one bound before, so these objects must not be
    // nested.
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
    // Only these two types carry alpha; other palettes become three bytes per pixel.
    const bool alpha = palette == IL_PAL_RGBA32 || palette == IL_PAL_BGRA32;
    ilConvertImage(alpha ? IL_RGBA : IL_RGB, IL_UNSIGNED_BYTE);
}

} // namespace

static_assert(std::is_same_v<ILuint, unsigned>); // BoundImage keeps the name as unsigned
// The format UtilLoadImage returns for OpenGL is also given to ilCopyPixels, so the numbers must
// agree.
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
        QUENLO_THROW_ADVISED(boost::format("Could not load image, error %1%") % ilGetError(), quenlo::ResourceAdvice(path));
    // Has to precede the queries below: it turns 1 byte per pixel into 3 or 4.
    ExpandPalette();
    width = ilGetInteger(IL_IMAGE_WIDTH);
    height = ilGetInteger(IL_IMAGE_HEIGHT);
    const int bytesPerPixel = ilGetInteger(IL_IMAGE_BYTES_PER_PIXEL);
    switch (bytesPerPixel) {
    case 1: format = GL_LUMINANCE; break;
    case 3: format = GL_RGB; break;
    case 4: format = GL_RGBA; break;
    default:
        QUENLO_THROW_ADVISED(boost::format("Loading image failed. Unknown image format with %1% bits per pixel") %
                                 (bytesPerPixel * 8),
                             quenlo::ResourceAdvice(path));
    }
    // Widened before multiplying: 40000 by 40000 pixels at 4 bytes is 6400000000, beyond an int.
    const size_t bytes = size_t(width) * size_t(height) * size_t(bytesPerPixel);
    // Without nothrow a failed allocation would throw bad_alloc and skip the message below.
    std::shared_ptr<unsigned char[]> data(new (std::nothrow) unsigned char[bytes]);
    if (!data)
        QUENLO_THROW(boost::format("Loading image failed. Not enough memory. Tried to allocate %i bytes.") % bytes);
    ilCopyPixels(0, 0, 0, ILuint(width), ILuint(height), 1, ILenum(format), IL_UNSIGNED_BYTE, data.get());
    return data;
}

std::string UnwritableReason(const std::filesystem::path& file)
{
    namespace fs = std::filesystem;
    std::error_code ignored;
    // A bare name has no parent path; made absolute, its parent is the working directory.
    const fs::path target = fs::absolute(file, ignored);
    if (fs::is_directory(target, ignored))
        return "it is a folder";
    // Named by this process, so that processes checking the same place at once do not meet.
    const fs::path probe =
        target.parent_path() / ("." + target.filename().string() + "." + std::to_string(getpid()) + ".probe");
    // The stream is a temporary, closed at the end of this statement and thus before the removal.
    const bool made = static_cast<bool>(std::ofstream(probe).put('\n'));
    if (!fs::remove(probe, ignored) || !made)
        return "its folder " + target.parent_path().string() + " does not exist or cannot be written";
    return "";
}

std::string SizeText(std::uintmax_t bytes)
{
    if (bytes < 1000)
        return std::to_string(bytes) + " bytes";
    const char* const units[] = {"kB", "MB", "GB", "TB"};
    double size = double(bytes) / 1000.0;
    size_t unit = 0;
    // 77100000 bytes start as 77100 kB and one more division gives 77.1 MB; TB is the last unit
    // however large the size.
    for (; size >= 1000.0 && unit + 1 < std::size(units); ++unit)
        size /= 1000.0;
    return (boost::format("%.1f %s") % size % units[unit]).str();
}

std::uintmax_t SizeOnDisk(const std::filesystem::path& path)
{
    namespace fs = std::filesystem;
    std::error_code ignored;
    if (!fs::is_directory(path, ignored)) {
        // A path that does not exist also comes here and counts as 0.
        const std::uintmax_t size = fs::file_size(path, ignored);
        return ignored ? 0 : size;
    }
    std::uintmax_t total = 0;
    for (const auto& entry : fs::recursive_directory_iterator(path, ignored))
        if (entry.is_regular_file(ignored))
            total += entry.file_size(ignored);
    return total;
}
