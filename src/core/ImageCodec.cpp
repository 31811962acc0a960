#include "core/ImageCodec.h"

#include <png.h>
#include <turbojpeg.h>

#include <cstring>
#include <memory>
#include <new>

namespace {

bool IsPng(const std::string& bytes) { return bytes.size() >= 8 && png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8) == 0; }

bool IsJpeg(const std::string& bytes) { return bytes.size() >= 3 && std::memcmp(bytes.data(), "\xFF\xD8\xFF", 3) == 0; }

// The problem with an image of this size, or "".
std::string SizeProblem(long long width, long long height)
{
    if (width >= 1 && height >= 1 && width <= MaxImageSide && height <= MaxImageSide && width * height <= MaxImagePixels)
        return "";
    return "is " + std::to_string(width) + " × " + std::to_string(height) + " pixels, more than the engine takes (" +
           ImageLimitsText() + ")";
}

// Reserves the pixels of an image whose size has been checked; false when memory runs out.
bool Reserve(DecodedImage& image)
{
    image.pixels.reset(new (std::nothrow) unsigned char[size_t(image.width) * size_t(image.height) * size_t(image.channels)]);
    return image.pixels != nullptr;
}

std::string OutOfMemory(const DecodedImage& image)
{
    return "cannot be decoded: its " + std::to_string(image.width) + " × " + std::to_string(image.height) +
           " pixels do not fit in the memory left";
}

bool DecodePng(const std::string& bytes, DecodedImage& image, std::string& problem)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    // Frees libpng's state on every way out.
    const std::unique_ptr<png_image, void (*)(png_imagep)> owned(&png, png_image_free);
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) {
        problem = std::string("is damaged (") + png.message + ")";
        return false;
    }
    if (problem = SizeProblem(png.width, png.height); !problem.empty())
        return false;
    // Palette images arrive as their colours, with alpha when the palette has transparency.
    const bool colour = png.format & PNG_FORMAT_FLAG_COLOR, alpha = png.format & PNG_FORMAT_FLAG_ALPHA;
    image.width = int(png.width);
    image.height = int(png.height);
    image.channels = (colour ? 3 : 1) + (alpha ? 1 : 0);
    png.format = colour ? (alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB) : (alpha ? PNG_FORMAT_GA : PNG_FORMAT_GRAY);
    if (!Reserve(image)) {
        problem = OutOfMemory(image);
        return false;
    }
    // A negative stride puts the bottom row first.
    const png_int_32 stride = -png_int_32(PNG_IMAGE_ROW_STRIDE(png));
    if (!png_image_finish_read(&png, nullptr, image.pixels.get(), stride, nullptr)) {
        problem = std::string("is damaged (") + png.message + ")";
        return false;
    }
    return true;
}

// The library's message without the name of the function that reports it.
std::string JpegMessage(tjhandle decoder)
{
    std::string message = tjGetErrorStr2(decoder);
    if (const size_t call = message.find("(): "); call != std::string::npos)
        message.erase(0, call + 4);
    return message;
}

bool DecodeJpeg(const std::string& bytes, DecodedImage& image, std::string& problem)
{
    const std::unique_ptr<void, int (*)(tjhandle)> decoder(tjInitDecompress(), tjDestroy);
    if (!decoder) {
        problem = "cannot be decoded: the JPEG decoder did not start";
        return false;
    }
    auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    int width = 0, height = 0, subsampling = 0, colourSpace = 0;
    if (tjDecompressHeader3(decoder.get(), data, (unsigned long)bytes.size(), &width, &height, &subsampling,
                            &colourSpace) != 0) {
        problem = "is damaged (" + JpegMessage(decoder.get()) + ")";
        return false;
    }
    if (problem = SizeProblem(width, height); !problem.empty())
        return false;
    const bool grey = colourSpace == TJCS_GRAY;
    image.width = width;
    image.height = height;
    image.channels = grey ? 1 : 3;
    if (!Reserve(image)) {
        problem = OutOfMemory(image);
        return false;
    }
    // Damage the library would paper over (data that ends early, say) is refused, and so is a
    // progressive file of unreasonably many scans, which could take minutes.
    const int flags = TJFLAG_BOTTOMUP | TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS;
    if (tjDecompress2(decoder.get(), data, (unsigned long)bytes.size(), image.pixels.get(), width, 0, height,
                      grey ? TJPF_GRAY : TJPF_RGB, flags) != 0) {
        problem = "is damaged (" + JpegMessage(decoder.get()) + ")";
        return false;
    }
    return true;
}

} // namespace

std::string ImageLimitsText()
{
    return "at most " + std::to_string(MaxImageSide) + " pixels a side and " + std::to_string(MaxImagePixels >> 20) +
           " megapixels in all";
}

bool DecodeImage(const std::string& bytes, DecodedImage& image, std::string& problem)
{
    image = {};
    if (IsPng(bytes))
        return DecodePng(bytes, image, problem);
    if (IsJpeg(bytes))
        return DecodeJpeg(bytes, image, problem);
    problem = bytes.empty() ? "is empty" : "is not a PNG or JPEG image";
    return false;
}

bool WritePng(const std::string& path, int width, int height, int channels, const unsigned char* pixels,
              std::string& problem)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = png_uint_32(width);
    png.height = png_uint_32(height);
    png.format = channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    const png_int_32 stride = -png_int_32(PNG_IMAGE_ROW_STRIDE(png));
    const bool written = png_image_write_to_file(&png, path.c_str(), 0, pixels, stride, nullptr);
    if (!written)
        problem = png.message;
    png_image_free(&png);
    return written;
}
