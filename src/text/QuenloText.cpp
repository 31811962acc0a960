#include "text/QuenloText.h"

#include "core/Exception.h"
#include "core/FSUtils.h"
#include "platform/FontFolder.h"
#include "platform/QuenloWindow.h"
#include "gpu/GpuWork.h"
#include "gpu/QuenloShader.h"

#include <glm/gtc/type_ptr.hpp>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ERRORS_H
#include FT_OUTLINE_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iostream>

#include <unistd.h>

namespace {

// Null while closed. Closing it releases every face, which the font destructor must know.
FT_Library library = nullptr;

// Both ends are inclusive. buildAtlas indexes the glyph table with these codes unchecked, so a
// wider range must still fit that table.
constexpr FT_ULong FirstCharacter = 32;
constexpr FT_ULong LastCharacter = 127;

// Strings are followed weakly, in creation order; the dead ones are dropped lazily.
std::vector<std::weak_ptr<RenderableString>> stringCache;
// Not a cap on live strings: going past it only triggers a sweep of expired entries, so the list
// can stay longer than this.
constexpr size_t StringCacheLimit = 50;

// Every font, followed weakly, so that a resize can rasterise each at the window's new scale.
std::vector<std::weak_ptr<Font>> fontCache;

// The size text is designed for (0: text keeps its pixel size) and the framebuffer's latest size.
struct {
    // Zero or less in either one makes TextScale return 1.
    int designWidth = 0, designHeight = 0;
    int width = 0, height = 0;
} scaling;

// Levels packed several to a byte, most significant first, stretched to 0…255.
uint8_t Packed(const unsigned char* row, unsigned x, unsigned bits)
{
    // For 2-bit levels and x = 5, perByte is 4 and mask is 3: the level sits in byte 1, shifted
    // right by (4 − 1 − 1) · 2 = 4. A level of 2 then becomes 2 · 255 / 3 = 170, and the highest
    // level reaches exactly 255.
    const unsigned perByte = 8 / bits, mask = (1u << bits) - 1;
    const unsigned level = (row[x / perByte] >> ((perByte - 1 - x % perByte) * bits)) & mask;
    return uint8_t(level * 255 / mask);
}

// Gives one pixel's coverage as 0 to 255 whatever the bitmap's pixel mode, so the atlas needs a
// single texture format. `row` must already point at the pixel's own row.
uint8_t Coverage(const FT_Bitmap& bitmap, const unsigned char* row, unsigned x)
{
    switch (bitmap.pixel_mode) {
    case FT_PIXEL_MODE_MONO: return Packed(row, x, 1);
    case FT_PIXEL_MODE_GRAY2: return Packed(row, x, 2);
    case FT_PIXEL_MODE_GRAY4: return Packed(row, x, 4);
    case FT_PIXEL_MODE_GRAY: return bitmap.num_grays > 1 ? uint8_t(row[x] * 255u / (bitmap.num_grays - 1u)) : row[x];
    // Colour glyphs come premultiplied: their alpha is the coverage; the text program colours them.
    case FT_PIXEL_MODE_BGRA: return row[4 * x + 3];
    default:
        QUENLO_THROW(boost::format("Glyph bitmaps in FreeType pixel mode %1% are not supported (only grey coverage of "
                                   "1 to 8 bits and BGRA colour glyphs)") %
                     int(bitmap.pixel_mode));
    }
}

} // namespace

// Returns the bitmap as tightly packed rows, top row first, one byte a pixel, without the padding
// that the pitch may include. With 3 rows and a pitch of −4, row 0 is read at offset (0 − 3 + 1) ·
// −4 = 8 and row 2 at offset 0. An empty bitmap gives an empty vector.
std::vector<uint8_t> GlyphCoverage(const FT_Bitmap& bitmap)
{
    std::vector<uint8_t> rows(size_t(bitmap.width) * bitmap.rows);
    for (unsigned y = 0; y < bitmap.rows; ++y) {
        // A negative pitch stores the rows bottom-up: row y then starts from the far end.
        const unsigned char* source =
            bitmap.buffer + (bitmap.pitch >= 0 ? ptrdiff_t(y) : ptrdiff_t(y) - ptrdiff_t(bitmap.rows) + 1) * bitmap.pitch;
        uint8_t* target = rows.data() + size_t(y) * bitmap.width;
        for (unsigned x = 0; x < bitmap.width; ++x)
            target[x] = Coverage(bitmap, source, x);
    }
    return rows;
}

void Font::InitializeLoader()
{
    if (FT_Init_FreeType(&library) != 0) {
        // The null handle is what the other functions test to tell whether FreeType is open.
        library = nullptr;
        QUENLO_THROW("Could not initialize FreeType");
    }
    FT_Int major = 0, minor = 0, patch = 0;
    FT_Library_Version(library, &major, &minor, &patch);
    LogInfo(boost::format("FreeType2 %1%.%2%.%3% initialized") % major % minor % patch);
}

// Returns false if FreeType is not open, so a second call does nothing. Fonts may outlive this
// call: their destructor sees the null library and leaves the face alone, and setPixelSize becomes
// a no-op.
bool Font::DestroyLoader()
{
    if (!library)
        return false;
    FT_Done_FreeType(library);
    library = nullptr;
    LogInfo("FreeType2 closed");
    return true;
}

namespace {

// FreeType's messages, by error code.
#undef FTERRORS_H_
#define FT_ERRORDEF(code, value, text) {value, text},
#define FT_ERROR_START_LIST {
#define FT_ERROR_END_LIST {0, nullptr}};
const struct {
    int code;
    const char* text;
} FreeTypeErrors[] =
#include FT_ERRORS_H

std::string FreeTypeMessage(FT_Error error)
{
    for (const auto& known : FreeTypeErrors)
        if (known.text && known.code == error)
            return known.text;
    return "error " + std::to_string(error);
}

// Refuses a font file with `message`, and a last line that says what is wrong with it in words.
[[noreturn]] void RefuseFont(const std::string& path, const std::string& message, const std::string& problem)
{
    QUENLO_THROW_ADVISED(message, quenlo::FileAdvice(path, "font", problem,
                                            "install the font again (scripts/setup installs fonts-dejavu-core, "
                                            "fonts-dejavu-extra and fonts-liberation)"));
}

// The face of a font file at `pixelSize`; the caller closes it.
FT_Face OpenFace(const std::string& path, int pixelSize)
{
    const auto refuse = [&path](const std::string& problem) {
        RefuseFont(path, "Cannot load font " + path + ": the file " + problem, problem);
    };
    // Checked here; FreeType opens the file by its name.
    std::string problem;
    const int opened = OpenRegularFile(path, MaxFontFileBytes, problem, "a font may take");
    if (opened < 0)
        refuse(problem);
    close(opened);
    FT_Face face = nullptr;
    if (const FT_Error error = FT_New_Face(library, path.c_str(), 0, &face))
        RefuseFont(path, (boost::format("FreeType cannot load font %1%. Error %2%") % path % error).str(),
                   "is damaged or no font FreeType reads (" + FreeTypeMessage(error) + ")");
    FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixelSize));
    return face;
}

// Loads and renders the glyph of `c`, as FT_LOAD_RENDER does, but measures it in between: a
// damaged font may give a glyph an outline thousands of times its size, whose bitmap would take
// gigabytes and seconds. Such a font is refused before it is rendered.
FT_Error RenderGlyph(FT_Face face, FT_ULong c, const std::string& path)
{
    if (const FT_Error error = FT_Load_Char(face, c, FT_LOAD_DEFAULT))
        return error;
    const FT_GlyphSlot slot = face->glyph;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        FT_BBox box{};
        FT_Outline_Get_CBox(&slot->outline, &box);
        // In pixels, 26.6 fixed point; no real glyph comes near eight times the font's size.
        const long largest = std::max<long>(64, 8l * face->size->metrics.y_ppem);
        const long wide = (box.xMax - box.xMin) >> 6, high = (box.yMax - box.yMin) >> 6;
        if (wide > largest || high > largest)
            RefuseFont(path, "Cannot build the glyph atlas of font " + path,
                       (boost::format("is damaged (the glyph of '%1%' is %2% × %3% pixels at a size of %4%)") % char(c) %
                        wide % high % face->size->metrics.y_ppem)
                           .str());
    }
    return FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL);
}

// Rasterises the glyphs of `face` at its current size, `oversample` texels a screen pixel. `path`
// names the font in messages. The glyphs go side by side in one row, a column apart; where that row
// would be wider than `largestSide` (a large font size, on a large window), in rows of at most that
// width, a row apart. Oversampled, each glyph keeps `oversample` - 1 empty texels more on every side:
// its quad reaches that far, so that every pixel it touches is drawn (see BuildTextMesh).
GlyphAtlas RasterizeGlyphs(FT_Face face, int largestSide, const std::string& path, int oversample)
{
    const int pad = oversample - 1;
    // Measure first, so the atlas is allocated once at its exact size.
    struct Place {
        int width = 0, rows = 0, x = 0, y = 0;
        bool drawn = false;
    };
    std::array<Place, LastCharacter + 1> places{};
    long oneRow = 0;
    for (FT_ULong c = FirstCharacter; c <= LastCharacter; ++c) {
        if (const FT_Error error = RenderGlyph(face, c, path)) {
            LogError(boost::format("Loading character %c failed, error %i") % char(c) % error);
            continue;
        }
        places[c] = {int(face->glyph->bitmap.width), int(face->glyph->bitmap.rows), 0, 0, true};
        oneRow += places[c].width + 2 * pad + 1;
    }
    GlyphAtlas atlas;
    atlas.oversample = oversample;
    const int rowWidth = int(std::min<long>(oneRow, std::max(largestSide, 1)));
    int x = pad, rowTop = pad, rowHeight = 0;
    for (FT_ULong c = FirstCharacter; c <= LastCharacter; ++c) {
        Place& place = places[c];
        if (!place.drawn)
            continue;
        if (x > pad && x + place.width + pad + 1 > rowWidth) {
            rowTop += rowHeight + 2 * pad + 1;
            x = pad;
            rowHeight = 0;
        }
        place.x = x;
        place.y = rowTop;
        x += place.width + 2 * pad + 1;
        rowHeight = std::max(rowHeight, place.rows);
        atlas.width = std::max(atlas.width, x - pad);
    }
    atlas.height = atlas.width > 0 ? rowTop + rowHeight + pad : 0;
    if (atlas.width > largestSide || atlas.height > largestSide)
        RefuseFont(path, "Cannot build the glyph atlas of font " + path, (boost::format("has glyphs that need an atlas of %1% × %2% pixels at %3% pixels, more than "
                                        "the %4% a side a texture may have") %
                          atlas.width % atlas.height % face->size->metrics.y_ppem % largestSide)
                             .str());
    // Cleared rather than left undefined: linear filtering reads the empty column after each glyph
    // and the rows below the shorter ones.
    atlas.coverage.assign(size_t(atlas.width) * size_t(atlas.height), 0);
    for (FT_ULong c = FirstCharacter; c <= LastCharacter; ++c) {
        const Place& place = places[c];
        if (!place.drawn || RenderGlyph(face, c, path) != 0)
            continue;
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        // A glyph of another size here than when it was measured (a damaged font) would not fit its place.
        if (int(bitmap.width) != place.width || int(bitmap.rows) != place.rows)
            RefuseFont(path, "Cannot build the glyph atlas of font " + path,
                       "is damaged (its glyphs change size from one rendering to the next)");
        const std::vector<uint8_t> rows = GlyphCoverage(bitmap);
        for (unsigned y = 0; y < bitmap.rows; ++y)
            std::copy_n(rows.begin() + std::ptrdiff_t(y * bitmap.width), bitmap.width,
                        atlas.coverage.begin() +
                            std::ptrdiff_t(size_t(place.y + int(y)) * size_t(atlas.width) + size_t(place.x)));
        Glyph& glyph = atlas.glyphs[c];
        glyph.advanceX = float(slot->advance.x >> 6);
        glyph.advanceY = float(slot->advance.y >> 6);
        glyph.width = bitmap.width;
        glyph.rows = bitmap.rows;
        glyph.left = slot->bitmap_left;
        glyph.top = slot->bitmap_top;
        glyph.texX = float(place.x) / float(std::max(atlas.width, 1));
        glyph.texY = float(place.y) / float(std::max(atlas.height, 1));
    }
    return atlas;
}

int LargestTexture()
{
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    return largest;
}

} // namespace

int GlyphOversampling(int pixelSize)
{
    return pixelSize * 4 <= LargestOversampledSize ? 4 : pixelSize * 2 <= LargestOversampledSize ? 2 : 1;
}

GlyphAtlas RasterizeFontFile(const std::string& file, int pixelSize, int largestSide, int oversample)
{
    const FT_Face face = OpenFace(file, pixelSize * oversample);
    try {
        GlyphAtlas atlas = RasterizeGlyphs(face, largestSide, file, oversample);
        FT_Done_Face(face);
        return atlas;
    } catch (...) {
        FT_Done_Face(face);
        throw;
    }
}

std::shared_ptr<Font> Font::LoadSystemFont(const std::string& fileName, int pixelSize)
{
    const std::filesystem::path file = FindFontFile(fileName);
    const std::string path = file.empty() ? fileName : file.string();
    LogInfo(boost::format("Loading font file %1% at size %2%") % path % pixelSize);
    if (file.empty() || !std::ifstream(file, std::ios::binary))
        QUENLO_THROW_ADVISED(boost::format("Font file %1% does not exist") % path,
                             "The font is not installed: scripts/setup installs fonts-dejavu-core, fonts-dejavu-extra "
                             "and fonts-liberation.");

    auto font = std::make_shared<Font>();
    font->data = std::make_shared<impl>();
    font->designSize = pixelSize;
    font->file = path;
    font->data->pixelSize = std::max(1, ScaledPixels(pixelSize));
    font->data->oversample = GlyphOversampling(font->data->pixelSize);
    font->data->face = OpenFace(path, font->data->pixelSize * font->data->oversample);
    font->buildAtlas();
    LogInfo(boost::format("Font '%1%' loaded") % font->getName());
    std::erase_if(fontCache, [](const std::weak_ptr<Font>& entry) { return entry.expired(); });
    fontCache.push_back(font);
    return font;
}

void Font::setPixelSize(int pixelSize)
{
    // Once FreeType is closed the face is gone with it; the atlas stays as it was.
    if (!library || !data || pixelSize == data->pixelSize)
        return;
    // Runs on a resize, amid the frames: the texture unit and row alignment stay as they were.
    GLint unit = 0, alignment = 4;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    data->pixelSize = pixelSize;
    data->oversample = GlyphOversampling(pixelSize);
    FT_Set_Pixel_Sizes(data->face, 0, FT_UInt(pixelSize * data->oversample));
    glDeleteTextures(1, &data->atlasTexture);
    data->atlasTexture = 0;
    data->glyphs = {};
    buildAtlas();
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glActiveTexture(GLenum(unit));
}

Font::~Font()
{
    // Once the library is closed the face is gone with it.
    if (library && data && data->face) {
        LogInfo(boost::format("Font deletion: %1%") % getName());
        FT_Done_Face(data->face);
    }
    if (data && data->atlasTexture != 0)
        glDeleteTextures(1, &data->atlasTexture);
    data.reset();
}

std::string Font::getName() const
{
    const FT_Face face = data->face;
    return std::string(face->family_name ? face->family_name : "") + " " + (face->style_name ? face->style_name : "");
}

void Font::buildAtlas()
{
    LogInfo(boost::format("Creating texture atlas for '%1%'") % getName());
    // Oversampled, a large font's atlas may not fit a driver's largest texture: it is then made with
    // fewer texels a pixel, down to one, where a font that still does not fit is refused.
    for (;;) {
        try {
            uploadAtlas(RasterizeGlyphs(data->face, LargestTexture(), file, data->oversample));
            return;
        } catch (const quenlo::Error&) {
            if (data->oversample == 1)
                throw;
            data->oversample /= 2;
            FT_Set_Pixel_Sizes(data->face, 0, FT_UInt(data->pixelSize * data->oversample));
        }
    }
}

void Font::uploadAtlas(const GlyphAtlas& atlas)
{
    atlasWidth = atlas.width;
    atlasHeight = atlas.height;
    data->glyphs = atlas.glyphs;
    glActiveTexture(GL_TEXTURE0 + TextureUnit::TextAtlas);
    glGenTextures(1, &data->atlasTexture);
    glBindTexture(GL_TEXTURE_2D, data->atlasTexture);
    // Glyph rows have any width; left in force for the uploads that follow at start-up.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, atlasWidth, atlasHeight, 0, GL_RED, GL_UNSIGNED_BYTE, atlas.coverage.data());
    // Black with the coverage in alpha.
    const GLint swizzle[] = {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED};
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

TextMesh BuildTextMesh(const GlyphTable& glyphs, int atlasWidth, int atlasHeight, const std::string& text,
                       float scaleX, float scaleY, int oversample)
{
    static const Glyph NoGlyph{};
    TextMesh mesh;
    // The pen moves in whole texels, so long lines stay on the grid of 1 / oversample pixels that
    // the origin is snapped to: every texel then lies on a pixel or on a fixed share of one.
    float penX = 0.0f, penY = 0.0f;
    float firstLeft = 0.0f, lastRight = 0.0f;
    // Oversampled, a quad reaches `pad` texels beyond its glyph (empty in the atlas), so that every
    // pixel the glyph touches has its centre inside and takes its share.
    const float pad = float(oversample - 1);
    const float texel = 1.0f / float(oversample); // in pixels
    for (const char byte : text) {
        if (byte == '\0')
            break;
        const auto code = static_cast<unsigned char>(byte);
        const Glyph& glyph = code < glyphs.size() ? glyphs[code] : NoGlyph;
        const float left = penX + float(glyph.left);
        const float top = penY + float(glyph.top);
        penX += glyph.advanceX;
        penY += glyph.advanceY;
        if (glyph.width == 0 || glyph.rows == 0)
            continue;

        const float right = left + float(glyph.width);
        const float bottom = top - float(glyph.rows);
        const float s0 = glyph.texX - pad / float(atlasWidth);
        const float s1 = glyph.texX + (float(glyph.width) + pad) / float(atlasWidth);
        const float t0 = glyph.texY - pad / float(atlasHeight);
        const float t1 = glyph.texY + (float(glyph.rows) + pad) / float(atlasHeight);
        const float x0 = (left - pad) * texel * scaleX, x1 = (right + pad) * texel * scaleX;
        const float yTop = (top + pad) * texel * scaleY, yBottom = (bottom - pad) * texel * scaleY;
        mesh.vertices.insert(mesh.vertices.end(), {{x0, yBottom, s0, t1},
                                                   {x1, yTop, s1, t0},
                                                   {x0, yTop, s0, t0},
                                                   {x1, yTop, s1, t0},
                                                   {x0, yBottom, s0, t1},
                                                   {x1, yBottom, s1, t1}});
        if (mesh.vertices.size() == 6)
            firstLeft = left;
        lastRight = right;
    }
    mesh.width = mesh.vertices.empty() ? 0.0f : (lastRight - firstLeft) * texel;
    return mesh;
}

RenderableString::RenderableString(std::shared_ptr<Font> stringFont, std::string stringText, float pixelScaleX,
                                   float pixelScaleY, std::shared_ptr<Shader> stringProgram)
    : font(std::move(stringFont)), text(std::move(stringText)), scaleX(pixelScaleX), scaleY(pixelScaleY),
      program(std::move(stringProgram))
{
    // Asks the program for its attribute locations, so the program must be linked before a string
    // is constructed.
    rebuild();
}

RenderableString::~RenderableString()
{
    glDeleteBuffers(1, &vertexBuffer);
    glDeleteVertexArrays(1, &vertexArray);
}

void RenderableString::rebuild()
{
    const TextMesh mesh =
        BuildTextMesh(font->data->glyphs, font->atlasWidth, font->atlasHeight, text, scaleX, scaleY,
                      font->data->oversample);
    vertexCount = int(mesh.vertices.size());
    width = mesh.width;

    // Texts that change every frame keep their buffer and vertex array and only replace the data.
    if (vertexArray == 0)
        glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    if (vertexBuffer == 0)
        glGenBuffers(1, &vertexBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(mesh.vertices.size() * sizeof(TextVertex)), mesh.vertices.data(),
                 GL_STATIC_DRAW);
    const auto point = [this](const char* name, size_t offset) {
        const GLint location = glGetAttribLocation(program->program, name);
        if (location == -1)
            return;
        glEnableVertexAttribArray(GLuint(location));
        glVertexAttribPointer(GLuint(location), 2, GL_FLOAT, GL_FALSE, sizeof(TextVertex),
                              reinterpret_cast<const void*>(offset));
    };
    point("in_Vertex", offsetof(TextVertex, x));
    point("in_TexCoord", offsetof(TextVertex, s));
    glBindVertexArray(0);
}

// Enters the string for rescaling on resize without keeping it alive; a string not entered here
// keeps its old scale.
void CacheString(const std::shared_ptr<RenderableString>& string)
{
    stringCache.push_back(string);
    if (stringCache.size() > StringCacheLimit)
        PruneStrings();
}

void PruneStrings()
{
    const size_t removed = std::erase_if(stringCache, [](const auto& entry) { return entry.expired(); });
    std::cout << removed << " strings invalidated" << std::endl;
}

void ScaleTextWithWindow(int designWidth, int designHeight)
{
    scaling.designWidth = designWidth;
    scaling.designHeight = designHeight;
}

float TextScale()
{
    if (scaling.designWidth <= 0 || scaling.designHeight <= 0 || scaling.width <= 0 || scaling.height <= 0)
        return 1.0f;
    // The smaller ratio keeps text fitting in both directions. A 1920 × 1080 design in a 1280 ×
    // 1080 window gives min(0.667, 1), so 24 design pixels become 16.
    return std::min(float(scaling.width) / float(scaling.designWidth),
                    float(scaling.height) / float(scaling.designHeight));
}

int ScaledPixels(int designPixels) { return int(std::lround(float(designPixels) * TextScale())); }

void SetTextFramebufferSize(int width, int height)
{
    // Keeps the last usable size while the window is minimised.
    if (width <= 0 || height <= 0)
        return;
    scaling.width = width;
    scaling.height = height;
}

void RescaleStrings(int width, int height, void*)
{
    // A minimised window reports 0 and gives infinite scales; the next resize repairs them.
    if (width > 0 && height > 0) {
        SetTextFramebufferSize(width, height);
        std::erase_if(fontCache, [](const std::weak_ptr<Font>& entry) { return entry.expired(); });
        // Fonts go before strings, because rebuilding a string reads its font's new glyph table
        // and atlas size. A font whose rounded size is unchanged returns early and keeps its
        // atlas.
        for (const std::weak_ptr<Font>& entry : fontCache)
            if (const std::shared_ptr<Font> font = entry.lock())
                font->setPixelSize(std::max(1, ScaledPixels(font->designSize)));
    }
    int updated = 0, removed = 0;
    std::erase_if(stringCache, [&](const std::weak_ptr<RenderableString>& entry) {
        const std::shared_ptr<RenderableString> string = entry.lock();
        if (!string) {
            ++removed;
            return true;
        }
        // Normalised device coordinates span 2 across the window, so one pixel is 2 / width of
        // them.
        string->scaleX = 2.0f / float(width);
        string->scaleY = 2.0f / float(height);
        string->rebuild();
        ++updated;
        return false;
    });
    std::cout << boost::format("String scaling changed: %1% updated, %2% removed from cache, cache size %3%") %
                     updated % removed % stringCache.size()
              << std::endl;
}

glm::vec2 TextOrigin(const glm::vec2& position, const glm::ivec2& pixelOffset, int width, int height, int oversample)
{
    const auto snap = [oversample](float ndc, int offset, int size) {
        const float steps = float(oversample);
        const float pixel = std::round((ndc + 1.0f) * 0.5f * float(size) * steps) / steps + float(offset);
        return pixel * 2.0f / float(size) - 1.0f;
    };
    return {snap(position.x, pixelOffset.x, width), snap(position.y, pixelOffset.y, height)};
}

glm::vec3 ConsoleColor(LogLevel level)
{
    switch (level) {
    case LogLevel::Warning: return {1.0f, 1.0f, 0.05f};
    case LogLevel::Error: return {0.8f, 0.05f, 0.05f};
    default: return {0.05f, 0.05f, 0.05f};
    }
}

// Mode 0 hides every line, mode 2 shows every line opaque, and any other mode goes by age in
// seconds: an age of 3.25 gives 0.75. An empty result means the line is not drawn.
std::optional<float> ConsoleLineAlpha(int mode, double age)
{
    if (mode == 0)
        return std::nullopt;
    if (mode == 2 || age < 3.0)
        return 1.0f;
    // Shown for three seconds, then fading out during the fourth.
    const double alpha = 1.0 - (age - 3.0);
    if (age >= 4.0 || alpha <= 0.0)
        return std::nullopt;
    return float(alpha);
}

glm::ivec2 ConsoleLineOffset(int k, int pixelSize)
{
    return {ScaledPixels(5), -(k + 1) * (pixelSize + ScaledPixels(2))};
}

std::vector<ConsoleLine> ConsoleLayout(const LogRing& ring, int newestIndex, int count, int mode, double now,
                                       int pixelSize)
{
    std::vector<ConsoleLine> lines;
    if (mode == 0)
        return lines;
    // Oldest first: one after the newest slot, wrapping at the number of entries held.
    for (int k = 0; k < count; ++k) {
        // With 5 entries and the newest in slot 2, the order is 3, 4, 0, 1, 2. A ring still
        // filling, whose newest slot is count − 1, starts at slot 0. The line's row follows k, so
        // expired lines leave their rows empty rather than moving the others up.
        const int slot = (newestIndex + 1 + k) % count;
        const LogEntry& entry = ring[size_t(slot)];
        if (const std::optional<float> alpha = ConsoleLineAlpha(mode, now - entry.time))
            lines.push_back({slot, ConsoleLineOffset(k, pixelSize), glm::vec4(ConsoleColor(entry.level), *alpha)});
    }
    return lines;
}

std::shared_ptr<RenderableString> CreateString(const std::string& text, const std::shared_ptr<Font>& font,
                                               const std::shared_ptr<Shader>& program)
{
    auto string = std::make_shared<RenderableString>(font, text, 2.0f / float(scaling.width),
                                                     2.0f / float(scaling.height), program);
    CacheString(string);
    return string;
}

void DrawString(const Shader& program, const glm::vec4& color, const RenderableString& string,
                const glm::vec2& position, const glm::ivec2& pixelOffset)
{
    if (string.vertexCount == 0)
        return;
    glBindVertexArray(string.vertexArray);
    glm::mat3 placement(1.0f);
    placement[2] =
        glm::vec3(TextOrigin(position, pixelOffset, scaling.width, scaling.height, string.font->data->oversample), 1.0f);
    glUniformMatrix3fv(program.uni_TextMatrix, 1, GL_FALSE, glm::value_ptr(placement));
    glUniform4fv(program.uni_TextColor, 1, glm::value_ptr(color));
    glActiveTexture(GL_TEXTURE0 + TextureUnit::TextAtlas);
    glBindTexture(GL_TEXTURE_2D, string.font->data->atlasTexture);
    glUniform1i(program.uni_TextAtlas, TextureUnit::TextAtlas);
    DrawArrays(GL_TRIANGLES, 0, string.vertexCount);
}

LogConsole::LogConsole(std::shared_ptr<Font> consoleFont, std::shared_ptr<Shader> textProgram)
    : font(std::move(consoleFont)), program(std::move(textProgram))
{
}

void LogConsole::draw()
{
    const LogRing* ring = GetLogRing();
    if (mode == 0 || !ring || !font)
        return;
    const auto shown = ConsoleLayout(*ring, LogNewestIndex(), LogCount(), mode, Window::Time(), font->data->pixelSize);
    for (const ConsoleLine& line : shown) {
        // A line's mesh is built once and kept until its slot holds another entry.
        const LogEntry& entry = (*ring)[size_t(line.slot)];
        Line& kept = lines[size_t(line.slot)];
        if (!kept.string || kept.sequence != entry.sequence)
            kept = {CreateString(entry.message, font, program), entry.sequence};
        DrawString(*program, line.color, *kept.string, glm::vec2(-1.0f, 1.0f), line.pixelOffset);
    }
}

const RenderableString* LogConsole::stringOf(int slot) const
{
    const LogRing* ring = GetLogRing();
    const Line& kept = lines[size_t(slot)];
    return ring && kept.sequence == (*ring)[size_t(slot)].sequence ? kept.string.get() : nullptr;
}
