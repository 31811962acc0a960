// Fonts, strings, the string cache and the console, drawn by the project's "textshader" and read back.
#include "gl/GLFixture.h"
#include "gl/ImageFixture.h"
#include "render/QuenloRenderer.h"
#include "text/QuenloText.h"
#include "core/FSUtils.h"


#include <chrono>
#include <thread>

namespace {

// Renders fonts, strings and the log console through the engine's own text code in a GL window,
// then compares the pixels, atlas texels and GL state read back, along with log output, with
// values worked out by the tests. SetUp gives each test a new renderer, an open FreeType loader
// and the text shader, with the window's framebuffer bound and sRGB encoding off. Tests load a
// font, turn it into strings with the renderer's createString, draw them with drawString and fetch
// the result with readPixels. The console font and the console are made on first request, and
// TearDown releases them before the loader and the context close.
class TextTest : public GLTest {
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        renderer = std::make_unique<Renderer>(*window, RendererSettings{.shadowMapSize = 256});
        glBindFramebuffer(GL_FRAMEBUFFER, 0); // a target made last stays bound
        glDisable(GL_FRAMEBUFFER_SRGB);       // read back what the program wrote, unless a test wants the encoding
        Font::InitializeLoader();
        renderer->textShader = Shader::LoadFromFile("textshader", false);
    }
    void TearDown() override
    {
        // Strings and atlases are GL objects: release them while the context lives.
        console.reset();
        // The font has to go before DestroyLoader, because a font that outlives FreeType skips
        // closing its face, as the deletion test shows. Fonts and strings local to a test body are
        // already gone by now.
        loadedConsoleFont.reset();
        renderer.reset();
        Font::DestroyLoader();
        GLTest::TearDown();
    }
    std::filesystem::path resourceFolder() const override { return QUENLO_SOURCE_DIR "/resources"; }

    std::shared_ptr<Font> consoleFont()
    {
        // Later calls share this one font, and the fixture keeps a reference to it. A test that
        // wants to see the font destroyed must reset this member as well as its own pointer.
        if (!loadedConsoleFont)
            loadedConsoleFont = Font::LoadSystemFont("consolab.ttf", 14);
        return loadedConsoleFont;
    }
    // The log console of the console font, drawing with "textshader".
    LogConsole& logConsole()
    {
        // Building on first use lets a test load fonts, write log lines or replace the log ring
        // before the console exists.
        if (!console)
            console = std::make_unique<LogConsole>(consoleFont(), renderer->textShader);
        return *console;
    }

    // The window's pixels, bottom row first, as (r, g, b) per pixel.
    std::vector<glm::ivec3> readPixels() const
    {
        // RGBA rows are a multiple of four bytes long, so the default pack alignment of 4 adds no
        // padding and pixel (x, y) ends up at index y * width + x of the result.
        std::vector<uint8_t> bytes(size_t(window->width * window->height * 4));
        glReadPixels(0, 0, window->width, window->height, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
        std::vector<glm::ivec3> pixels;
        for (size_t i = 0; i < bytes.size(); i += 4)
            pixels.emplace_back(bytes[i], bytes[i + 1], bytes[i + 2]);
        return pixels;
    }

    // Draws with "textshader" and the show's text blending.
    void drawString(const std::shared_ptr<RenderableString>& string, const glm::vec4& color, glm::vec2 position,
                    glm::ivec2 offset)
    {
        renderer->textShader->Use();
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // The position is in normalised device coordinates and the offset in pixels from there:
        // (-1, -1) with (101, 57) puts the pen 101 pixels from the left edge and 57 from the
        // bottom.
        DrawString(*renderer->textShader, color, *string, position, offset);
        glDisable(GL_BLEND);
    }

    static void Clear(float grey)
    {
        // The tests pass only 0 and 1, which sRGB encoding leaves unchanged, so the cleared colour
        // is the same whether or not GL_FRAMEBUFFER_SRGB is enabled.
        glClearColor(grey, grey, grey, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    // TearDown must empty these three itself: the fixture's destructor runs only after
    // GLTest::TearDown.
    std::unique_ptr<Renderer> renderer;
    std::shared_ptr<Font> loadedConsoleFont;
    std::unique_ptr<LogConsole> console;
};

std::vector<uint8_t> AtlasTexels(const Font& font)
{
    // One byte a texel, with texel (x, y) at y * atlasWidth + x. The call leaves the atlas unit
    // active, the atlas bound and the pack alignment at 1.
    std::vector<uint8_t> texels(size_t(font.atlasWidth * font.atlasHeight));
    glActiveTexture(GL_TEXTURE0 + TextureUnit::TextAtlas);
    glBindTexture(GL_TEXTURE_2D, font.data->atlasTexture);
    // With the default alignment of 4, a row of 10 texels would be written as 12 bytes and the
    // last rows would run past the end of the vector.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // The texture's swizzle affects sampling in shaders but not this call, so GL_RED returns the
    // stored coverage although a shader sees it in alpha.
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_UNSIGNED_BYTE, texels.data());
    return texels;
}

} // namespace

TEST_F(TextTest, TheShowsFontsFillOneAtlasRowWithEveryPrintableCharacter)
{
    const struct {
        const char* file;
        int size;
        // The name reported by the font that loading `file` yields. The log messages are matched
        // against this name, not against the file name.
        const char* name;
        int oversample; // small fonts are rasterised at 4 texels a pixel, within 128 pixels
    } fonts[] = {
        {"consolab.ttf", 14, "DejaVu Sans Mono Bold", 4},
        {"courbd.ttf", 28, "Liberation Mono Bold", 4},
        {"impact.ttf", 72, "DejaVu Sans Condensed Bold", 1},
    };
    for (const auto& f : fonts) {
        SCOPED_TRACE(f.file);
        const auto font = Font::LoadSystemFont(f.file, f.size);
        EXPECT_EQ(font->getName(), f.name);
        EXPECT_TRUE(WasLogged("Creating texture atlas for '" + std::string(f.name) + "'"));
        EXPECT_TRUE(WasLogged("Font '" + std::string(f.name) + "' loaded"));
        EXPECT_EQ(font->data->pixelSize, f.size);
        EXPECT_EQ(font->data->oversample, f.oversample);

        // Unit 8 is left active with the atlas bound, and rows of any width upload from now on.
        GLint active = 0, bound = 0, alignment = 0;
        // These queries have to come before AtlasTexels, which selects the same unit and binds the
        // same texture itself and would hide a loader that left other state behind.
        glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        EXPECT_EQ(active, GL_TEXTURE0 + TextureUnit::TextAtlas);
        EXPECT_EQ(GLuint(bound), font->data->atlasTexture);
        EXPECT_EQ(alignment, 1);
        GLint swizzle[4] = {}, format = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
        // A sample reads as (0, 0, 0, coverage), so the single stored channel arrives in the
        // shader as alpha.
        EXPECT_EQ(glm::ivec4(swizzle[0], swizzle[1], swizzle[2], swizzle[3]),
                  glm::ivec4(GL_ZERO, GL_ZERO, GL_ZERO, GL_RED));
        EXPECT_EQ(format, GL_R8);

        // Oversampled, a glyph's quad reaches `pad` texels beyond its bitmap on every side.
        const GlyphTable& glyphs = font->data->glyphs;
        // An oversample of 4 gives a pad of 3 and 7 empty columns between glyphs; an oversample of
        // 1 gives a pad of 0 and a single empty column.
        const int pad = f.oversample - 1;
        // x retraces the packing: it starts after the left padding and always holds the column
        // where the next bitmap should begin. With a pad of 3 and a first glyph 20 texels wide,
        // the second starts at 3 + 20 + 7 = 30.
        int glyphCount = 0, widths = 0, tallest = 0, x = pad;
        const std::vector<uint8_t> texels = AtlasTexels(*font);
        for (int c = 32; c < 128; ++c) {
            const Glyph& g = glyphs[size_t(c)];
            // Counted by advance rather than by width, since the space has no bitmap but still
            // moves the pen. Codes 32 to 127 make 96 glyphs.
            glyphCount += g.advanceX > 0.0f;
            widths += int(g.width);
            tallest = std::max(tallest, int(g.rows));
            EXPECT_FLOAT_EQ(g.texX, float(x) / float(font->atlasWidth)) << char(c);
            EXPECT_FLOAT_EQ(g.texY, float(pad) / float(font->atlasHeight)) << char(c);
            // The columns after every glyph stay empty (its padding, a column, the next one's), so
            // filtering never bleeds into a neighbour.
            x += int(g.width);
            // The bound on the atlas width matters for the last glyph only. The left padding has
            // already used `pad` columns of the total, so with a pad of 3 just 4 columns follow it
            // instead of 7.
            for (int gap = 0; gap < 2 * pad + 1 && x + gap < font->atlasWidth; ++gap)
                for (int y = 0; y < font->atlasHeight; ++y)
                    ASSERT_EQ(texels[size_t(y * font->atlasWidth + x + gap)], 0) << "after " << char(c);
            x += 2 * pad + 1;
        }
        EXPECT_EQ(glyphCount, 96);
        // Every glyph, the empty space included, accounts for its width plus 2 * pad + 1 columns.
        // The height needs no extra row, only the padding above and below the tallest glyph.
        EXPECT_EQ(font->atlasWidth, widths + 96 * (2 * pad + 1));
        EXPECT_EQ(font->atlasHeight, tallest + 2 * pad);
        EXPECT_EQ(glyphs[' '].width, 0u);
        EXPECT_GT(glyphs[' '].advanceX, 0.0f);
        EXPECT_EQ(glyphs[31].advanceX, 0.0f); // control characters have no glyph
    }
}

TEST_F(TextTest, FontDeletionClosesItsFaceOnlyWhileFreeTypeIsOpen)
{
    auto font = consoleFont();
    // Drops the fixture's reference so that `font` is the last owner and its reset really destroys
    // the font.
    loadedConsoleFont.reset();
    // The texture name is copied first because font->data cannot be read once the font is gone.
    const GLuint atlas = font->data->atlasTexture;
    font.reset();
    EXPECT_TRUE(WasLogged("Font deletion: DejaVu Sans Mono Bold"));
    EXPECT_FALSE(glIsTexture(atlas));

    font = Font::LoadSystemFont("courbd.ttf", 28);
    const GLuint secondAtlas = font->data->atlasTexture;
    // The capture spans both DestroyLoader calls and the font's deletion, so the exact comparison
    // below also proves that the second call and the deletion print nothing.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(Font::DestroyLoader());
    // Closing twice is allowed and reports false. TearDown relies on that, since it calls
    // DestroyLoader again after this test.
    EXPECT_FALSE(Font::DestroyLoader());
    font.reset();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "FreeType2 closed\n"); // and nothing about the font
    EXPECT_FALSE(glIsTexture(secondAtlas));
}

TEST_F(TextTest, StringsMeasureTheirVisibleGlyphs)
{
    const auto font = consoleFont();
    const GlyphTable& g = font->data->glyphs;

    const auto ab = renderer->createString("AB", font);
    // Two triangles, six vertices, for each visible glyph.
    EXPECT_EQ(ab->vertexCount, 12);
    // The width runs from the left edge of A's bitmap to the right edge of B's, not from pen to
    // pen. Glyph metrics are in texels, hence the division: if A advances 32 with left 1, and B
    // has left 3 and width 24, the string is (32 + 3 + 24 - 1) / 4 = 14.5 pixels wide.
    EXPECT_FLOAT_EQ(ab->width, (g['A'].advanceX + float(g['B'].left) + float(g['B'].width) - float(g['A'].left)) /
                                   float(font->data->oversample));
    // The scale is the size of one pixel in normalised device coordinates, which span 2 units
    // across the 800 pixel window.
    EXPECT_FLOAT_EQ(ab->scaleX, 2.0f / 800.0f);
    EXPECT_FLOAT_EQ(ab->scaleY, 2.0f / 600.0f);

    const auto spaces = renderer->createString("    ", font);
    // Spaces advance the pen but emit no quads, and with no visible glyph there is nothing to
    // measure, so the width is 0 rather than four advances.
    EXPECT_EQ(spaces->vertexCount, 0);
    EXPECT_EQ(spaces->width, 0.0f);

    // The three bytes after the A are all above 127, outside the atlas's characters, and must be
    // skipped one by one. Where char is signed they are negative, so using them directly as an
    // index would read before the glyph table.
    const auto accented = renderer->createString("A\xC3\x80\xFF", font);
    EXPECT_EQ(accented->vertexCount, 6);

    // A text that changes every frame keeps its GL objects and replaces its vertices.
    const GLuint buffer = ab->vertexBuffer, vertexArray = ab->vertexArray;
    ab->text = "ABC D";
    ab->rebuild();
    // Four visible glyphs of six vertices; the space adds none.
    EXPECT_EQ(ab->vertexCount, 24);
    EXPECT_EQ(ab->vertexBuffer, buffer);
    EXPECT_EQ(ab->vertexArray, vertexArray);
    GLint bytes = 0;
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &bytes);
    // At 16 bytes a vertex the buffer now holds 384 bytes, where "AB" took 192: the same buffer
    // object has been given new storage of the new size.
    EXPECT_EQ(bytes, 24 * 16);
}

TEST_F(TextTest, TheFiftyFirstStringPrunesTheDeadOnes)
{
    const auto font = consoleFont();
    std::vector<std::shared_ptr<RenderableString>> strings;
    for (int i = 0; i < 50; ++i)
        strings.push_back(renderer->createString("line " + std::to_string(i), font));
    strings.erase(strings.begin() + 10, strings.begin() + 20);

    testing::internal::CaptureStdout();
    strings.push_back(renderer->createString("the 51st", font));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "10 strings invalidated\n");
    EXPECT_FALSE(WasLogged("10 strings invalidated")); // a plain line, not a log message
}

TEST_F(TextTest, AWindowResizeRebuildsLiveStringsAtTheNewPixelSize)
{
    const auto font = consoleFont();
    const auto kept = renderer->createString("kept", font);
    const auto other = renderer->createString("other", font);
    // The returned pointer is discarded, so the string dies at the end of this statement and
    // leaves the one dead entry that the resize message reports as removed.
    renderer->createString("dropped", font); // gone at once
    const float width = kept->width;
    // Gives the renderer a target to resize, so that its handler prints a line whose position can
    // be compared with the cache's.
    renderer->makeTarget({"scene", {{.unit = TextureUnit::SceneColor}}});

    testing::internal::CaptureStdout();
    window->setSize(1600, 1200);
    // The new size reaches window->width only some time after the request, so this waits for it,
    // 200 times 10 ms or about two seconds at most. The handlers print meanwhile, which is why the
    // capture surrounds the loop.
    for (int i = 0; i < 200 && window->width != 1600; ++i) {
        window->swapBuffers();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The capture ends before the assertion, since a failing ASSERT returns at once and would
    // leave stdout captured.
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(window->width, 1600);

    // One pixel is now 2 / 1600 of the width in normalised device coordinates. Only this factor
    // changes; the measured width stays the same.
    EXPECT_FLOAT_EQ(kept->scaleX, 1.0f / 800.0f);
    EXPECT_FLOAT_EQ(kept->scaleY, 1.0f / 600.0f);
    EXPECT_FLOAT_EQ(other->scaleX, 1.0f / 800.0f);
    EXPECT_FLOAT_EQ(kept->width, width); // the same size in pixels
    // The renderer's handler ran first, then the cache's.
    const size_t resized = out.find("Updated scene framebuffer to size 1600 x 1200");
    const size_t rescaled = out.find("String scaling changed: 2 updated, 1 removed from cache, cache size 2\n");
    ASSERT_NE(resized, std::string::npos) << out;
    ASSERT_NE(rescaled, std::string::npos) << out;
    EXPECT_LT(resized, rescaled);
}

TEST_F(TextTest, TextScalingWithTheWindowRasterisesTheGlyphsAgain)
{
    // The design size equals the window's starting size, so the scale begins at 1 and a 28 pixel
    // font is rasterised at 28.
    ScaleTextWithWindow(800, 600);
    const auto font = Font::LoadSystemFont("courbd.ttf", 28);
    const auto line = renderer->createString("a day on an island", font);
    const float width = line->width;
    const int atlasHeight = font->atlasHeight;
    ASSERT_EQ(font->data->pixelSize, 28);

    // The wait looks at the width alone, so each call must change it; a change of height only
    // would return without waiting. The ASSERT leaves just the lambda, so after a failed resize
    // the test continues with the failure recorded.
    const auto resize = [this](int w, int h) {
        testing::internal::CaptureStdout();
        window->setSize(w, h);
        for (int i = 0; i < 200 && window->width != w; ++i) {
            window->swapBuffers();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(window->width, w);
    };
    // Half the width and height: half the size, from glyphs rasterised at 14 pixels, not shrunk.
    resize(400, 300);
    EXPECT_EQ(font->data->pixelSize, 14);
    // Not exactly half, because the padding of 3 texels above and below does not shrink with the
    // glyphs: a tallest glyph of 110 gives 116 rows, one of 55 gives 61, a ratio of about 0.53.
    EXPECT_LT(font->atlasHeight, atlasHeight * 0.6);
    // Glyphs measured afresh at 14 pixels need not be exactly half as wide as at 28, so the
    // tolerance is 8% of the original width.
    EXPECT_NEAR(line->width, width / 2.0f, width * 0.08f);
    EXPECT_EQ(ScaledPixels(-55), -28); // offsets scale alike (−27.5 rounds away from zero)
    // A wide window scales by its height, the narrower side of the design's proportions.
    resize(1600, 600);
    // The scale is the smaller of 1600 / 800 = 2 and 600 / 600 = 1, which brings back the original
    // size and therefore exactly the original width.
    EXPECT_EQ(font->data->pixelSize, 28);
    EXPECT_FLOAT_EQ(line->width, width);
    // A font loaded now starts at the window's scale.
    resize(1200, 900);
    // Both sides are now 1.5 times the design's, so 14 becomes 21 here and the live 28 pixel font
    // becomes 42.
    EXPECT_EQ(Font::LoadSystemFont("consolab.ttf", 14)->data->pixelSize, 21);
    // Past 32 pixels the glyphs are rasterised at two texels a pixel, not four: the line keeps its
    // length in pixels all the same.
    EXPECT_EQ(font->data->pixelSize, 42);
    EXPECT_EQ(font->data->oversample, 2);
    EXPECT_NEAR(line->width, width * 1.5f, width * 0.03f);
}

TEST_F(TextTest, AStringsPixelsTakeTheMeanOfTheAtlasTexelsTheyCover)
{
    // White on black blends to the coverage: each pixel the mean of the o × o texels it covers, the
    // pen moving in texels; nothing is drawn beyond the glyphs.
    const struct {
        int size, oversample;
    } fonts[] = {{14, 4}, {40, 2}};
    // Integer division that rounds down instead of towards zero, as needed for texels left of the
    // pen or under the baseline. With 4 texels a pixel, 5 gives 1, -1 gives -1 and -5 gives -2;
    // plain division would put -1 in pixel 0.
    const auto below = [](int texels, int per) { return texels >= 0 ? texels / per : -((-texels + per - 1) / per); };
    for (const auto& f : fonts) {
        SCOPED_TRACE(f.size);
        const auto font = Font::LoadSystemFont("consolab.ttf", f.size);
        const int o = font->data->oversample;
        ASSERT_EQ(o, f.oversample);
        const auto text = renderer->createString("Hg", font);
        const std::vector<uint8_t> atlas = AtlasTexels(*font);
        const GlyphTable& g = font->data->glyphs;

        Clear(0.0f);
        // Far enough from the corner that the g's descender, which lies below origin.y, still
        // falls inside the window and inside `expected`.
        const glm::ivec2 origin(101, 57);
        drawString(text, glm::vec4(1.0f), glm::vec2(-1.0f), origin);
        const std::vector<glm::ivec3> pixels = readPixels();

        std::vector<double> expected(pixels.size(), 0.0);
        int penX = 0, lit = 0;
        for (const unsigned char c : std::string("Hg")) {
            const Glyph& glyph = g[c];
            // The stored coordinate is a float fraction of the atlas width, so the product may
            // land just under the whole texel; truncating would then pick the column before it.
            const int texelX = int(std::lround(glyph.texX * float(font->atlasWidth)));
            const int texelY = int(std::lround(glyph.texY * float(font->atlasHeight)));
            for (int row = 0; row < int(glyph.rows); ++row)
                for (int column = 0; column < int(glyph.width); ++column) {
                    const int x = origin.x + below(penX + glyph.left + column, o);
                    // Atlas rows run downwards and window rows upwards. With a top of 40 and 4
                    // texels a pixel, row 0 lies 39 texels or 9 pixels above the baseline, and row
                    // 40, the first one under it, gives -1 and so the pixel below.
                    const int y = origin.y + below(glyph.top - 1 - row, o);
                    const int texel = atlas[size_t((texelY + row) * font->atlasWidth + texelX + column)];
                    lit += texel > 0;
                    // A pixel covered by 16 full texels adds up to 16 * 255 / 16 = 255.
                    expected[size_t(y * window->width + x)] += double(texel) / double(o * o);
                }
            penX += int(glyph.advanceX);
        }
        // Requires at least 40 pixels' worth of lit texels, 640 at four texels a pixel, so that an
        // empty atlas and an empty window cannot pass by agreeing with each other.
        EXPECT_GT(lit, 40 * o * o);
        // Red stands for all channels because the text is white. Every pixel of the window is
        // compared, so stray marks away from the glyphs fail too.
        for (size_t i = 0; i < pixels.size(); ++i)
            ASSERT_NEAR(pixels[i].r, expected[i], 2.0) << "pixel " << i % size_t(window->width) << ", "
                                                       << i / size_t(window->width);
    }
}

TEST_F(TextTest, ABlankStringDrawsNothing)
{
    // Spaces produce no vertices, so this takes the draw path with an empty vertex range.
    const auto blank = renderer->createString("   ", consoleFont());
    Clear(0.0f);
    drawString(blank, glm::vec4(1.0f), glm::vec2(0.0f), glm::ivec2(0));
    for (const glm::ivec3& pixel : readPixels())
        ASSERT_EQ(pixel, glm::ivec3(0));
}

TEST_F(TextTest, TheConsoleDrawsEachLineInItsLevelsColourInTheSRGBFramebuffer)
{
    // Loading the font writes log messages of its own. Done later, by logConsole(), it would
    // append them after the three lines below and shift those out of the last three places.
    consoleFont();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    LogInfo("INFORMATION IIII");
    LogWarning("WARNING WWWW");
    LogError("ERROR EEEE");
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    // The last three lines; the ones above are the renderer's own messages.
    const int first = LogCount() - 3;
    const auto slot = [](int line) { return size_t((LogNewestIndex() + 1 + line) % LogCount()); };

    LogConsole& lines = logConsole();
    lines.mode = 2;
    Clear(1.0f);
    glEnable(GL_FRAMEBUFFER_SRGB);
    renderer->textShader->Use();
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    lines.draw();
    glDisable(GL_BLEND);
    glDisable(GL_FRAMEBUFFER_SRGB);
    const std::vector<glm::ivec3> pixels = readPixels();

    // The colour of the most covered pixel in the band of line k: the linear colour, sRGB-encoded.
    const struct {
        // Under the sRGB curve a linear 0.05 becomes 63 and a linear 0.8 becomes 231. A fully
        // covered pixel shows exactly the text's colour, whatever lies behind it.
        int line;
        glm::ivec3 color;
    } levels[] = {{first, {63, 63, 63}}, {first + 1, {255, 255, 63}}, {first + 2, {231, 63, 63}}};
    for (const auto& l : levels) {
        SCOPED_TRACE(l.line);
        const int baseline = window->height - (l.line + 1) * 16;
        int darkest = 255 * 3;
        glm::ivec3 found(255);
        for (int y = baseline; y < baseline + 12; ++y)
            for (int x = 0; x < 200; ++x) {
                const glm::ivec3 p = pixels[size_t(y * window->width + x)];
                // All three text colours have a blue of 63, so low blue singles out well covered
                // pixels, even in the yellow line, whose sum is high. If none qualifies, `found`
                // stays white and the blue check fails.
                if (p.r + p.g + p.b < darkest && (p.b < 200)) {
                    darkest = p.r + p.g + p.b;
                    found = p;
                }
            }
        EXPECT_NEAR(found.r, l.color.r, 2);
        EXPECT_NEAR(found.g, l.color.g, 2);
        EXPECT_NEAR(found.b, l.color.b, 2);
        EXPECT_NE(lines.stringOf(int(slot(l.line))), nullptr);
    }
    // Nothing left of the 5-pixel margin.
    for (int y = 0; y < window->height; ++y)
        for (int x = 0; x < 5; ++x)
            ASSERT_EQ(pixels[size_t(y * window->width + x)], glm::ivec3(255));

    // Mode 0 draws nothing and builds no string.
    LogInfo("hidden");
    lines.mode = 0;
    Clear(1.0f);
    lines.draw();
    for (const glm::ivec3& pixel : readPixels())
        ASSERT_EQ(pixel, glm::ivec3(255));
    // The last line number maps to the newest slot, that of the message logged after the earlier
    // draw, so only a draw in mode 0 could have built its string.
    EXPECT_EQ(lines.stringOf(int(slot(LogCount() - 1))), nullptr);
}

TEST_F(TextTest, PreviewOfTheShowsTextOverTheIsland)
{
    // The fonts are loaded before the ring is replaced, which keeps their own log messages out of
    // the picture.
    consoleFont();
    const auto clockFont = Font::LoadSystemFont("impact.ttf", 72);
    const auto textFont = Font::LoadSystemFont("courbd.ttf", 28);
    // A clean console with lines of each level, as the show writes them.
    DestroyLogRing();
    CreateLogRing();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    LogInfo("Loading shader 'textshader' at ID 12");
    LogInfo("Font 'DejaVu Sans Mono Bold' loaded");
    LogWarning("Linebuffer limit reached, flushing during draw...");
    LogError("Vertex shader file 'resources/shaders/missing.vs' not found!");
    LogInfo("Reloaded all shaders");
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();

    // Sky above a sea horizon, in bands, in the linear colours a scene pass would write.
    glEnable(GL_FRAMEBUFFER_SRGB);
    glEnable(GL_SCISSOR_TEST);
    // Thirty bands of 20 pixels fill the height of 600. The scissor box confines each clear to its
    // band.
    for (int band = 0; band < 30; ++band) {
        const float f = float(band) / 29.0f;
        // The factor 2.4 stretches f over the 12 sea bands: band 11 has f = 11 / 29, about 0.38,
        // and mixes at about 0.91. The sky takes f as it is, so it starts at about 0.41 of the way
        // between its two colours.
        const glm::vec3 color = band < 12 ? glm::mix(glm::vec3(0.02f, 0.09f, 0.16f), glm::vec3(0.05f, 0.22f, 0.3f), f * 2.4f)
                                          : glm::mix(glm::vec3(0.55f, 0.62f, 0.7f), glm::vec3(0.18f, 0.35f, 0.65f), f);
        glScissor(0, band * 20, 800, 20);
        glClearColor(color.r, color.g, color.b, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glDisable(GL_SCISSOR_TEST);

    const Shader& text = *renderer->textShader;
    text.Use();
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    const auto clock = renderer->createString("12.34", clockFont);
    const auto fps = renderer->createString("59", textFont);
    DrawString(text, {0.7f, 0.2f, 0.1f, 1.0f}, *clock, {-1.0f, -1.0f}, {20, 20});
    // Anchored to the top right corner, so the negative offsets lead back into the window, 55
    // pixels left and 30 down.
    DrawString(text, {0.8f, 0.8f, 0.3f, 1.0f}, *fps, {1.0f, 1.0f}, {-55, -30});
    const std::pair<const char*, glm::vec2> credits[] = {{"ONDREVIA", {0.0f, 0.6f}},
                                                         {"An island in the sea, in real time", {0.0f, 0.1f}}};
    for (const auto& [words, anchor] : credits) {
        const auto line = renderer->createString(words, textFont);
        // Moving back by half the measured width centres the line on its anchor. The cast drops
        // the fraction: a width of 301 gives -150.
        DrawString(text, glm::vec4(1.0f), *line, anchor, {int(-line->width * 0.5f), 0});
    }
    const auto title = renderer->createString("Ondrevia", clockFont);
    DrawString(text, glm::vec4(1.0f, 1.0f, 1.0f, 0.6f), *title, {0.0f, -0.5f}, {int(-title->width * 0.5f), 0});
    // First use of the console in this test, so it is built on the new ring.
    logConsole().mode = 2;
    logConsole().draw();
    glDisable(GL_BLEND);
    glDisable(GL_FRAMEBUFFER_SRGB);

    std::vector<uint8_t> rgb(800 * 600 * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 800, 600, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    const auto file = std::filesystem::path(QUENLO_PREVIEW_DIR) / "text-preview.png";
    // An image left by an earlier run would satisfy the existence check below even if nothing were
    // written now.
    std::filesystem::remove(file);
    WriteTestImage(file, 800, 600, IL_RGB, 3, rgb);
    EXPECT_TRUE(std::filesystem::is_regular_file(file));

    // The clock's stems show its colour, sRGB-encoded.
    bool clockColour = false;
    for (int y = 20; y < 90; ++y)
        for (int x = 20; x < 220; ++x) {
            const uint8_t* p = &rgb[size_t(y * 800 + x) * 3];
            // The clock's linear colour (0.7, 0.2, 0.1) encodes to (218, 124, 89). A single fully
            // covered pixel within 2 of that, in the area right and above the clock's origin at
            // (20, 20), is enough.
            clockColour |= std::abs(p[0] - 218) <= 2 && std::abs(p[1] - 124) <= 2 && std::abs(p[2] - 89) <= 2;
        }
    EXPECT_TRUE(clockColour);
}
