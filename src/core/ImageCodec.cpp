#include "core/ImageCodec.h"

#include <png.h>
#include <turbojpeg.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr const char* CmykProblem = "has CMYK colours, a colour space the engine does not read";

bool IsPng(const std::string& bytes) { return bytes.size() >= 8 && png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8) == 0; }

bool IsJpeg(const std::string& bytes) { return bytes.size() >= 3 && std::memcmp(bytes.data(), "\xFF\xD8\xFF", 3) == 0; }

// The problem with an image of this size, the engine's limits first, or "".
std::string SizeProblem(long long width, long long height, const ImageSizeCheck& check)
{
    if (width >= 1 && height >= 1 && width <= MaxImageSide && height <= MaxImageSide && width * height <= MaxImagePixels)
        return check ? check(int(width), int(height)) : "";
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

// A PNG being read from memory. libpng reports errors by a long jump, so the functions that call it
// hold nothing that needs destroying; what they make lives here.
struct PngRead {
    explicit PngRead(const std::string& file) : bytes(file) {}
    ~PngRead() { png_destroy_read_struct(&png, &info, nullptr); }
    PngRead(const PngRead&) = delete;
    PngRead& operator=(const PngRead&) = delete;

    const std::string& bytes;
    size_t at = 0;
    png_structp png = nullptr;
    png_infop info = nullptr;
    char message[256] = "";
};

void PngError(png_structp png, png_const_charp message)
{
    auto* read = static_cast<PngRead*>(png_get_error_ptr(png));
    std::snprintf(read->message, sizeof(read->message), "%s", message);
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

void PngBytes(png_structp png, png_bytep into, png_size_t size)
{
    auto* read = static_cast<PngRead*>(png_get_io_ptr(png));
    if (size > read->bytes.size() - read->at)
        png_error(png, "the file ends early");
    std::memcpy(into, read->bytes.data() + read->at, size);
    read->at += size;
}

// Reads the header and sets the transformations: palettes to colours, transparency to alpha, grey
// of fewer bits to bytes, 16-bit channels to their high bytes. Limits what a chunk may ask for
// before it is read: no image beyond the engine's sides, no chunk beyond 8 MB, and the text, colour
// profile and other chunks the engine has no use for are not even decompressed.
bool ReadPngHeader(PngRead& read)
{
    read.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &read, PngError, PngWarning);
    if (!read.png || !(read.info = png_create_info_struct(read.png))) {
        std::snprintf(read.message, sizeof(read.message), "the PNG decoder did not start");
        return false;
    }
    if (setjmp(png_jmpbuf(read.png)))
        return false;
    png_set_read_fn(read.png, &read, PngBytes);
    png_set_user_limits(read.png, MaxImageSide, MaxImageSide);
    png_set_chunk_malloc_max(read.png, 8u << 20);
    png_set_chunk_cache_max(read.png, 128);
    static const png_byte ignored[] = "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0eXIf\0";
    png_set_keep_unknown_chunks(read.png, PNG_HANDLE_CHUNK_NEVER, ignored, 6);
    png_set_keep_unknown_chunks(read.png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_read_info(read.png, read.info);
    png_set_expand(read.png);
    png_set_strip_16(read.png);
    png_set_interlace_handling(read.png);
    png_read_update_info(read.png, read.info);
    return true;
}

bool ReadPngRows(PngRead& read, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(read.png)))
        return false;
    png_read_image(read.png, rows);
    return true;
}

// The size in the header chunk, which comes first, straight after the signature; false when the
// bytes hold no such chunk (libpng then says what is wrong).
bool PngHeaderSize(const std::string& bytes, long long& width, long long& height)
{
    if (bytes.size() < 24 || bytes.compare(12, 4, "IHDR") != 0)
        return false;
    const auto word = [&bytes](size_t at) {
        long long value = 0;
        for (size_t i = 0; i < 4; ++i)
            value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
        return value;
    };
    width = word(16);
    height = word(20);
    return true;
}

bool DecodePng(const std::string& bytes, DecodedImage& image, std::string& problem, const ImageSizeCheck& check)
{
    // The size is read from the header before libpng reads it: libpng refuses a side beyond the
    // engine's as "invalid", and nothing else is worth reading of an image whose size is refused.
    long long headerWidth = 0, headerHeight = 0;
    const bool sized = PngHeaderSize(bytes, headerWidth, headerHeight);
    if (sized && headerWidth >= 1 && headerHeight >= 1)
        if (problem = SizeProblem(headerWidth, headerHeight, check); !problem.empty())
            return false;
    PngRead read(bytes);
    if (!ReadPngHeader(read)) {
        problem = std::string("is damaged (") + read.message + ")";
        return false;
    }
    const png_uint_32 width = png_get_image_width(read.png, read.info), height = png_get_image_height(read.png, read.info);
    if (!sized || width != headerWidth || height != headerHeight)
        if (problem = SizeProblem(width, height, check); !problem.empty())
            return false;
    image.width = int(width);
    image.height = int(height);
    image.channels = png_get_channels(read.png, read.info);
    if (!Reserve(image)) {
        problem = OutOfMemory(image);
        return false;
    }
    // The bottom row first.
    std::vector<png_bytep> rows(height);
    const size_t stride = size_t(width) * size_t(image.channels);
    for (size_t y = 0; y < height; ++y)
        rows[y] = image.pixels.get() + (height - 1 - y) * stride;
    if (!ReadPngRows(read, rows.data())) {
        problem = std::string("is damaged (") + read.message + ")";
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

bool DecodeJpeg(const std::string& bytes, DecodedImage& image, std::string& problem, const ImageSizeCheck& check)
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
    // Ink (CMYK, YCCK) is no colour a texture holds; the library would refuse it only midway.
    if (colourSpace == TJCS_CMYK || colourSpace == TJCS_YCCK) {
        problem = CmykProblem;
        return false;
    }
    if (problem = SizeProblem(width, height, check); !problem.empty())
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

std::string ImageFix(const std::string& problem)
{
    return problem == CmykProblem ? "save it as an RGB or greyscale JPEG or PNG" : "";
}

bool DecodeImage(const std::string& bytes, DecodedImage& image, std::string& problem, const ImageSizeCheck& check)
{
    image = {};
    if (IsPng(bytes))
        return DecodePng(bytes, image, problem, check);
    if (IsJpeg(bytes))
        return DecodeJpeg(bytes, image, problem, check);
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
