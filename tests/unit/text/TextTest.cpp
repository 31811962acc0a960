// Text rules that need no GL context: the text mesh, string placement, the console's lines, and
// the font loader's failures before any atlas is built.
#include "core/Log.h"
#include "platform/FontFolder.h"
#include "text/QuenloText.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <tuple>
#include <vector>

#include <unistd.h>

namespace {

// Two glyphs in a 17 × 12 atlas: 'A' at x 0, 'B' at x 9 (each followed by an empty column); the
// space moves the pen and has no bitmap.
GlyphTable TwoGlyphs()
{
    GlyphTable glyphs{};
    glyphs[' '] = {.advanceX = 5.0f};
    glyphs['A'] = {.advanceX = 10.0f, .width = 8, .rows = 10, .left = 1, .top = 10, .texX = 0.0f};
    glyphs['B'] = {.advanceX = 9.0f, .width = 7, .rows = 12, .left = -1, .top = 9, .texX = 9.0f / 17.0f};
    return glyphs;
}

constexpr float ScaleX = 2.0f / 800.0f, ScaleY = 2.0f / 600.0f;

TextMesh Mesh(const std::string& text) { return BuildTextMesh(TwoGlyphs(), 17, 12, text, ScaleX, ScaleY); }

void ExpectVertex(const TextVertex& v, float xPixels, float yPixels, float s, float t)
{
    EXPECT_FLOAT_EQ(v.x, xPixels * ScaleX);
    EXPECT_FLOAT_EQ(v.y, yPixels * ScaleY);
    EXPECT_FLOAT_EQ(v.s, s);
    EXPECT_FLOAT_EQ(v.t, t);
}

} // namespace

TEST(TextMesh, TwoTrianglesPerGlyphInTheFixedCornerOrder)
{
    const TextMesh mesh = Mesh("AB");
    ASSERT_EQ(mesh.vertices.size(), 12u);
    // A: left 1, top 10, 8 × 10 texels from s 0.
    const float aRight = 8.0f / 17.0f, aBottom = 10.0f / 12.0f;
    ExpectVertex(mesh.vertices[0], 1, 0, 0, aBottom);
    ExpectVertex(mesh.vertices[1], 9, 10, aRight, 0);
    ExpectVertex(mesh.vertices[2], 1, 10, 0, 0);
    ExpectVertex(mesh.vertices[3], 9, 10, aRight, 0);
    ExpectVertex(mesh.vertices[4], 1, 0, 0, aBottom);
    ExpectVertex(mesh.vertices[5], 9, 0, aRight, aBottom);
    // B after A's advance of 10: left edge at 10 − 1, top 9, 7 × 12 texels from s 9/17.
    ExpectVertex(mesh.vertices[6], 9, -3, 9.0f / 17.0f, 1);
    ExpectVertex(mesh.vertices[11], 16, -3, 16.0f / 17.0f, 1);
    // From A's left edge (1) to B's right edge (16).
    EXPECT_FLOAT_EQ(mesh.width, 15.0f);
}

TEST(TextMesh, AGlyphOnALowerRowOfTheAtlasIsReadFromThatRow)
{
    GlyphTable glyphs{};
    glyphs['C'] = {.advanceX = 8.0f, .width = 6, .rows = 4, .left = 0, .top = 4, .texX = 0.25f, .texY = 0.5f};
    const TextMesh mesh = BuildTextMesh(glyphs, 24, 16, "C", ScaleX, ScaleY);
    ASSERT_EQ(mesh.vertices.size(), 6u);
    ExpectVertex(mesh.vertices[0], 0, 0, 0.25f, 0.75f);
    ExpectVertex(mesh.vertices[1], 6, 4, 0.5f, 0.5f);
}

TEST(TextMesh, AnOversampledGlyphSitsOnQuarterPixelsAndReachesItsPaddingBeyond)
{
    // Two glyphs of an atlas of 4 texels a pixel, each with the 3 empty texels of padding its quad
    // reaches into on every side: 'A' at x 3, 'B' at x 3 + 8 + 7 = 18, both at y 3, in 32 × 19.
    GlyphTable glyphs{};
    glyphs['A'] = {.advanceX = 10.0f, .width = 8, .rows = 10, .left = 1, .top = 10, .texX = 3.0f / 32.0f, .texY = 3.0f / 19.0f};
    glyphs['B'] = {.advanceX = 9.0f, .width = 7, .rows = 12, .left = -1, .top = 9, .texX = 18.0f / 32.0f, .texY = 3.0f / 19.0f};
    const TextMesh mesh = BuildTextMesh(glyphs, 32, 19, "AB", ScaleX, ScaleY, 4);
    ASSERT_EQ(mesh.vertices.size(), 12u);
    // A's quad: its bitmap (texels 3 to 11 across, 3 to 13 down) and the padding around it.
    ExpectVertex(mesh.vertices[0], (1 - 3) / 4.0f, (0 - 3) / 4.0f, 0.0f, 16.0f / 19.0f);
    ExpectVertex(mesh.vertices[1], (9 + 3) / 4.0f, (10 + 3) / 4.0f, 14.0f / 32.0f, 0.0f);
    // B's pen after A's advance of 10 texels: two and a half pixels; its quad ends where its padding does.
    ExpectVertex(mesh.vertices[11], (16 + 3) / 4.0f, (-3 - 3) / 4.0f, 28.0f / 32.0f, 18.0f / 19.0f);
    EXPECT_FLOAT_EQ(mesh.width, 15.0f / 4.0f); // the bitmaps' extent, in pixels
}

TEST(TextMesh, BlankAndUnknownBytesMoveThePenOrNothing)
{
    const struct {
        std::string text;
        size_t vertices;
        float width;
    } cases[] = {
        {"", 0, 0.0f},
        {"   ", 0, 0.0f},
        {"A B", 12, 5.0f + 10.0f + 7.0f - 1.0f - 1.0f}, // the space adds its advance to B's place
        {"A\xC3\x80" "B", 12, 15.0f},                  // bytes above 127 have no glyph and no advance
        {"A\x01" "B", 12, 15.0f},                      // nor do control characters
        {std::string("A\0B", 3), 6, 8.0f},             // the text ends at its first zero byte
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        const TextMesh mesh = Mesh(c.text);
        EXPECT_EQ(mesh.vertices.size(), c.vertices);
        EXPECT_FLOAT_EQ(mesh.width, c.width);
    }
}

TEST(TextOrigin, PixelOffsetsLandOnPixelCorners)
{
    const struct {
        glm::vec2 position;
        glm::ivec2 offset;
        int width, height;
        glm::vec2 pixel; // the corner it lands on, counted from the bottom left
    } cases[] = {
        {{-1, -1}, {20, 20}, 800, 600, {20, 20}},    // the clock
        {{1, 1}, {-55, -30}, 800, 600, {745, 570}},  // the frame rate
        {{-1, 1}, {5, -16}, 800, 600, {5, 584}},     // the first console line
        {{0, 0.1f}, {-40, 0}, 801, 601, {361, 331}}, // centred on an odd size: half a pixel is rounded away
    };
    for (const auto& c : cases) {
        const glm::vec2 origin = TextOrigin(c.position, c.offset, c.width, c.height);
        EXPECT_NEAR((origin.x + 1.0f) * 0.5f * float(c.width), c.pixel.x, 1e-3f);
        EXPECT_NEAR((origin.y + 1.0f) * 0.5f * float(c.height), c.pixel.y, 1e-3f);
    }
}

TEST(TextOrigin, AnOversampledFontsOriginLandsOnItsGridOfPixelShares)
{
    const struct {
        glm::vec2 position;
        int oversample;
        glm::vec2 pixel;
    } cases[] = {
        {{0.0f, 0.0f}, 4, {400.5f, 300.0f}},       // the centre of an odd width, on a half pixel
        {{0.3f, -0.2f}, 4, {520.75f, 240.0f}},     // 520.65 and 240.0 to the nearest quarter
        {{0.3f, -0.2f}, 2, {520.5f, 240.0f}},
        {{0.3f, -0.2f}, 1, {521.0f, 240.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.oversample);
        const glm::vec2 origin = TextOrigin(c.position, {0, 0}, 801, 600, c.oversample);
        EXPECT_NEAR((origin.x + 1.0f) * 0.5f * 801.0f, c.pixel.x, 1e-3f);
        EXPECT_NEAR((origin.y + 1.0f) * 0.5f * 600.0f, c.pixel.y, 1e-3f);
    }
}

TEST(LogConsole, LinesShowThreeSecondsAndFadeDuringTheFourth)
{
    const struct {
        int mode;
        double age;
        std::optional<float> alpha;
    } cases[] = {
        {1, 0.0, 1.0f}, {1, 2.99, 1.0f}, {1, 3.2, 0.8f},        {1, 3.5, 0.5f},  {1, 3.999, 0.001f},
        {1, 4.0, {}},   {1, 4.2, {}},    {2, 4.2, 1.0f},        {2, 1e6, 1.0f},  {0, 0.0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", age " << c.age);
        const std::optional<float> alpha = ConsoleLineAlpha(c.mode, c.age);
        EXPECT_NEAR(alpha.value_or(-1.0f), c.alpha.value_or(-1.0f), 1e-4f);
    }
}

namespace {

double clockNow = 0.0;

// Logs each (time, level) with the log clock at that time.
void LogAt(std::initializer_list<std::pair<double, LogLevel>> messages)
{
    SetLogClock([] { return clockNow; });
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int n = 0;
    for (const auto& [time, level] : messages) {
        clockNow = time;
        const std::string text = "line " + std::to_string(n++);
        level == LogLevel::Info ? LogInfo(text) : level == LogLevel::Warning ? LogWarning(text) : LogError(text);
    }
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    SetLogClock(nullptr);
}

std::vector<ConsoleLine> Layout(int mode, double now)
{
    return ConsoleLayout(*GetLogRing(), LogNewestIndex(), LogCount(), mode, now, 14);
}

} // namespace

TEST(LogConsole, OldestLineOnTopEachLineOnePitchLower)
{
    CreateLogRing();
    LogAt({{0.0, LogLevel::Info}, {1.0, LogLevel::Warning}, {3.5, LogLevel::Error}});

    // At 4.2 s the first line has gone but keeps its place; the second fades.
    const auto fading = Layout(1, 4.2);
    ASSERT_EQ(fading.size(), 2u);
    EXPECT_EQ(fading[0].slot, 1);
    EXPECT_EQ(fading[0].pixelOffset, glm::ivec2(5, -32));
    EXPECT_NEAR(fading[0].color.a, 0.8f, 1e-4f);
    EXPECT_EQ(glm::vec3(fading[0].color), glm::vec3(1.0f, 1.0f, 0.05f)); // warning: yellow
    EXPECT_EQ(fading[1].slot, 2);
    EXPECT_EQ(fading[1].pixelOffset, glm::ivec2(5, -48));
    EXPECT_EQ(fading[1].color, glm::vec4(0.8f, 0.05f, 0.05f, 1.0f)); // error: red

    const auto always = Layout(2, 4.2);
    ASSERT_EQ(always.size(), 3u);
    EXPECT_EQ(always[0].pixelOffset, glm::ivec2(5, -16));
    EXPECT_EQ(always[0].color, glm::vec4(0.05f, 0.05f, 0.05f, 1.0f)); // information: near black

    EXPECT_TRUE(Layout(0, 4.2).empty());
    EXPECT_EQ(LogCount(), 3); // the messages are still in the ring
    DestroyLogRing();
}

TEST(LogConsole, AFullRingStartsOneAfterTheNewestSlot)
{
    CreateLogRing();
    for (int i = 0; i < 23; ++i)
        LogAt({{double(i), LogLevel::Info}});
    const auto lines = Layout(2, 30.0);
    ASSERT_EQ(lines.size(), size_t(LogRingSize));
    EXPECT_EQ(lines.front().slot, 3); // messages 0 to 2 were overwritten
    EXPECT_EQ(lines.back().slot, 2);
    EXPECT_EQ(lines.back().pixelOffset, glm::ivec2(5, -20 * 16));
    DestroyLogRing();
}

TEST(FontLoading, AMissingFileFailsBeforeFreeTypeIsAsked)
{
    // FreeType is not even open: asking it would fail with its own message instead.
    CreateLogRing();
    testing::internal::CaptureStdout();
    std::string error;
    try {
        Font::LoadSystemFont("no-such-font.ttf", 14);
    } catch (const std::exception& e) {
        error = e.what();
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(error, "Font file no-such-font.ttf does not exist");
    EXPECT_EQ((*GetLogRing())[0].message, "Loading font file no-such-font.ttf at size 14");
    EXPECT_FALSE(Font::DestroyLoader());
    DestroyLogRing();
}

TEST(FontLoading, AFileFreeTypeRejectsFailsWithItsErrorNumber)
{
    // A font folder of our own, known to fontconfig through its configuration file.
    const auto folder = std::filesystem::temp_directory_path() / ("quenlo-fonts-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder / "fonts");
    std::ofstream(folder / "fonts" / "broken.ttf") << "not a font";
    std::ofstream(folder / "fonts.conf") << "<?xml version=\"1.0\"?>\n<fontconfig><dir>" << (folder / "fonts").string()
                                         << "</dir><cachedir>" << (folder / "cache").string()
                                         << "</cachedir></fontconfig>\n";
    setenv("FONTCONFIG_FILE", (folder / "fonts.conf").c_str(), 1);

    testing::internal::CaptureStdout();
    Font::InitializeLoader();
    std::string error;
    try {
        Font::LoadSystemFont("broken.ttf", 14);
    } catch (const std::exception& e) {
        error = e.what();
    }
    EXPECT_TRUE(Font::DestroyLoader());
    const std::string out = testing::internal::GetCapturedStdout();
    std::filesystem::remove_all(folder);

    const std::string path = (folder / "fonts" / "broken.ttf").string();
    EXPECT_EQ(error, "FreeType cannot load font " + path + ". Error 2"); // unknown file format
    EXPECT_NE(out.find("Loading font file " + path + " at size 14\n"), std::string::npos) << out;
    EXPECT_NE(out.find("FreeType2 closed\n"), std::string::npos) << out;
}

// At a size whose glyphs make a row wider than the largest texture, they wrap into rows no wider,
// each glyph's coverage the same as in one row, no two glyphs (with the column after and the row
// below each, and, oversampled, the empty padding around each that its quad reaches into)
// overlapping.
TEST(GlyphAtlas, GlyphsTooWideForOneRowWrapIntoRowsNoWiderThanTheLargestTexture)
{
    testing::internal::CaptureStdout();
    Font::InitializeLoader();
    const std::string file = MatchFontFile("DejaVu Sans Mono:bold").string();
    ASSERT_FALSE(file.empty());
    // Four times as many texels a side wrap into rows four times as wide.
    std::vector<std::pair<GlyphAtlas, GlyphAtlas>> atlases;
    for (const int oversample : {1, 4})
        atlases.emplace_back(RasterizeFontFile(file, 28, 16384, oversample),
                             RasterizeFontFile(file, 28, 512 * oversample, oversample));
    Font::DestroyLoader();
    testing::internal::GetCapturedStdout();

    for (const auto& [row, rows] : atlases) {
        SCOPED_TRACE(row.oversample);
        const int pad = row.oversample - 1, largest = 512 * row.oversample;
        ASSERT_GT(row.width, largest);
        EXPECT_LE(rows.width, largest);
        EXPECT_GT(rows.height, 2 * row.height);
        std::vector<int> owner(rows.coverage.size(), 0);
        for (int c = 32; c < 128; ++c) {
            SCOPED_TRACE(char(c));
            const Glyph &one = row.glyphs[size_t(c)], &wrapped = rows.glyphs[size_t(c)];
            EXPECT_EQ(std::tie(wrapped.width, wrapped.rows, wrapped.left, wrapped.top, wrapped.advanceX),
                      std::tie(one.width, one.rows, one.left, one.top, one.advanceX));
            const int x0 = int(std::lround(one.texX * float(row.width)));
            const int x = int(std::lround(wrapped.texX * float(rows.width))), y = int(std::lround(wrapped.texY * float(rows.height)));
            EXPECT_EQ(int(std::lround(one.texY * float(row.height))), pad);
            for (int v = -pad; v <= int(wrapped.rows) + pad; ++v)
                for (int u = -pad; u <= int(wrapped.width) + pad; ++u) {
                    ASSERT_GE(x + u, 0);
                    ASSERT_GE(y + v, 0);
                    if (x + u >= rows.width || y + v >= rows.height)
                        continue;
                    const size_t at = size_t(y + v) * size_t(rows.width) + size_t(x + u);
                    ASSERT_EQ(owner[at], 0) << "overlaps " << char(owner[at]);
                    owner[at] = c;
                    const bool inside = u >= 0 && v >= 0 && u < int(wrapped.width) && v < int(wrapped.rows);
                    const int expected = inside ? row.coverage[size_t(pad + v) * size_t(row.width) + size_t(x0 + u)] : 0;
                    ASSERT_EQ(rows.coverage[at], expected) << "at " << u << ", " << v;
                }
        }
    }
}

TEST(GlyphCoverage, EveryPixelModeBecomesOneByteOfCoveragePerPixel)
{
    struct Case {
        const char* name;
        unsigned char mode;
        unsigned width, rows;
        int pitch;
        unsigned short grays;
        std::vector<unsigned char> bytes;
        std::vector<uint8_t> coverage;
    };
    const Case cases[] = {
        {"1 bit, ten pixels over two bytes", FT_PIXEL_MODE_MONO, 10, 2, 2, 2,
         {0b10100000, 0b01000000, 0xFF, 0xC0},
         {255, 0, 255, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}},
        {"2 bits, four pixels a byte", FT_PIXEL_MODE_GRAY2, 5, 1, 2, 4, {0b00011011, 0b11000000}, {0, 85, 170, 255, 255}},
        {"4 bits, two pixels a byte", FT_PIXEL_MODE_GRAY4, 3, 1, 2, 16, {0x0F, 0x80}, {0, 255, 136}},
        {"8 bits", FT_PIXEL_MODE_GRAY, 3, 1, 4, 256, {0, 128, 255, 99}, {0, 128, 255}},
        {"8 bits stored bottom row first", FT_PIXEL_MODE_GRAY, 2, 2, -2, 256, {1, 2, 3, 4}, {3, 4, 1, 2}},
        {"colour, premultiplied BGRA", FT_PIXEL_MODE_BGRA, 2, 1, 8, 256, {10, 20, 30, 128, 0, 0, 0, 255}, {128, 255}},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> bytes = c.bytes;
        FT_Bitmap bitmap{};
        bitmap.rows = c.rows;
        bitmap.width = c.width;
        bitmap.pitch = c.pitch;
        bitmap.num_grays = c.grays;
        bitmap.pixel_mode = c.mode;
        // FreeType points a bottom-up bitmap's buffer at its first row in memory, the bottom one.
        bitmap.buffer = bytes.data();
        EXPECT_EQ(GlyphCoverage(bitmap), c.coverage) << c.name;
    }

    std::vector<unsigned char> subpixels(9, 255);
    FT_Bitmap lcd{};
    lcd.rows = 1;
    lcd.width = 9;
    lcd.pitch = 9;
    lcd.pixel_mode = FT_PIXEL_MODE_LCD;
    lcd.buffer = subpixels.data();
    try {
        GlyphCoverage(lcd);
        ADD_FAILURE() << "a sub-pixel bitmap was taken as coverage";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Glyph bitmaps in FreeType pixel mode 5 are not supported (only grey coverage of 1 to "
                               "8 bits and BGRA colour glyphs)");
    }
}

TEST(GlyphCoverage, AOneBitGlyphFromFreeTypeCoversWhatItsGreyRenderingCovers)
{
    FT_Library freetype = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&freetype), 0);
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(freetype, FindFontFile("consolab.ttf").c_str(), 0, &face), 0);
    FT_Set_Pixel_Sizes(face, 0, 48);
    const auto covered = [&](FT_Int32 flags) {
        EXPECT_EQ(FT_Load_Char(face, 'W', FT_LOAD_RENDER | flags), 0);
        const std::vector<uint8_t> coverage = GlyphCoverage(face->glyph->bitmap);
        double sum = 0.0;
        for (const uint8_t c : coverage)
            sum += c / 255.0;
        return std::pair{sum, coverage};
    };
    const auto [mono, monoCoverage] = covered(FT_LOAD_TARGET_MONO);
    const auto [grey, greyCoverage] = covered(FT_LOAD_TARGET_NORMAL);
    for (const uint8_t c : monoCoverage)
        ASSERT_TRUE(c == 0 || c == 255) << int(c);
    EXPECT_GT(grey, 100.0);
    EXPECT_NEAR(mono, grey, 0.15 * grey) << "the same glyph covers about as many pixels in both modes";
    FT_Done_Face(face);
    FT_Done_FreeType(freetype);
}
