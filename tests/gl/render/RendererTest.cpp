/*
 * Builds a Renderer in a live GL context and judges it by what the driver gives back: state,
 * uniforms, texture sizes and pixels. The fixtures build on one another: the base one makes the
 * renderer once the window is open and drops it before the window goes, and the derived ones
 * change the settings, the window's size or the resource folder. In the shadow tests
 * fitShadowProjection comes first, because the light's view and projection it leaves in the
 * renderer are what the later calls and checks work from. The screenshot tests draw known colours
 * into the window and load the written files again with DevIL.
 */
#include "gl/GLFixture.h"
#include "render/QuenloRenderer.h"
#include "gpu/GpuWork.h"
#include "ScreenshotOrder.h"
#include "render/Screenshot.h"
#include "gl/TempFolder.h"
#include "core/FSUtils.h"
#include "gl/ImageFixture.h"

#include <IL/il.h>
#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <fstream>
#include <thread>
#include <chrono>

namespace {

// A renderer on the project's programs, with a small shadow map.
class RendererTest : public GLTest {
protected:
    // The base opens the window first, since the renderer is built on a reference to it.
    void SetUp() override
    {
        GLTest::SetUp();
        renderer = std::make_unique<Renderer>(*window, rendererSettings());
    }
    void TearDown() override
    {
        // The reverse of SetUp: the renderer goes while the window it refers to, and the context
        // its GL objects belong to, are still there.
        renderer.reset();
        GLTest::TearDown();
    }
    // The path is joined by placing two string literals side by side, so the macro must expand to
    // a string literal.
    std::filesystem::path resourceFolder() const override { return QUENLO_SOURCE_DIR "/resources"; }
    // Asked from SetUp and not from a constructor, so an override in a derived fixture takes
    // effect.
    virtual RendererSettings rendererSettings() const { return {.shadowMapSize = 1024}; }

    // Leaves `unit` as the active one, so a later glBindTexture without a glActiveTexture of its
    // own lands there.
    GLint boundTexture(int unit, GLenum binding = GL_TEXTURE_BINDING_2D) const
    {
        GLint texture = 0;
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        glGetIntegerv(binding, &texture);
        return texture;
    }

    // Binds the texture to whichever unit is active and leaves it bound, so checks of what a unit
    // holds must come before this call.
    static GLint TextureWidth(GLuint texture)
    {
        GLint width = 0;
        glBindTexture(GL_TEXTURE_2D, texture);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        return width;
    }

    // A camera looking down −z from the origin, with an identity projection, drawing with `program`.
    DrawContext identityView(const std::shared_ptr<Shader>& program)
    {
        // UseShader makes the program current, so a glUniform call that follows goes to `program`.
        const DrawContext context = renderer->contextOf(std::make_shared<Camera>(), glm::mat4(1.0f)).with(program);
        renderer->UseShader(context);
        return context;
    }

    // A target like a scene's: colour, a grey image beside it, depth; mip-mapped colour.
    static TargetDescription SceneLike(int divisor = 1)
    {
        // The divisor shrinks the target against the window: 4 in a window of 400 x 100 gives 100
        // x 25. With a mip-mapping filter and maxLevel 2 the colour texture is complete only when
        // levels 0 to 2 all exist.
        return {"test",
                {{.attachment = GL_COLOR_ATTACHMENT0, .unit = TextureUnit::SceneColor,
                  .minFilter = GL_LINEAR_MIPMAP_NEAREST, .maxLevel = 2},
                 {.attachment = GL_COLOR_ATTACHMENT1, .unit = TextureUnit::LightScatter, .internalFormat = GL_R8,
                  .format = GL_RED, .greyAsColour = true},
                 {.attachment = GL_DEPTH_ATTACHMENT, .unit = TextureUnit::SceneDepth,
                  .internalFormat = GL_DEPTH_COMPONENT24, .format = GL_DEPTH_COMPONENT, .type = GL_FLOAT,
                  .compareNone = true}},
                divisor};
    }

    std::unique_ptr<Renderer> renderer;
};

// NaN and infinity both count as failures. One bad component is enough, as it would spread through
// every product with the matrix.
bool Finite(const glm::mat4& m)
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            if (!std::isfinite(m[c][r]))
                return false;
    return true;
}

} // namespace

TEST_F(RendererTest, MakesCompleteTargetsOnTheirUnitsFromADescription)
{
    for (const char* line : {"Renderer initialization", "OpenGL 3.3 is supported. Yay!", "Transform feedback available"})
        EXPECT_TRUE(WasLogged(line)) << line;
    EXPECT_TRUE(WasLogged("Using fovy=45.000000, nearZ=1.000000, farZ=10000.000000"));

    // This reference is used again after the second target is made, so makeTarget must leave
    // earlier targets where they are.
    const RenderTarget& scene = renderer->makeTarget(SceneLike());
    const RenderTarget& shadowMap = renderer->makeTarget(ShadowMapTarget(renderer->shadowMapSize));
    EXPECT_TRUE(WasLogged("test framebuffer of size 800 x 600 created"));
    EXPECT_TRUE(WasLogged("Creating 1024x1024 shadow map"));
    for (GLuint framebuffer : {scene.framebuffer, shadowMap.framebuffer}) {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    }
    // Draw buffers belong to the framebuffer, not to the context, so the scene's must be bound
    // while GL_DRAW_BUFFER1 is read.
    glBindFramebuffer(GL_FRAMEBUFFER, scene.framebuffer);
    GLint second = 0;
    glGetIntegerv(GL_DRAW_BUFFER1, &second);
    EXPECT_EQ(second, GL_COLOR_ATTACHMENT1) << "both colour attachments are drawn to";
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    // The textures come in the order of the description's attachments: colour, grey image, depth.
    // Each must still be bound to its own unit after the shadow map was made.
    EXPECT_EQ(GLuint(boundTexture(TextureUnit::SceneColor)), scene.textures[0]);
    EXPECT_EQ(GLuint(boundTexture(TextureUnit::LightScatter)), scene.textures[1]);
    EXPECT_EQ(GLuint(boundTexture(TextureUnit::SceneDepth)), scene.textures[2]);
    EXPECT_EQ(GLuint(boundTexture(TextureUnit::ShadowMap)), shadowMap.textures[0]);
    EXPECT_EQ(GLuint(boundTexture(TextureUnit::Random, GL_TEXTURE_BINDING_1D)), renderer->randomTexture);
    glActiveTexture(GL_TEXTURE0 + TextureUnit::ShadowMap);
    GLint compare = 0, width = 0;
    // The sampler2DShadow lookup needs this mode; without it the result of such a lookup is
    // undefined.
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, &compare);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    EXPECT_EQ(compare, GL_COMPARE_REF_TO_TEXTURE);
    EXPECT_EQ(width, 1024);
    glActiveTexture(GL_TEXTURE0 + TextureUnit::LightScatter);
    GLint green = 0;
    // A GL_R8 texture by itself reads as (r, 0, 0, 1), which would show red. Green taking its
    // value from red is part of turning it grey.
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_G, &green);
    EXPECT_EQ(green, GL_RED) << "the grey image reads as grey";
    EXPECT_TRUE(glIsEnabled(GL_FRAMEBUFFER_SRGB));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_CUBE_MAP_SEAMLESS)); // no seams in the sky's coarse levels
    EXPECT_EQ(FramebufferStatusName(GL_FRAMEBUFFER_UNSUPPORTED), std::string("GL_FRAMEBUFFER_UNSUPPORTED"));
    EXPECT_EQ(FramebufferStatusName(0x1234), std::string("UNKNOWN FRAMEBUFFER STATE!"));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(RendererTest, RandomTextureHoldsVectorsWithinUnitRange)
{
    std::vector<float> texels(Renderer::RandomTextureSize * 3);
    glActiveTexture(GL_TEXTURE0 + TextureUnit::Random);
    glGetTexImage(GL_TEXTURE_1D, 0, GL_RGB, GL_FLOAT, texels.data());
    // Each starts at the opposite end of the range, so the texels themselves have to move both.
    float low = 1.0f, high = -1.0f;
    for (float v : texels) {
        low = std::min(low, v);
        high = std::max(high, v);
    }
    EXPECT_GE(low, -1.0f);
    EXPECT_LE(high, 1.0f);
    EXPECT_LT(low, -0.9f); // spread over the whole range
    EXPECT_GT(high, 0.9f);
}

TEST_F(RendererTest, ResizeToZeroKeepsTargetsAndTheNextResizeUpdatesThem)
{
    const RenderTarget& whole = renderer->makeTarget(SceneLike());
    const RenderTarget& quarter = renderer->makeTarget(SceneLike(4));
    const RenderTarget& fixed = renderer->makeTarget(ShadowMapTarget(64));
    const glm::mat4 before = renderer->projection;
    // A height of 0 has no aspect ratio to build a projection from, and textures of size 0 would
    // be no use as targets. So the renderer records the size but keeps its projection and
    // textures.
    renderer->resize(0, 0);
    EXPECT_EQ(renderer->width, 0);
    EXPECT_EQ(renderer->projection, before);
    EXPECT_EQ(TextureWidth(whole.textures[0]), 800);

    // The aspect is 400 / 100 = 4, and a perspective matrix divides its x scale by it: [0][0] is a
    // quarter of [1][1].
    renderer->resize(400, 100);
    for (const GLuint texture : whole.textures)
        EXPECT_EQ(TextureWidth(texture), 400);
    EXPECT_EQ(TextureWidth(quarter.textures[0]), 100);
    EXPECT_EQ(quarter.height, 25);
    EXPECT_EQ(TextureWidth(fixed.textures[0]), 64) << "a target of a fixed size keeps it";
    EXPECT_NEAR(renderer->projection[0][0], renderer->projection[1][1] / 4.0f, 1e-6f);
    EXPECT_TRUE(WasLogged("Updated test framebuffer to size 400 x 100"));
    glBindFramebuffer(GL_FRAMEBUFFER, whole.framebuffer);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// The window's size listener is the renderer's: a resized window resizes its targets.
TEST_F(RendererTest, TargetsFollowTheWindowsSize)
{
    const RenderTarget& scene = renderer->makeTarget(SceneLike(2));
    // Nothing here calls resize directly. The new size has to arrive through the window's handler
    // during a swap, and the divisor 2 then makes the target 640 / 2 = 320 wide.
    window->setSize(640, 480);
    for (int i = 0; i < 200 && renderer->width != 640; ++i) {
        window->swapBuffers();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(renderer->width, 640);
    EXPECT_EQ(TextureWidth(scene.textures[0]), 320);
}

// Raster state reaches the driver through the record of what is set: every field of a state
// reaches it, and a field equal to the record is not set again, which a setting changed behind the
// renderer's back shows.
TEST_F(RendererTest, RasterStateIsAppliedOnlyWhereItDiffersFromTheRecord)
{
    // An empty scissor box lets nothing through: the record begins with the driver's box, the window.
    GLint box[4] = {};
    // If the record began with zeros instead, this empty box would look unchanged and be skipped,
    // and the driver would keep the window's box.
    renderer->apply({.scissor = true, .scissorRect = {}});
    glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_EQ(glm::ivec4(box[0], box[1], box[2], box[3]), glm::ivec4(0));

    // The fractions used here are exact in binary, so the values read back from the driver can be
    // compared without a tolerance.
    RasterState all{.depthTest = true, .depthWrite = false, .depthFunc = GL_LEQUAL, .depthNear = 0.5f, .depthFar = 1.0f,
                    .blend = true, .blendFunction = BlendFunction::Premultiplied, .cullBackFaces = true, .wireframe = true, .scissor = true, .scissorRect = {1, 2, 30, 40},
                    .polygonOffset = true, .offsetFactor = 2.0f, .offsetUnits = 3.0f};
    renderer->apply(all);
    EXPECT_EQ(renderer->raster(), all);
    GLint func = 0, mode[2] = {};
    GLboolean mask = GL_TRUE;
    GLfloat range[2] = {}, factor = 0.0f, units = 0.0f;
    glGetIntegerv(GL_DEPTH_FUNC, &func);
    glGetIntegerv(GL_POLYGON_MODE, mode);
    glGetIntegerv(GL_SCISSOR_BOX, box);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
    glGetFloatv(GL_DEPTH_RANGE, range);
    glGetFloatv(GL_POLYGON_OFFSET_FACTOR, &factor);
    glGetFloatv(GL_POLYGON_OFFSET_UNITS, &units);
    for (GLenum capability : {GL_DEPTH_TEST, GL_BLEND, GL_CULL_FACE, GL_SCISSOR_TEST, GL_POLYGON_OFFSET_FILL})
        EXPECT_TRUE(glIsEnabled(capability)) << capability;
    EXPECT_EQ(func, GL_LEQUAL);
    EXPECT_EQ(mode[0], GL_LINE);
    EXPECT_EQ(glm::ivec4(box[0], box[1], box[2], box[3]), glm::ivec4(1, 2, 30, 40));
    EXPECT_EQ(mask, GL_FALSE);
    EXPECT_EQ(range[0], 0.5f);
    EXPECT_EQ(glm::vec2(factor, units), glm::vec2(2.0f, 3.0f));
    const auto blendFactors = [] {
        GLint source = 0, destination = 0;
        glGetIntegerv(GL_BLEND_SRC_RGB, &source);
        glGetIntegerv(GL_BLEND_DST_RGB, &destination);
        return glm::ivec2(source, destination);
    };
    EXPECT_EQ(blendFactors(), glm::ivec2(GL_ONE, GL_ONE_MINUS_SRC_ALPHA));
    // The record holds Premultiplied when the loop starts, so this order makes each of the three
    // steps a real change that must reach the driver. It also ends on Premultiplied, the function
    // restored by hand further down.
    const struct {
        BlendFunction function;
        glm::ivec2 factors;
    } functions[] = {{BlendFunction::Additive, {GL_ONE, GL_ONE}},
                     {BlendFunction::Alpha, {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}},
                     {BlendFunction::Premultiplied, {GL_ONE, GL_ONE_MINUS_SRC_ALPHA}}};
    for (const auto& f : functions) {
        all.blendFunction = f.function;
        renderer->apply(all);
        EXPECT_EQ(blendFactors(), f.factors) << int(f.function);
    }

    // Driver and record now disagree on two fields. The apply below changes only `blend`; if it
    // sent everything again, the depth test would be back on and the factors would be ONE and
    // ONE_MINUS_SRC_ALPHA.
    glDisable(GL_DEPTH_TEST); // behind the renderer's back
    glBlendFunc(GL_ZERO, GL_ONE);
    all.blend = false;
    renderer->apply(all);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST)) << "an unchanged field was set again";
    EXPECT_EQ(blendFactors(), glm::ivec2(GL_ZERO, GL_ONE)) << "an unchanged blend function was set again";
    // Puts the driver back in step with the record. Otherwise a later apply would take these
    // fields as already set and skip them.
    glEnable(GL_DEPTH_TEST);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);

    // A clear needs the whole target and depth writes: the pass begins with them, recorded.
    renderer->begin({0, {0, 0, 800, 600}, GL_DEPTH_BUFFER_BIT});
    // glClear obeys both the scissor box and the depth mask. With the box of 30 x 40 and depth
    // writes off, as left above, the clear would leave the depth buffer untouched.
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
    EXPECT_EQ(mask, GL_TRUE);
    EXPECT_FALSE(renderer->raster().scissor);
    EXPECT_TRUE(renderer->raster().depthWrite);

}

TEST_F(RendererTest, ShadowRangeProjectionEndsAtTheScaledFarPlane)
{
    // A point on the view axis at 0.125 · farZ lands on the far clip plane of the shadow range.
    const glm::vec4 clip = renderer->shadowRangeProjection * glm::vec4(0.0f, 0.0f, -1250.0f, 1.0f);
    EXPECT_NEAR(clip.z / clip.w, 1.0f, 1e-4f);
}

class LargeShadowMapTest : public RendererTest {
    RendererSettings rendererSettings() const override { return {.shadowMapSize = 2048}; }
};

TEST_F(LargeShadowMapTest, SampleOffsetsSitHalfATexelOffTheGridFourByFour)
{
    EXPECT_EQ(renderer->shadowMapSize, 2048);
    // Half a texel off the grid, so each bilinear tap compares four texels with equal weight when the
    // point sits on a texel centre, and the taps together cover 5 × 5 texels.
    std::set<std::pair<int, int>> taps;
    // In texels the offsets along one axis are −1.5, −0.5, 0.5 and 1.5. Their floors −2, −1, 0 and
    // 1 name the taps, and 16 different pairs in the set mean the full 4 × 4 grid with no tap
    // doubled. The map size is a power of two, so the multiplication adds no rounding.
    for (const glm::vec2& o : renderer->shadowSampleOffsets) {
        const glm::vec2 texels = o * 2048.0f;
        EXPECT_EQ(texels - glm::floor(texels), glm::vec2(0.5f));
        EXPECT_LE(std::max(std::abs(texels.x), std::abs(texels.y)), 1.5f);
        taps.insert({int(std::floor(texels.x)), int(std::floor(texels.y))});
    }
    EXPECT_EQ(taps.size(), 16u);
}

// A renderer whose resource folder holds only the programs a test writes into it, with a shadow map
// `mapSize` texels a side.
class OwnProgramsTest : public RendererTest {
protected:
    // The size is settled at construction, before SetUp asks rendererSettings() for it.
    explicit OwnProgramsTest(int mapSize) : shadowMapSize(mapSize) {}
    // Takes the place of the project's resources entirely: a program or include that a test needs
    // has to be written here before it is loaded.
    std::filesystem::path resourceFolder() const override { return folder.path; }
    RendererSettings rendererSettings() const override { return {.shadowMapSize = shadowMapSize}; }
    void write(const std::string& file, const std::string& text) const { folder.write("shaders/" + file, text); }

    int shadowMapSize;
    TempFolder folder{"quenlo-programs"};
};

// The shadow filter of the ground's program, run over a map whose left half is in shadow.
class ShadowFilterTest : public OwnProgramsTest {
protected:
    ShadowFilterTest() : OwnProgramsTest(64) {}
    void SetUp() override
    {
        // The filter is copied from the project instead of being restated, so the test measures
        // the code that the real programs include.
        std::ifstream filter(QUENLO_SOURCE_DIR "/resources/shaders/shadow_filter.glsl");
        write("shadow_filter.glsl", std::string(std::istreambuf_iterator<char>(filter), {}));
        write("filtertest.vs", "#version 330 core\nin vec2 in_2DPosition;\n"
                               "void main() { gl_Position = vec4(in_2DPosition, 0.0, 1.0); }\n");
        // Pixel column x looks up the map at texel coordinate 24 + x / 8 (texel centres on whole numbers).
        write("filtertest.fs", "#version 330 core\nuniform sampler2DShadow uni_ShadowMap;\n"
                               "out vec4 frag_Color;\n#include \"shadow_filter.glsl\"\n"
                               "void main() {\n"
                               "    float u = 24.0 + floor(gl_FragCoord.x) / 8.0;\n"
                               "    frag_Color = vec4(sunlight(uni_ShadowMap, vec4((u + 0.5) / 64.0, 0.5, 0.5, 1.0)));\n"
                               "}\n");
        // The files are written before this call, so they are in place when the renderer is built
        // and stay there for the test's own loading.
        RendererTest::SetUp();
    }
};

TEST_F(ShadowFilterTest, WeighsFiveTexelsAsSixteenBilinearTapsOneTexelApart)
{
    // Depth 0 (in front of everything) left of texel column 32, 1 from it on; the point at depth ½.
    std::vector<float> depths(64 * 64);
    for (size_t i = 0; i < depths.size(); ++i)
        depths[i] = i % 64 < 32 ? 0.0f : 1.0f;
    // The target brings the comparison mode that the shader's sampler2DShadow needs. The upload
    // below replaces only the depths and leaves that mode alone.
    const RenderTarget& map = renderer->makeTarget(ShadowMapTarget(renderer->shadowMapSize));
    glActiveTexture(GL_TEXTURE0 + TextureUnit::ShadowMap);
    glBindTexture(GL_TEXTURE_2D, map.textures[0]);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 64, 64, GL_DEPTH_COMPONENT, GL_FLOAT, depths.data());

    const auto program = Shader::LoadFromFile("filtertest", false);
    identityView(program);
    glUniform1i(program->uni_ShadowMap, TextureUnit::ShadowMap);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // One row of 128 pixels walks u from 24 to 39.875 in steps of an eighth, with the shadow's
    // edge well inside.
    glViewport(0, 0, 128, 1);
    // The quad is to be drawn whatever depths the window holds.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_FRAMEBUFFER_SRGB); // the shares as they are, not encoded for display
    renderer->screenQuad->bind(*program);
    DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    std::vector<uint8_t> pixels(128 * 4);
    glReadPixels(0, 0, 128, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());

    // Sixteen bilinear taps at −1.5 … 1.5 texels around u: per axis each tap weighs its two texels
    // by the fraction; the rows are alike, so one axis decides.
    const auto expected = [](float u) {
        float lit = 0.0f;
        // For u = 31.25, column 58, the taps lie at 29.75, 30.75, 31.75 and 32.75. The first two
        // touch only shadowed texels, the third is lit by 0.75 and the last fully, so the share is
        // 1.75 / 4 = 0.4375.
        for (int k = 0; k < 4; ++k) {
            const float t = u + float(k) - 1.5f, f = t - std::floor(t);
            const int texel = int(std::floor(t));
            lit += (1.0f - f) * (texel >= 32 ? 1.0f : 0.0f) + f * (texel + 1 >= 32 ? 1.0f : 0.0f);
        }
        return lit / 4.0f;
    };
    int ramp = 0;
    for (int x = 0; x < 128; ++x) {
        // Four bytes a pixel, of which red is read. The tolerance of one and a half steps of 1/255
        // covers the rounding to eight bits.
        const float u = 24.0f + float(x) / 8.0f, got = float(pixels[size_t(x) * 4]) / 255.0f;
        EXPECT_NEAR(got, expected(u), 1.5f / 255.0f) << "at texel coordinate " << u;
        // Counts the partly lit columns. Light begins once the last tap passes 31, at u = 29.5,
        // and is full once the first reaches 32, at u = 33.5: four texels of eight columns each.
        ramp += got > 0.02f && got < 0.98f ? 1 : 0;
    }
    // The penumbra spans four texels: 32 of the 128 columns, give or take the ends.
    EXPECT_NEAR(ramp, 32, 2);
}

class LightUniformTest : public OwnProgramsTest {
protected:
    LightUniformTest() : OwnProgramsTest(1024) {}
    void SetUp() override
    {
        // This program leaves out the ambient light on purpose, to show that UseShader copes with
        // a uniform that isn't there.
        write("diffuseonly.vs", "#version 330 core\nin vec3 in_Vertex;\nvoid main() { gl_Position = vec4(in_Vertex, 1.0); }\n");
        // Each declared uniform takes part in the result, because the linker may drop an unused
        // one and its location would then be −1. Using element 15 keeps the offsets array active
        // up to its last element.
        write("diffuseonly.fs",
                     "#version 330 core\nuniform vec3 uni_ParallelLightDiffuse;\nuniform vec3 uni_ParallelLightDirection;\n"
                     "uniform vec2 uni_ShadowSampleOffsets[16];\nout vec4 frag_Color;\n"
                     "void main() { frag_Color = vec4(uni_ParallelLightDiffuse + uni_ParallelLightDirection, "
                     "uni_ShadowSampleOffsets[15].x); }\n");
        RendererTest::SetUp();
    }
};

TEST_F(LightUniformTest, UseShaderUploadsTheLightWhereTheProgramHasIt)
{
    auto program = Shader::LoadFromFile("diffuseonly", false);
    // The premise of the test: if the program had this uniform, the missing case would not be
    // tried.
    ASSERT_EQ(program->uni_ParallelLightAmbient, -1);
    auto camera = std::make_shared<Camera>();
    // The light travels along −x and the camera looks the same way, so in view space its direction
    // must come out as −z. A direction uploaded in world space would have z = 0 and fail.
    camera->transform = rotate(glm::mat4(1.0f), 90.0f, AxisY); // looking along −x
    auto light = std::make_shared<ParallelLightSource>(glm::vec3(0.1f), glm::vec3(0.8f, 0.7f, 0.6f), glm::vec3(0.2f),
                                                       glm::vec3(-1.0f, 0.0f, 0.0f));
    renderer->setLight(light, *camera);
    // Travelling along −x is travelling away from this camera: along its view axis −z.
    EXPECT_NEAR(renderer->lightDirectionView.z, -1.0f, 1e-6f);

    renderer->UseShader(renderer->contextOf(camera, glm::mat4(1.0f)).with(program));
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(GLuint(current), program->program);
    glm::vec3 diffuse(0.0f), direction(0.0f);
    glGetUniformfv(program->program, program->uni_ParallelLightDiffuse, glm::value_ptr(diffuse));
    glGetUniformfv(program->program, program->uni_ParallelLightDirection, glm::value_ptr(direction));
    EXPECT_EQ(diffuse, glm::vec3(0.8f, 0.7f, 0.6f));
    EXPECT_NEAR(direction.z, -1.0f, 1e-6f);
    glm::vec2 lastOffset(0.0f);
    // Each array element has a location of its own, and glGetUniformfv reads one element at a
    // time, so the last is asked for by name.
    glGetUniformfv(program->program, glGetUniformLocation(program->program, "uni_ShadowSampleOffsets[15]"),
                   glm::value_ptr(lastOffset));
    // The last offset is 1.5 texels on both axes, and a texel of this map is 1/1024 wide.
    EXPECT_EQ(lastOffset, glm::vec2(1.5f / 1024.0f, 1.5f / 1024.0f));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// When the camera moves, the fit moves with it. If it moved by part of a texel, the same edge
// would be sampled differently in each frame and the shadow's outline would crawl.
TEST_F(RendererTest, ShadowFitKeepsTheTexelGridFixedInWorldSpace)
{
    auto light = std::make_shared<ParallelLightSource>(glm::vec3(0.1f), glm::vec3(1.0f), glm::vec3(1.0f),
                                                       glm::vec3(0.6f, -0.5f, 0.3f));
    const glm::mat4 projection = perspectiveProjection(1.0f, 45.0f, 1.0f, 1000.0f);
    // Clip space is two units wide, so half the map's size turns clip units into texels. The
    // result is counted from the map's centre, which is itself a whole texel, so whole numbers
    // still mean texel corners.
    const float texels = float(renderer->shadowMapSize) / 2.0f;

    // Texel coordinates of a few world points after fitting to a camera at `eye`.
    auto fitFrom = [&](const glm::vec3& eye) {
        // Each call builds a new viewer that differs only in its position, so differences between
        // two results come from the eye alone.
        Camera viewer;
        viewer.transform = rotate(translate(glm::mat4(1.0f), eye), 20.0f, AxisY);
        viewer.updateViewMatrix();
        Frustum frustum;
        // The inverse of projection times view carries the corners of clip space back to the world
        // corners of what the camera sees.
        frustum.update(inverse(projection * viewer.viewMatrix));
        // Leaves its result in lightView and lightProjection, so the coordinates must be taken
        // before the next fit replaces them.
        renderer->fitShadowProjection(light, frustum.corners, true);
        std::vector<glm::vec2> coordinates;
        for (const glm::vec3& p : {glm::vec3(0.0f), glm::vec3(123.4f, 5.0f, -77.0f), glm::vec3(-300.0f, 40.0f, 12.5f)})
            coordinates.push_back(glm::vec2(renderer->lightProjection * renderer->lightView * glm::vec4(p, 1.0f)) * texels);
        return coordinates;
    };

    const auto first = fitFrom({10.0f, 50.0f, 10.0f});
    const auto second = fitFrom({10.3f, 50.0f, 10.2f}); // less than one shadow texel away
    EXPECT_NEAR(first[0].x, std::round(first[0].x), 1e-2f); // the world origin sits on a texel corner
    EXPECT_NEAR(first[0].y, std::round(first[0].y), 1e-2f);
    for (size_t i = 0; i < first.size(); ++i) {
        // The size of the shift doesn't matter, even zero would do. What counts is that it is
        // whole and the same for points far apart, which also rules out a change of scale.
        const glm::vec2 shift = second[i] - first[i];
        // Every point moved by the same whole number of texels: the grid stayed in place.
        EXPECT_NEAR(shift.x, std::round(shift.x), 2e-2f) << i;
        EXPECT_NEAR(shift.y, std::round(shift.y), 2e-2f) << i;
        EXPECT_NEAR(shift.x, second[0].x - first[0].x, 2e-2f) << i;
    }
    // The shadow pass draws with the fit, from the light's camera placed there.
    const DrawContext fromSun = renderer->shadowContext(light->getCamera());
    // Compared exactly: the light's camera must take over the fitted matrices themselves, or
    // casters and receivers would be placed by slightly different transforms.
    EXPECT_EQ(fromSun.view, renderer->lightView);
    EXPECT_EQ(fromSun.projection, renderer->lightProjection);
    EXPECT_EQ(light->getCamera()->viewMatrix, renderer->lightView);
    EXPECT_EQ(light->getCamera()->transform, inverse(renderer->lightView));
}

TEST_F(RendererTest, VerticalLightStillGivesAFiniteShadowFit)
{
    // A light straight down is parallel to the y axis. A view built with y as its up vector would
    // take a cross product of zero length, and normalising that gives NaN.
    auto light = std::make_shared<ParallelLightSource>(glm::vec3(0.1f), glm::vec3(1.0f), glm::vec3(1.0f),
                                                       glm::vec3(0.0f, -1.0f, 0.0f));
    Frustum frustum;
    frustum.update(inverse(perspectiveProjection(1.0f, 45.0f, 1.0f, 500.0f)));
    renderer->fitShadowProjection(light, frustum.corners, true);
    EXPECT_TRUE(Finite(renderer->lightView));
    EXPECT_TRUE(Finite(renderer->lightProjection));
    // Looking straight down at the centre of the volume.
    EXPECT_NEAR(renderer->lightView[1][2], 1.0f, 1e-5f);
    // Here the viewer is the light's own camera, so the viewing direction is vertical as well and
    // the combined matrix has to stay finite too.
    renderer->setLight(light, *light->getCamera());
    EXPECT_TRUE(Finite(renderer->lightMatrix));
}

// The casters are drawn only into the texels that ground in view can read: all of them for a point
// seen, with the filter's reach around it, and none for ground out of view.
TEST_F(RendererTest, ShadowTexelsReadAreThoseOfTheGroundInView)
{
    auto light = std::make_shared<ParallelLightSource>(glm::vec3(0.1f), glm::vec3(1.0f), glm::vec3(1.0f),
                                                       glm::vec3(0.0f, -1.0f, 0.0f));
    const glm::mat4 projection = perspectiveProjection(1.0f, 45.0f, 1.0f, 500.0f);
    Frustum frustum;
    frustum.update(inverse(projection)); // the eye at the origin, looking down −z
    // shadowTexelsRead and shadowProjectionOf both work from this fit, so it has to come before
    // them.
    renderer->fitShadowProjection(light, frustum.corners, false);
    const ViewVolume view(projection);
    const int size = renderer->shadowMapSize;
    // Clip coordinates from −1 to 1 become 0 to 1 and then texels. No division by w is needed, as
    // the projection of a parallel light keeps w at 1.
    const auto texelOf = [&](const glm::vec3& p) {
        const glm::vec4 clip = renderer->lightProjection * renderer->lightView * glm::vec4(p, 1.0f);
        return glm::ivec2(glm::floor((glm::vec2(clip) * 0.5f + 0.5f) * float(size)));
    };

    // The view is 45° high and as wide, so at distance 100 it reaches about 41 units to each side.
    // The stone at x = 298 is far outside, while the one at distance 200 and y = −10 is well
    // within.
    const struct {
        const char* what;
        BoundingBox ground;
        bool read;
    } cases[] = {
        {"a stone in view", {{-2.0f, -12.0f, -202.0f}, {2.0f, -8.0f, -198.0f}}, true},
        {"a stone behind the eye", {{-2.0f, -12.0f, 98.0f}, {2.0f, -8.0f, 102.0f}}, false},
        {"a stone beside the view", {{298.0f, -12.0f, -102.0f}, {302.0f, -8.0f, -98.0f}}, false},
        {"a long bank reaching into view from behind the eye", {{-2.0f, -12.0f, -202.0f}, {2.0f, -8.0f, 798.0f}}, true},
    };
    // A rectangle must lie within the map, cover what the filter reads and stay under a twentieth
    // of the map, 52428 texels of 1024 x 1024. An implementation that returned the whole map would
    // pass the first two and fail the last.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TexelRect rect = renderer->shadowTexelsRead({c.ground}, view);
        EXPECT_EQ(!rect.empty(), c.read);
        if (!c.read)
            continue;
        EXPECT_GE(rect.x, 0);
        EXPECT_GE(rect.y, 0);
        EXPECT_LE(rect.x + rect.width, size);
        EXPECT_LE(rect.y + rect.height, size);
        // The stone's own texels, with the three the filter reads beyond them.
        const glm::ivec2 low = texelOf(c.ground.min) - 3, high = texelOf({c.ground.max.x, 0.0f, -198.0f}) + 3;
        // The light's axes may run against the world's, so the smaller world corner can land on
        // the larger texel, and both ends are sorted first. The far corner uses z = −198 even for
        // the long bank, since only the stretch around there is demanded.
        EXPECT_LE(rect.x, std::min(low.x, high.x));
        EXPECT_LE(rect.y, std::min(low.y, high.y));
        // The rectangle's end is exclusive: x + width is one past the last texel, hence the + 1.
        EXPECT_GE(rect.x + rect.width, std::max(low.x, high.x) + 1);
        EXPECT_GE(rect.y + rect.height, std::max(low.y, high.y) + 1);
        // The part behind the eye, which no filter in view reads, is left out.
        EXPECT_LT(rect.width * rect.height, size * size / 20);
    }

    // The rectangle's own projection stretches its texels over the whole of clip space.
    const TexelRect rect{100, 300, 50, 200};
    const glm::mat4 own = renderer->shadowProjectionOf(rect);
    const glm::mat4 toWorld = inverse(renderer->lightProjection * renderer->lightView);
    // Goes from a texel corner through the whole map's clip space back to the world, then through
    // the rectangle's own projection. Texel column 100 is at −0.805 in the whole map and must
    // become −1 here; column 150 must become 1.
    const auto clipOf = [&](float x, float y) {
        const glm::vec4 world = toWorld * glm::vec4(2.0f * x / float(size) - 1.0f, 2.0f * y / float(size) - 1.0f, 0.0f, 1.0f);
        return glm::vec2(own * world);
    };
    EXPECT_NEAR(clipOf(100.0f, 300.0f).x, -1.0f, 1e-4f);
    EXPECT_NEAR(clipOf(100.0f, 300.0f).y, -1.0f, 1e-4f);
    EXPECT_NEAR(clipOf(150.0f, 500.0f).x, 1.0f, 1e-4f);
    EXPECT_NEAR(clipOf(150.0f, 500.0f).y, 1.0f, 1e-4f);

    // Reaching towards the sun, the volume's near plane moves that far up the light; the far one stays.
    const glm::mat4 reaching = renderer->shadowProjectionOf(rect, 300.0f);
    // Texel (125, 400) is the middle of the rectangle, so the depth checks below stay clear of its
    // borders.
    const glm::vec4 middle = toWorld * glm::vec4(2.0f * 125.0f / float(size) - 1.0f, 2.0f * 400.0f / float(size) - 1.0f,
                                                 0.0f, 1.0f);
    const glm::vec3 at = glm::vec3(middle) / middle.w;
    // Clip depth −1 is the near plane, so this gives the height at which the fitted volume starts
    // before it is extended.
    const glm::vec4 nearest = inverse(renderer->lightProjection * renderer->lightView) * glm::vec4(glm::vec2(0.0f), -1.0f, 1.0f);
    const float nearY = nearest.y / nearest.w, farY = -nearY; // the light points down −y, around the origin
    const auto depth = [&](float y) {
        const glm::vec4 clip = reaching * glm::vec4(at.x, y, at.z, 1.0f);
        return clip.z / clip.w;
    };
    // The near plane must lie exactly 300 units further up: a point at 299 is inside and one at
    // 301 is cut off. A caster up there would be missing from the unextended volume.
    EXPECT_NEAR(depth(nearY + 300.0f), -1.0f, 1e-3f);
    EXPECT_GT(depth(nearY + 299.0f), -1.0f);
    EXPECT_LT(depth(nearY + 301.0f), -1.0f);
    EXPECT_NEAR(depth(farY), (own * glm::vec4(at.x, farY, at.z, 1.0f)).z, 1e-3f);
}

TEST_F(RendererTest, LineBufferFlushesEarlyWhenFullAndKeepsTheRest)
{
    const auto colorShader = Shader::LoadFromFile("colorshader", false);
    renderer->initLineBuffer(colorShader);
    const DrawContext context = identityView(colorShader);

    // Both streams are captured before the first flush, so the empty flush would be caught if it
    // printed "flushing 0 lines".
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    renderer->verboseFlush = true;
    renderer->flushLines(context); // nothing pending: no draw, no report
    GLuint query = 0;
    glGenQueries(1, &query);
    glBeginQuery(GL_PRIMITIVES_GENERATED, query);
    // One more than the buffer's 512 lines: the full buffer is drawn while lines are still being
    // added, and a single line stays pending.
    for (int i = 0; i < 513; ++i)
        renderer->addLine(context, {0, 0, 0}, {1, 0, 0}, {0.5f, 0.5f, 0}, {0, 0, 1});
    glEndQuery(GL_PRIMITIVES_GENERATED);
    GLuint drawn = 0;
    // Asking for the result waits until the GPU has finished the draws, so the count is final.
    glGetQueryObjectuiv(query, GL_QUERY_RESULT, &drawn);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(drawn, 512u);
    EXPECT_EQ(renderer->lineCount, 1);
    size_t warnings = 0;
    // Stepping `at` on by one after a match makes the next search start beyond it. A flush for
    // every line added would show up as more than one warning.
    for (size_t at = 0; (at = err.find("WARN: Linebuffer limit reached, flushing during draw...", at)) != std::string::npos; ++at)
        ++warnings;
    EXPECT_EQ(warnings, 1u);

    // Two lines join the one left over, so the flush reports 3. Had the early flush dropped that
    // line, it would report 2.
    renderer->addLine(context, {0, 0, 0}, {1, 0, 0}, {0.5f, 0.5f, 0}, {0, 0, 1});
    renderer->addLine(context, {0, 0, 0}, {1, 0, 0}, {0.5f, 0.5f, 0}, {0, 0, 1});
    renderer->flushLines(context);
    EXPECT_EQ(renderer->lineCount, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "flushing 512 lines\nflushing 3 lines\n");
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(RendererTest, LineBufferForAProgramWithoutColourSetsUpOnlyThePosition)
{
    // The black program has no "in_Color": the fixture fails the test on any GL error.
    const auto black = Shader::LoadFromFile("blackshader", false);
    // glGetAttribLocation answers −1 for the missing attribute. Passed on as an index, that is
    // beyond the allowed range and raises GL_INVALID_VALUE.
    renderer->initLineBuffer(black);
    // Whether an attribute is enabled is stored in the vertex array, so the line buffer's own must
    // be bound for the query.
    glBindVertexArray(renderer->lineVertexArray);
    GLint enabled = 0;
    glGetVertexAttribiv(GLuint(glGetAttribLocation(black->program, "in_Vertex")), GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    EXPECT_EQ(enabled, GL_TRUE);
    glBindVertexArray(0);
}

TEST_F(RendererTest, LinesReachTheScreenWithTheirColourGradient)
{
    const auto colorShader = Shader::LoadFromFile("colorshader", false);
    renderer->initLineBuffer(colorShader);
    const DrawContext context = identityView(colorShader);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_FRAMEBUFFER_SRGB); // compare raw values
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // A horizontal line across the middle of the window, red on the left, blue on the right.
    renderer->addLine(context, {-1.0f, 0.0f, 0.0f}, {1, 0, 0}, {1.0f, 0.0f, 0.0f}, {0, 0, 1});
    renderer->flushLines(context);

    std::vector<unsigned char> row(800 * 3 * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // The line at clip height 0 falls on the boundary between pixel rows 299 and 300 of 600. Three
    // rows are read, so either choice of the rasteriser is found.
    glReadPixels(0, 299, 800, 3, GL_RGB, GL_UNSIGNED_BYTE, row.data());
    // Takes the brightest of the three rows in column x by red plus blue, as the rows beside the
    // line are black.
    auto brightest = [&](int x) {
        glm::ivec3 best(0);
        for (int y = 0; y < 3; ++y) {
            const unsigned char* p = &row[size_t((y * 800 + x) * 3)];
            if (p[0] + p[2] > best.x + best.z)
                best = {p[0], p[1], p[2]};
        }
        return best;
    };
    // Column 20 lies about 2.6 % along the line, which gives red near 248 and blue near 7. Column
    // 400 is the middle, where both are near 128.
    const glm::ivec3 left = brightest(20), middle = brightest(400), right = brightest(780);
    EXPECT_GT(left.x, 230);
    EXPECT_LT(left.z, 25);
    EXPECT_GT(right.z, 230);
    EXPECT_LT(right.x, 25);
    EXPECT_NEAR(middle.x, 128, 10);
    EXPECT_NEAR(middle.z, 128, 10);
    EXPECT_EQ(brightest(400).y, 0);
}

TEST_F(RendererTest, AMipMappedTargetStaysCompleteThroughAResize)
{
    // A resize re-specifies the targets; the very next frame that reads one must still see it.
    const RenderTarget& scene = renderer->makeTarget(SceneLike());
    const auto passthrough = Shader::LoadFromFile("pp_passthrough", false);
    // The first size is the window's own and needs no resize, so the target is tried once as made
    // and once as specified again.
    const glm::ivec2 sizes[] = {{800, 600}, {400, 300}};
    for (const glm::ivec2& size : sizes) {
        SCOPED_TRACE(size.x);
        if (size.x != renderer->width)
            renderer->resize(size.x, size.y);
        glViewport(0, 0, size.x, size.y);
        glBindFramebuffer(GL_FRAMEBUFFER, scene.framebuffer);
        glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
        // Fills level 0 alone, and no mipmaps are generated here. The texture is complete only if
        // the renderer itself gave the other levels storage of matching sizes; an incomplete one
        // would read as black.
        glClear(GL_COLOR_BUFFER_BIT);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        // The window is cleared to black so that a quad that draws nothing can't pass with what
        // the window held before.
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_FRAMEBUFFER_SRGB);
        const DrawContext quad = identityView(passthrough);
        glUniform1i(passthrough->uni_RTT_Texture, TextureUnit::SceneColor);
        renderer->drawScreenQuad(quad);
        unsigned char corner[4] = {}, centre[4] = {};
        glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, corner);
        glReadPixels(size.x / 2, size.y / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, centre);
        // The clear colour in bytes: 0.25 · 255 = 63.75, 0.5 · 255 = 127.5 and 0.75 · 255 =
        // 191.25, with a step either way for rounding. Corner and centre together show that the
        // quad fills the window.
        for (const unsigned char* p : {corner, centre}) {
            EXPECT_NEAR(p[0], 64, 1);
            EXPECT_NEAR(p[1], 128, 1);
            EXPECT_NEAR(p[2], 191, 1);
        }
    }
}

// A window whose rows are not a multiple of four bytes long.
class ScreenshotTest : public RendererTest {
protected:
    void SetUp() override
    {
        previous = std::filesystem::current_path();
        // Screenshots go to the working directory, so each test gets an empty one and its files
        // can be listed and counted.
        std::filesystem::current_path(folder.path);
        RendererTest::SetUp();
        InitializeTestImages(); // the shots are read back by another library than the one that wrote them
        glBindFramebuffer(GL_FRAMEBUFFER, 0); // a target made last stays bound
    }
    void TearDown() override
    {
        RendererTest::TearDown();
        // Leaves the temporary folder before the `folder` member is destroyed, so the process
        // doesn't stay in it.
        std::filesystem::current_path(previous);
    }
    // A row has 1366 · 3 = 4098 bytes, two more than a multiple of four. GL's default packing pads
    // it to 4100, and code that overlooks this skews the picture.
    WindowSettings windowSettings() const override { return {.width = 1366, .height = 64}; }
    RendererSettings rendererSettings() const override { return {.shadowMapSize = 256}; }

    TempFolder folder{"quenlo-screenshot"};
    std::filesystem::path previous;
};

TEST_F(ScreenshotTest, SavedImageEqualsTheDrawnPatternRowByRow)
{
    // The buffers and offsets below are written out for this width, so the test stops here if the
    // window has another.
    ASSERT_EQ(window->width, 1366);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glEnable(GL_SCISSOR_TEST);
    // Stripes of every width and height make any skew or row gap visible.
    for (int x = 0; x < 1366; x += 7)
        for (int y = 0; y < 64; y += 5) {
            glScissor(x, y, 7, 5);
            // Red follows the column, green the row and blue flips from stripe to stripe, so
            // neighbouring stripes differ. Green stays in range, as the highest stripe starts at y
            // = 60 and 60 · 4 = 240.
            glClearColor(float(x % 256) / 255.0f, float(y * 4) / 255.0f, float((x / 7 + y) % 2), 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
        }
    glDisable(GL_SCISSOR_TEST);
    std::vector<unsigned char> drawn(1366 * 64 * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 1366, 64, GL_RGB, GL_UNSIGNED_BYTE, drawn.data());
    // Back to GL's default of four, so SaveScreenshot has to deal with padded rows itself instead
    // of inheriting the setting from the test.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // Green of the last pixel, at the top right. Row 63 belongs to the stripe that starts at 60,
    // hence 60 · 4 = 240.
    ASSERT_EQ(drawn[size_t((63 * 1366 + 1365) * 3 + 1)], 240); // the pattern is on screen

    const std::string name = SaveScreenshot();
    EXPECT_TRUE(name.starts_with("screen-"));
    EXPECT_TRUE(name.ends_with(".png"));
    EXPECT_EQ(name.size(), std::string("screen-YYYYMMDDhhmmss.png").size());

    ILuint image = 0;
    ilGenImages(1, &image);
    ilBindImage(image);
    ASSERT_TRUE(ilLoadImage(name.c_str()));
    ASSERT_EQ(ilGetInteger(IL_IMAGE_WIDTH), 1366);
    ASSERT_EQ(ilGetInteger(IL_IMAGE_HEIGHT), 64);
    std::vector<unsigned char> saved(drawn.size());
    ilCopyPixels(0, 0, 0, 1366, 64, 1, IL_RGB, IL_UNSIGNED_BYTE, saved.data());
    ilDeleteImages(1, &image);
    // Row 0 is the bottom row in GL. Comparing equal indices therefore also checks that the
    // picture isn't upside down, given that the loaded image counts its rows from the bottom too.
    for (int y = 0; y < 64; ++y)
        ASSERT_TRUE(std::equal(drawn.begin() + y * 1366 * 3, drawn.begin() + (y + 1) * 1366 * 3,
                               saved.begin() + y * 1366 * 3))
            << "row " << y;
}

TEST_F(ScreenshotTest, AFrameGoesToTheFileNamedInPlaceOfOneThereAndHoldsTheViewportAlone)
{
    std::ofstream("frame.png") << "an older file";
    // Everything is blue except the rectangle that becomes the viewport. A frame taken from
    // another place would contain blue pixels.
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(100, 10, 50, 20);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    // This sets what SaveFrame is to save: 50 x 20 pixels from (100, 10), and not the window from
    // its origin.
    glViewport(100, 10, 50, 20);
    std::string problem;
    ASSERT_TRUE(SaveFrame("frame.png", problem)) << problem;

    ILuint image = 0;
    ilGenImages(1, &image);
    ilBindImage(image);
    ASSERT_TRUE(ilLoadImage("frame.png"));
    ASSERT_EQ(ilGetInteger(IL_IMAGE_WIDTH), 50);
    ASSERT_EQ(ilGetInteger(IL_IMAGE_HEIGHT), 20);
    std::vector<unsigned char> saved(50 * 20 * 3);
    ilCopyPixels(0, 0, 0, 50, 20, 1, IL_RGB, IL_UNSIGNED_BYTE, saved.data());
    ilDeleteImages(1, &image);
    for (size_t i = 0; i < saved.size(); i += 3)
        ASSERT_EQ(std::vector<int>({saved[i], saved[i + 1], saved[i + 2]}), std::vector<int>({255, 0, 0})) << i / 3;

    // A folder that doesn't exist can't take the file: the call must return false and fill in
    // `problem` instead of throwing.
    EXPECT_FALSE(SaveFrame("no/such/folder/frame.png", problem));
    EXPECT_FALSE(problem.empty());
    glViewport(0, 0, 1366, 64);
}

TEST_F(ScreenshotTest, ShotsWithinOneSecondAreAllKeptUnderCountedNames)
{
    // One fixed time for all the names, so the real clock passing into the next second can't
    // disturb the counting.
    const std::time_t when = std::time(nullptr);
    const std::string first = ScreenshotName(when);
    ASSERT_EQ(first.size(), std::string("screen-YYYYMMDDhhmmss.png").size());
    const std::string stamp = first.substr(0, first.size() - 4);
    // ScreenshotName only looks for a free name and doesn't reserve it, so the test creates each
    // file itself to make the next call count on.
    std::ofstream(first).put('x');
    EXPECT_EQ(ScreenshotName(when), stamp + "-2.png");
    std::ofstream(stamp + "-2.png").put('x');
    EXPECT_EQ(ScreenshotName(when), stamp + "-3.png");
    EXPECT_EQ(ScreenshotName(when + 1).substr(0, 7), "screen-") << "a new second starts without a count";
    EXPECT_EQ(ScreenshotName(when + 1).size(), first.size());
    // Clears away the files made by hand, so that the folder listing further down holds the two
    // real shots and nothing else.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path))
        std::filesystem::remove(entry.path());

    // Two real shots in a row, red then blue: two files, the first still red.
    const auto shoot = [](float red, float blue) {
        // Draws and saves in one go, so each file can be recognised by its colour even if both
        // shots fall within the same second.
        glClearColor(red, 0, blue, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        TakeScreenshot();
    };
    shoot(1, 0);
    shoot(0, 1);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path))
        names.push_back(entry.path().filename().string());
    // Sorting by plain text would put "-2.png" ahead of ".png", since '-' comes before '.', and
    // the second shot would be taken for the first.
    std::sort(names.begin(), names.end(), TakenBefore);
    ASSERT_EQ(names.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_TRUE(WasLogged("Screenshot saved as " + names[i] + " in game dir!"));
        ILuint image = 0;
        ilGenImages(1, &image);
        ilBindImage(image);
        ASSERT_TRUE(ilLoadImage(names[i].c_str()));
        unsigned char pixel[3] = {};
        ilCopyPixels(10, 10, 0, 1, 1, 1, IL_RGB, IL_UNSIGNED_BYTE, pixel);
        ilDeleteImages(1, &image);
        // Had the second shot overwritten the first or been given its name, the first file would
        // be missing or blue.
        EXPECT_EQ(pixel[0], i == 0 ? 255 : 0) << names[i];
        EXPECT_EQ(pixel[2], i == 0 ? 0 : 255) << names[i];
    }
}

TEST_F(ScreenshotTest, AShotThatCannotBeWrittenIsReported)
{
    std::filesystem::remove_all(folder.path); // the working directory is gone
    testing::internal::CaptureStderr();
    TakeScreenshot();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ERROR: Could not save screenshot screen-"), std::string::npos) << err;
    // The folder exists again before TearDown and the `folder` member's own clean-up come to it.
    std::filesystem::create_directories(folder.path);
}

