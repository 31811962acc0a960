#pragma once
// Text: fonts rendered once into a glyph atlas (one row where it fits), lines of text turned into
// meshes at one screen pixel per font pixel, and the rules of the on-screen log console. A
// process-wide cache follows every string weakly, so that a window resize can rebuild them at the
// new pixel size.
#include "core/Log.h"

#include <GL/glew.h>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Shader;
struct FT_FaceRec_;
struct FT_Bitmap_;

// Metrics and atlas place of one character. All zero for a character that has no glyph: it then
// draws nothing and does not move the pen.
// Sizes and offsets are in the atlas's texels: GlyphAtlas::oversample of them a screen pixel.
struct Glyph {
    float advanceX = 0.0f; // pen advance in whole texels
    float advanceY = 0.0f;
    uint32_t width = 0; // bitmap size in texels
    uint32_t rows = 0;
    int32_t left = 0; // bitmap offset from the pen
    int32_t top = 0;  // top row of the bitmap above the baseline
    float texX = 0.0f; // left edge in the atlas, as a fraction of its width
    float texY = 0.0f; // top edge in the atlas, as a fraction of its height
};

using GlyphTable = std::array<Glyph, 128>;

// A font's glyphs rasterised side by side in one row, a column apart, or in rows a row apart where
// one would be wider than the largest texture: coverage 0…255, rows top first, `width` × `height`
// bytes.
struct GlyphAtlas {
    int width = 0;
    int height = 0;
    int oversample = 1; // texels a screen pixel, a side
    std::vector<uint8_t> coverage;
    GlyphTable glyphs{};
};

// The largest font file read: the largest fonts installed (whole scripts of ideographs) take tens
// of megabytes.
constexpr std::uintmax_t MaxFontFileBytes = 128u << 20;

// The largest size small fonts are rasterised at, oversampled.
constexpr int LargestOversampledSize = 128;
// Atlas texels a screen pixel a side for a font of `pixelSize` pixels: 4, or 2, as long as that
// stays within LargestOversampledSize, else 1. Small text is rasterised larger and each pixel
// drawn takes the mean of the texels it covers: glyphs then sit on quarter pixels and are shaped as
// at any larger size scaled down, instead of each being snapped to whole pixels.
int GlyphOversampling(int pixelSize);

// The glyphs of the font file `file` at `pixelSize` pixels, `oversample` texels a pixel, without GL:
// what a font's atlas holds (with GlyphOversampling(pixelSize), unless its largest texture is small). Throws, naming the file and what is wrong with it, when it is no
// regular file, is larger than MaxFontFileBytes, is no font FreeType reads, or its glyphs would make
// an atlas of more than `largestSide` texels a side. Needs Font::InitializeLoader.
GlyphAtlas RasterizeFontFile(const std::string& file, int pixelSize, int largestSide, int oversample = 1);

class Font {
public:
    struct impl {
        FT_FaceRec_* face = nullptr;
        int pixelSize = 0;  // on the screen
        int oversample = 1; // atlas texels a pixel, a side (GlyphOversampling)
        GLuint atlasTexture = 0;
        GlyphTable glyphs{};
    };

    // Opens FreeType; throws when it cannot. Fonts load only while it is open.
    static void InitializeLoader();
    // Closes FreeType, which releases every face still open, and logs it. False when it was not open.
    static bool DestroyLoader();
    // `fileName` from the system's font directories, or its installed substitute, at `pixelSize`
    // pixels (scaled with the window when ScaleTextWithWindow asks for it). Builds the atlas on
    // texture unit 8 and leaves that unit active with the atlas bound. Throws when there is no
    // such file or FreeType rejects it.
    static std::shared_ptr<Font> LoadSystemFont(const std::string& fileName, int pixelSize);

    Font() = default;
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // Family and style, as "DejaVu Sans Mono Bold".
    std::string getName() const;
    // Rasterises the glyphs anew at `pixelSize` into a new atlas, so text stays crisp at any
    // size; strings of the font need a rebuild afterwards.
    void setPixelSize(int pixelSize);

    std::shared_ptr<impl> data;
    std::string file;   // the font file it was loaded from, for messages
    int designSize = 0; // the pixel size asked for at load
    int atlasWidth = 0;
    int atlasHeight = 0;

private:
    void buildAtlas();
    void uploadAtlas(const GlyphAtlas& atlas);
};

// A glyph's coverage, 0…255, as tightly packed rows top first, whatever layout FreeType rendered it
// in: 1, 2, 4 or 8 bits of grey per pixel, or a colour glyph's alpha. Throws for the sub-pixel
// (LCD) layouts, which the atlas cannot hold.
std::vector<uint8_t> GlyphCoverage(const FT_Bitmap_& bitmap);

// One corner of a glyph quad: position relative to the string's origin on the baseline, in
// normalised device units, and atlas coordinates.
struct TextVertex {
    float x, y, s, t;
};
static_assert(sizeof(TextVertex) == 16);

struct TextMesh {
    std::vector<TextVertex> vertices;
    float width = 0.0f; // pixels from the first glyph's left edge to the last one's right edge
};

// Two triangles per visible character of `text` (up to its first zero byte), from glyphs of an atlas
// of `oversample` texels a pixel. Bytes above 127 have no glyph and add nothing.
TextMesh BuildTextMesh(const GlyphTable& glyphs, int atlasWidth, int atlasHeight, const std::string& text,
                       float scaleX, float scaleY, int oversample = 1);

// One line of text, ready to draw with "textshader".
class RenderableString {
public:
    // `scaleX` and `scaleY` are the size of a pixel in normalised device units (2 / framebuffer size).
    RenderableString(std::shared_ptr<Font> font, std::string text, float scaleX, float scaleY,
                     std::shared_ptr<Shader> program);
    ~RenderableString();
    RenderableString(const RenderableString&) = delete;
    RenderableString& operator=(const RenderableString&) = delete;

    // Builds the mesh from the current fields; call it after changing `text` or the scales.
    void rebuild();

    std::shared_ptr<Font> font;
    std::string text;
    float scaleX = 0.0f;
    float scaleY = 0.0f;
    int vertexCount = 0;
    std::shared_ptr<Shader> program;
    float width = 0.0f;
    GLuint vertexBuffer = 0;
    GLuint vertexArray = 0;
};

// The cache of every string, followed weakly. Adding one prunes the cache once it holds more than 50.
void CacheString(const std::shared_ptr<RenderableString>& string);
// Forgets the strings that are gone and reports how many on standard output.
void PruneStrings();
// The window's resize handler: rebuilds every live string for the new framebuffer size, after
// rasterising every font at the new scale when text scales with the window.
void RescaleStrings(int width, int height, void* = nullptr);

// The framebuffer size text is scaled for until the next RescaleStrings (the size at start-up);
// 0 × 0 is ignored.
void SetTextFramebufferSize(int width, int height);

// Text designed for a `designWidth` × `designHeight` framebuffer: fonts loaded from now on, and all
// fonts at every resize, are rasterised at their size times TextScale. 0 × 0 (the default) keeps
// every font at the pixel size it was loaded with.
void ScaleTextWithWindow(int designWidth, int designHeight);
// min(width / designWidth, height / designHeight) of the latest framebuffer size, so text that fits
// the design size fits every window; 1 when text does not scale.
float TextScale();
// A length in pixels of the design size, at the current scale (pixel offsets of text).
int ScaledPixels(int designPixels);

// Where a string whose origin is at `position` (normalised device coordinates) moved by
// `pixelOffset` lands on a `width` × `height` framebuffer, snapped to a corner of the grid of
// 1 / `oversample` pixels so that atlas texels fall exactly on pixels or their fixed shares.
glm::vec2 TextOrigin(const glm::vec2& position, const glm::ivec2& pixelOffset, int width, int height,
                     int oversample = 1);

// The log console: its latest lines in the top-left corner, coloured by level.
struct ConsoleLine {
    int slot;               // the ring entry
    glm::ivec2 pixelOffset; // from the top-left corner (−1, 1)
    glm::vec4 color;
};

glm::vec3 ConsoleColor(LogLevel level);
// The opacity of a line `age` seconds old in console mode `mode` (0 off, 1 fading, 2 always);
// nothing when the line is not drawn.
std::optional<float> ConsoleLineAlpha(int mode, double age);
// Line `k` (0 the oldest) sits one line pitch, the font's pixel size + 2, below the one before;
// the margins scale with the text.
glm::ivec2 ConsoleLineOffset(int k, int pixelSize);
// The lines to draw, oldest first, from the ring's `count` entries ending at slot `newestIndex`.
std::vector<ConsoleLine> ConsoleLayout(const LogRing& ring, int newestIndex, int count, int mode, double now,
                                       int pixelSize);

// A string at one screen pixel per font pixel of the framebuffer's latest size, for `program`
// ("textshader"), followed by the string cache.
std::shared_ptr<RenderableString> CreateString(const std::string& text, const std::shared_ptr<Font>& font,
                                               const std::shared_ptr<Shader>& program);
// Draws the string with `program`, which must be current ("textshader"); blending is the caller's.
// `position` is in normalised device coordinates, `pixelOffset` in whole pixels from it.
void DrawString(const Shader& program, const glm::vec4& color, const RenderableString& string,
                const glm::vec2& position, const glm::ivec2& pixelOffset);

// The log ring's latest lines in the top-left corner, as `mode` says (0 off, 1 recent lines
// fading, 2 always shown). Each line's mesh is built once and kept until its slot is reused.
class LogConsole {
public:
    LogConsole(std::shared_ptr<Font> font, std::shared_ptr<Shader> program);
    // With the console's program current.
    void draw();
    // The mesh kept for the ring's entry in `slot`, or none.
    const RenderableString* stringOf(int slot) const;

    uint8_t mode = 1;
    std::shared_ptr<Font> font;
    std::shared_ptr<Shader> program;

private:
    struct Line {
        std::shared_ptr<RenderableString> string;
        std::uint64_t sequence = 0;
    };
    std::array<Line, LogRingSize> lines;
};
