#pragma once
// PNG and JPEG images in memory, read and written with the formats' reference libraries (libpng,
// libjpeg-turbo), which check every length against the data they are given. Rows run bottom to top,
// as OpenGL wants them, with one byte a channel.
#include <functional>
#include <memory>
#include <string>

struct DecodedImage {
    int width = 0;
    int height = 0;
    int channels = 0; // 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA
    std::shared_ptr<unsigned char[]> pixels; // width × height × channels bytes
};

// The largest image the engine takes: no side beyond the largest texture of today's GL drivers,
// and no more pixels than 256 MB hold at four bytes each. The header is checked before any pixel
// is decoded, so a small file cannot ask for more.
constexpr int MaxImageSide = 16384;
constexpr long long MaxImagePixels = 64ll << 20;

// What the limits are, for messages: "at most 16384 pixels a side and 64 megapixels in all".
std::string ImageLimitsText();

// What a reader of images has against an image of this size, in words that follow the file's name
// ("is 4096 × 4096 pixels, more than …"), or "" when it takes it.
using ImageSizeCheck = std::function<std::string(int width, int height)>;

// Decodes a PNG or JPEG file's bytes into `image`. On failure returns false and says what is wrong
// with the file in `problem`, in words that follow its name: "is damaged (…)", "is not a PNG or
// JPEG image", "is 40000 × 40000 pixels, more than …". `check` is asked once the header is read,
// before a pixel is decoded or memory is reserved for them; what it says refuses the image.
bool DecodeImage(const std::string& bytes, DecodedImage& image, std::string& problem, const ImageSizeCheck& check = {});

// What to do about an image file with `problem` from DecodeImage when it is more than replacing the
// file ("save it as …"); "" otherwise.
std::string ImageFix(const std::string& problem);

// Writes rows of `channels` bytes a pixel (3 or 4), bottom row first, as a PNG file; false with
// the reason in `problem` when it cannot.
bool WritePng(const std::string& path, int width, int height, int channels, const unsigned char* pixels,
              std::string& problem);
