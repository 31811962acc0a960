/*
 * Draws two lines of lettering as coverage maps and composites them into one RGBA picture.
 * FindFont turns a pattern into a font file, the FreeType wrapper opens it, and Measure and Draw
 * walk the text with the same kerning and tracking so that centring holds. Dilate then grows the
 * inked canvases into outlines, and the union of those goes through Blur to become the shadow.
 * MakeLogo stacks the maps per pixel with Over, from shadow to lettering, and converts to straight
 * colour bytes last. Canvases count rows from the top, the image from the bottom.
 */
#include "Logo.h"
#include "TextureNoise.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>
#include <mutex>
#include <stdexcept>

namespace assetgen {

using namespace tex;

namespace {

std::mutex fontconfigMutex; // the default configuration is shared process state

// A grey canvas with its top row first, as FreeType draws.
struct Canvas {
    int width, height;
    std::vector<float> values;
    Canvas(int w, int h) : width(w), height(h), values(size_t(w) * size_t(h)) {}
    float& at(int x, int y) { return values[size_t(y) * size_t(width) + size_t(x)]; }
    float at(int x, int y) const { return values[size_t(y) * size_t(width) + size_t(x)]; }
};

struct FreeType {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    explicit FreeType(const std::filesystem::path& file)
    {
        if (FT_Init_FreeType(&library))
            throw std::runtime_error("FreeType could not start");
        if (FT_New_Face(library, file.c_str(), 0, &face)) {
            // The destructor does not run when the constructor throws, so the library has to be
            // released here.
            FT_Done_FreeType(library);
            throw std::runtime_error("FreeType could not open " + file.string());
        }
    }
    ~FreeType()
    {
        // The face goes first, because closing the library also destroys the faces it still owns.
        FT_Done_Face(face);
        FT_Done_FreeType(library);
    }
    // A copy would release the same handles twice.
    FreeType(const FreeType&) = delete;
    FreeType& operator=(const FreeType&) = delete;
};

// Pen advance of `text` in pixels at the face's current size, with `tracking` extra pixels
// between letters, kerning included.
double Measure(FT_Face face, const std::string& text, double tracking)
{
    double pen = 0;
    FT_UInt previous = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Each byte is taken as one character code, so the text must stay within Latin-1. Without
        // the unsigned cast, bytes above 127 would become huge codes where char is signed.
        const FT_UInt glyph = FT_Get_Char_Index(face, FT_ULong(static_cast<unsigned char>(text[i])));
        // Glyph 0 stands for a missing character, so pairs with it get no kerning, and neither
        // does the first letter.
        if (previous && glyph && FT_HAS_KERNING(face)) {
            FT_Vector kern;
            FT_Get_Kerning(face, previous, glyph, FT_KERNING_DEFAULT, &kern);
            // FreeType gives 26.6 fixed point here: 96 units are 1.5 pixels.
            pen += kern.x / 64.0;
        }
        if (FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT))
            throw std::runtime_error("FreeType could not load a glyph");
        pen += face->glyph->advance.x / 64.0 + (i + 1 < text.size() ? tracking : 0.0);
        previous = glyph;
    }
    return pen;
}

// Draws `text` centred on `centreX` with its baseline at `baseline` (rows from the top).
void Draw(Canvas& canvas, FT_Face face, const std::string& text, double tracking, double centreX, int baseline)
{
    // With a measured width of 860 and centreX at 512, the pen starts at 82.
    double pen = centreX - 0.5 * Measure(face, text, tracking);
    FT_UInt previous = 0;
    for (const char c : text) {
        const FT_UInt glyph = FT_Get_Char_Index(face, FT_ULong(static_cast<unsigned char>(c)));
        if (previous && glyph && FT_HAS_KERNING(face)) {
            FT_Vector kern;
            FT_Get_Kerning(face, previous, glyph, FT_KERNING_DEFAULT, &kern);
            pen += kern.x / 64.0;
        }
        if (FT_Load_Glyph(face, glyph, FT_LOAD_RENDER))
            throw std::runtime_error("FreeType could not render a glyph");
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        // bitmap_top counts upwards from the baseline while canvas rows run downwards, hence the
        // subtraction: baseline 290 and bitmap_top 70 put the first row at 220. Only the drawn
        // position is rounded; pen keeps its fraction, so rounding errors do not add up along the
        // line.
        const int left = int(std::lround(pen)) + slot->bitmap_left, top = baseline - slot->bitmap_top;
        for (unsigned row = 0; row < bitmap.rows; ++row)
            for (unsigned column = 0; column < bitmap.width; ++column) {
                const int x = left + int(column), y = top + int(row);
                if (x < 0 || y < 0 || x >= canvas.width || y >= canvas.height)
                    continue;
                // Rows lie pitch bytes apart, which can be more than width because of padding.
                const float coverage = bitmap.buffer[row * unsigned(bitmap.pitch) + column] / 255.0f;
                // Boxes of neighbouring glyphs can overlap; taking the maximum keeps ink that is
                // already there and stays within full coverage.
                canvas.at(x, y) = std::max(canvas.at(x, y), coverage);
            }
        pen += slot->advance.x / 64.0 + tracking;
        previous = glyph;
    }
}

// Grows the lettering by `radius` pixels (a round brush), for outlines.
Canvas Dilate(const Canvas& source, int radius)
{
    // Results go to a second canvas, since growing in place would feed grown pixels back into the
    // brush.
    Canvas out(source.width, source.height);
    for (int y = 0; y < source.height; ++y)
        for (int x = 0; x < source.width; ++x) {
            float best = 0;
            for (int dy = -radius; dy <= radius; ++dy) {
                const int yy = y + dy;
                if (yy < 0 || yy >= source.height)
                    continue;
                for (int dx = -radius; dx <= radius; ++dx) {
                    const int xx = x + dx;
                    const double d = std::sqrt(double(dx * dx + dy * dy));
                    // For radius 4, an offset of (3, 0) counts fully, (4, 0) has weight 0.5, and
                    // the corner (4, 4), at distance 5.66, lies beyond 4.5 and is skipped, which
                    // makes the brush round.
                    if (xx < 0 || xx >= source.width || d > radius + 0.5)
                        continue;
                    // Soft rim: the last half pixel of the brush counts partly.
                    const float weight = float(Clamp01(radius + 0.5 - d));
                    best = std::max(best, source.at(xx, yy) * weight);
                }
            }
            out.at(x, y) = best;
        }
    return out;
}

// Three box blurs approximate a Gaussian; the lettering keeps clear of the borders.
Canvas Blur(const Canvas& source, int radius)
{
    Canvas out(source.width, source.height);
    out.values = BlurWrapped(BlurWrapped(BlurWrapped(source.values, source.width, source.height, radius),
                                         source.width, source.height, radius),
                             source.width, source.height, radius);
    return out;
}

// Premultiplied colour and coverage, composited back to front.
struct Layer {
    Vec3 colour;
    double alpha;
};
// Takes a straight colour and premultiplies it itself. Coverage 0.6 over nothing gives alpha 0.6;
// another 0.5 on top gives 0.5 + 0.6 * 0.5 = 0.8.
void Over(Layer& under, Vec3 colour, double alpha)
{
    under.colour = colour * alpha + under.colour * (1.0 - alpha);
    under.alpha = alpha + under.alpha * (1.0 - alpha);
}

} // namespace

std::filesystem::path FindFont(const std::string& pattern)
{
    std::lock_guard lock(fontconfigMutex);
    if (!FcInit())
        throw std::runtime_error("fontconfig could not start");
    FcPattern* request = FcNameParse(reinterpret_cast<const FcChar8*>(pattern.c_str()));
    if (!request)
        throw std::runtime_error("bad font pattern " + pattern);
    // Both substitutions must come before the match, which expects configuration rules and
    // defaults to be filled in. fontconfig then picks the closest font, so an absent family
    // usually yields another font instead of an exception.
    FcConfigSubstitute(nullptr, request, FcMatchPattern);
    FcDefaultSubstitute(request);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, request, &result);
    FcPatternDestroy(request);
    std::filesystem::path file;
    FcChar8* name = nullptr;
    // name points into match, so the path has to be copied before match is destroyed.
    if (match && FcPatternGetString(match, FC_FILE, 0, &name) == FcResultMatch)
        file = reinterpret_cast<const char*>(name);
    if (match)
        FcPatternDestroy(match);
    if (file.empty())
        throw std::runtime_error("no font for " + pattern);
    return file;
}

Image MakeLogo()
{
    constexpr int width = 1024, height = 512;
    const std::string title = "ONDREVIA", subtitle = "a QuenloEngine demo";

    Canvas titleInk(width, height), subtitleInk(width, height);
    {
        FreeType font(FindFont("DejaVu Serif:bold"));
        // Size the title to fill most of the width, whatever the font's metrics.
        FT_Set_Pixel_Sizes(font.face, 0, 100);
        // Width grows nearly in proportion to size, tracking included, so one trial at 100 pixels
        // is enough: a natural width of 1000 gives size 86, and the line comes out about 860 wide.
        const double natural = Measure(font.face, title, 100 * 0.14);
        const int size = int(100.0 * 860.0 / natural);
        FT_Set_Pixel_Sizes(font.face, 0, FT_UInt(size));
        Draw(titleInk, font.face, title, size * 0.14, width / 2.0, 290);
    }
    {
        FreeType font(FindFont("DejaVu Sans"));
        FT_Set_Pixel_Sizes(font.face, 0, 40);
        Draw(subtitleInk, font.face, subtitle, 40 * 0.12, width / 2.0, 380);
    }

    const Canvas titleOutline = Dilate(titleInk, 4), subtitleOutline = Dilate(subtitleInk, 2);
    Canvas shadowSource(width, height);
    // The maximum joins both outlines without counting overlapping coverage twice.
    for (size_t i = 0; i < shadowSource.values.size(); ++i)
        shadowSource.values[i] = std::max(titleOutline.values[i], subtitleOutline.values[i]);
    const Canvas shadow = Blur(shadowSource, 7);

    // A thin rule between the lines, fading out toward its ends.
    Canvas rule(width, height);
    // The rule spans 250 pixels on each side of the centre, so along falls from 1 at x = 262 to 0
    // at x = 512 and rises again.
    for (int x = 262; x < width - 262; ++x) {
        const double along = std::abs((x - width / 2.0) / (width / 2.0 - 262));
        const float strength = float(SmoothStep(1.0, 0.5, along));
        rule.at(x, 321) = 0.4f * strength;
        rule.at(x, 322) = strength;
        rule.at(x, 323) = 0.4f * strength;
    }

    const Vec3 shadowColour = Srgb(24, 14, 10), outline = Srgb(58, 28, 16);
    const Vec3 top = Srgb(255, 244, 206), bottom = Srgb(242, 136, 52), subtitleColour = Srgb(246, 240, 228);
    const Vec3 ruleColour = Srgb(250, 206, 128);
    // The title's extent, for its vertical gradient.
    int inkTop = height, inkBottom = 0;
    // Faint edge pixels are ignored. Without any ink above 0.5 the extent stays inverted, and the
    // max(1, ...) in the gradient below keeps the divisor positive.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (titleInk.at(x, y) > 0.5f) {
                inkTop = std::min(inkTop, y);
                inkBottom = std::max(inkBottom, y);
            }

    Image image(width, height, 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            Layer pixel{shadowColour * 0.0, 0.0};
            // Reading from up and left moves the shadow the other way: pixel (100, 200) takes the
            // value at (95, 193).
            const int sx = std::max(0, x - 5), sy = std::max(0, y - 7); // shadow falls down-right
            Over(pixel, shadowColour, 0.6 * shadow.at(sx, sy));
            Over(pixel, outline, 0.92 * titleOutline.at(x, y));
            Over(pixel, outline, 0.85 * subtitleOutline.at(x, y));
            // With ink from row 200 to 290, row 245 gives 0.5; rows outside the ink clamp to 0 or
            // 1.
            const double g = Clamp01(double(y - inkTop) / std::max(1, inkBottom - inkTop));
            // Sunlit from above: pale gold at the top, warm orange below, a bright band across.
            Vec3 fill = Mix(top, bottom, SmoothStep(0.15, 1.0, g));
            // The band is centred at 0.3 of the height and fades out 0.14 to either side.
            fill = fill + Srgb(255, 250, 235) * (0.25 * SmoothStep(0.14, 0.0, std::abs(g - 0.3)));
            Over(pixel, fill, titleInk.at(x, y));
            Over(pixel, ruleColour, rule.at(x, y));
            Over(pixel, subtitleColour, subtitleInk.at(x, y));
            // Transparent texels carry the shadow colour, so filtering does not darken edges
            // with black.
            const Vec3 straight = pixel.alpha > 0.0 ? pixel.colour * (1.0 / pixel.alpha) : shadowColour;
            uint8_t* p = image.at(x, height - 1 - y); // images are stored bottom row first
            p[0] = LinearToSrgb(straight.x);
            p[1] = LinearToSrgb(straight.y);
            p[2] = LinearToSrgb(straight.z);
            // Alpha is coverage, so it is scaled linearly and rounded, without the sRGB curve used
            // for the colours.
            p[3] = uint8_t(std::floor(Clamp01(pixel.alpha) * 255.0 + 0.5));
        }
    return image;
}

} // namespace assetgen
