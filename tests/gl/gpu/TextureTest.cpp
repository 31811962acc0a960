/*
 * Checks the loading of images into GL textures and cube maps by asking GL what arrived: texels,
 * internal formats, bindings and drawn pixels. A test writes the small images it needs into the
 * texture folder, loads them by bare file name and compares the result with the colours it wrote.
 * The fixture offers two ways to look: sampled draws a texture through a program, so that
 * filtering and channel mapping take part, while Read fetches the stored bytes of level 0. Log
 * lines and error texts are compared word for word, so a changed message in the loaders needs the
 * same change here.
 */
#include "gpu/Material.h"
#include "gpu/QuenloCubeMap.h"
#include "gpu/QuenloTexture.h"
#include "unit/gpu/ScatteredLeaves.h"
#include "gl/SceneFixture.h"

namespace {

class TextureTest : public SceneTest {
protected:
    // Draws a full-window quad with `texture` through the unlit texture program.
    glm::ivec4 sampled(const std::shared_ptr<Texture>& texture)
    {
        auto program = Shader::LoadFromFile("textureshader", false);
        lookFrom({0.0f, 0.0f, 0.5f});
        auto material = std::make_shared<Material>();
        material->diffuseMap = texture;
        auto quad = Quad();
        Clear();
        renderer->uploadModelMatrices(use(program), glm::scale(glm::mat4(1.0f), glm::vec3(10.0f)));
        material->bind(program);
        quad->bind(*program);
        // The null pointer is an offset of zero into the index buffer that binding the quad
        // attached; six indices make its two triangles.
        glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr);
        // One pixel well inside the quad stands for the whole picture, so the texture passed in
        // should be of a single colour.
        return Pixel(400, 300);
    }

    // A copy in client memory, so a test can go on comparing after the texture is unbound.
    struct Stored {
        GLint internalFormat = 0;
        std::vector<uint8_t> rgba; // level 0, rows packed
    };
    // What the texture holds, as GL gives it back.
    static Stored Read(const Texture& texture)
    {
        Stored stored;
        glBindTexture(GL_TEXTURE_2D, texture.textureName);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &stored.internalFormat);
        // Four-byte texels make each row a multiple of four bytes, which is GL's default pack
        // alignment: a 3 x 5 image takes rows of 12 bytes and 60 bytes in all.
        stored.rgba.resize(size_t(texture.width) * size_t(texture.height) * 4); // RGBA rows need no packing
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, stored.rgba.data());
        // Leaves the active unit without a 2D texture instead of restoring what was bound there
        // before the call.
        glBindTexture(GL_TEXTURE_2D, 0);
        return stored;
    }
};

} // namespace

// A loaded texture whose first level is white and the others black, read half-way between the first
// two: blended, or from the first alone while the sampler is bound.
TEST_F(TextureTest, NearestMipSamplerReadsOneLevelOnlyWhileBound)
{
    WriteSolidImage(textures() / "white.png", 4, 4, {255, 255, 255});
    auto texture = Texture::LoadFromFile("white.png");
    const uint8_t black[2 * 2 * 3] = {};
    glActiveTexture(GL_TEXTURE0);
    // The 4 x 4 image has levels 4, 2 and 1 texels wide, white throughout after loading. The two
    // smaller ones are overwritten in place, so the brightness of a reading tells how much of
    // level 0 it took.
    glBindTexture(GL_TEXTURE_2D, texture->textureName);
    glTexSubImage2D(GL_TEXTURE_2D, 1, 0, 0, 2, 2, GL_RGB, GL_UNSIGNED_BYTE, black);
    glTexSubImage2D(GL_TEXTURE_2D, 2, 0, 0, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, black);

    const auto stage = [](GLenum kind, const char* source) {
        const GLuint shader = glCreateShader(kind);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        return shader;
    };
    const GLuint program = glCreateProgram();
    // Makes the corners from the vertex number, so no vertex buffer is needed: 0 to 3 land on (-1,
    // -1), (1, -1), (-1, 1) and (1, 1). Vertex 2, for example, has low bit 0, giving x = -1, and
    // high bit 1, giving y = 1.
    const GLuint vertex = stage(GL_VERTEX_SHADER, "#version 330 core\nvoid main() { gl_Position = vec4("
                                                  "float(gl_VertexID & 1) * 2.0 - 1.0, float(gl_VertexID >> 1) * 2.0 - 1.0, 0.0, 1.0); }\n");
    // Asking for level 0.4 outright keeps the size on screen out of the result. Blending the
    // levels gives 0.6 * 255 + 0.4 * 0 = 153, while taking the nearest one rounds 0.4 down to
    // level 0 and gives 255.
    const GLuint fragment = stage(GL_FRAGMENT_SHADER, "#version 330 core\nuniform sampler2D map;\nout vec4 colour;\n"
                                                      "void main() { colour = textureLod(map, vec2(0.5), 0.4); }\n");
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    // A core profile refuses to draw without a vertex array bound, even when the program reads no
    // attributes.
    GLuint vertexArray = 0;
    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "map"), 0);
    const auto drawn = [] {
        Clear();
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        return Pixel(10, 10).r;
    };

    EXPECT_NEAR(drawn(), 153, 2); // 0.6 white
    {
        // A sampler object overrides the texture's own filtering on the unit it is bound to and
        // leaves the texture's parameters alone. That is why the blended value has to come back
        // after Unbind without the texture being touched.
        const NearestMipSampler sampler;
        sampler.bind(0);
        EXPECT_EQ(drawn(), 255);
        NearestMipSampler::Unbind(0);
    }
    EXPECT_NEAR(drawn(), 153, 2);

    glDeleteVertexArrays(1, &vertexArray);
    glDeleteProgram(program);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
}

// The cache has to find a texture for as long as somebody holds it without keeping it alive
// itself: an owning reference in the cache would make the glIsTexture check after the two resets
// fail.
TEST_F(TextureTest, CacheReturnsTheLiveTextureAndReloadsAReleasedOne)
{
    WriteSolidImage(textures() / "red.png", 4, 4, {255, 0, 0});
    auto first = Texture::LoadFromFile("red.png");
    EXPECT_TRUE(WasLogged("Loading texture 'red.png' from '" + (textures() / "red.png").string() + "'"));
    EXPECT_TRUE(WasLogged("Texture loaded successfully"));
    EXPECT_EQ(first->format, GLenum(GL_RGB));
    EXPECT_EQ(first->width, 4);
    EXPECT_EQ(first->name, "red.png");

    auto second = Texture::LoadFromFile("red.png");
    EXPECT_EQ(second, first);
    EXPECT_TRUE(WasLogged("Texture 'red.png' loaded from cache"));

    // Copied out as a number, because both pointers to the object that holds it are dropped next.
    const GLuint name = first->textureName;
    first.reset();
    second.reset();
    EXPECT_FALSE(glIsTexture(name));
    auto third = Texture::LoadFromFile("red.png");
    // GL may hand out the freed name again, so the new name is not compared with the old one. The
    // last log message is what tells a fresh load from a cached one.
    EXPECT_NE(third->textureName, 0u);
    EXPECT_EQ(LoggedMessages().back(), "Texture loaded successfully"); // loaded from the file again
}

// A render target leaves its unit active; what is loaded next must not take the target's place there.
TEST_F(TextureTest, LoadingLeavesTheTextureBoundOnTheActiveUnitInPlace)
{
    const RenderTarget& map = renderer->makeTarget(ShadowMapTarget(64));
    WriteSolidImage(textures() / "red.png", 4, 4, {255, 0, 0});
    // Switches to the shadow unit to look and then puts the active unit back, so that asking does
    // not disturb the state under test.
    const auto boundOnShadowUnit = [] {
        GLint active = 0, bound = 0;
        glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
        glActiveTexture(GL_TEXTURE0 + TextureUnit::ShadowMap);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        glActiveTexture(GLenum(active));
        return GLuint(bound);
    };
    ASSERT_EQ(boundOnShadowUnit(), map.textures[0]);
    glActiveTexture(GL_TEXTURE0 + TextureUnit::ShadowMap); // as the target left it
    const auto texture = Texture::LoadFromFile("red.png");
    // Changing a texture's filtering can take a binding just as loading does, so it is held to the
    // same rule before the unit is looked at again.
    UseNearestMipLevel(*texture);
    EXPECT_EQ(boundOnShadowUnit(), map.textures[0]);
    glActiveTexture(GL_TEXTURE0 + TextureUnit::TextAtlas);
}

// GL samples a one-channel texture as (r, 0, 0, 1), which would draw 100, 0, 0. The expected grey
// therefore depends on red being spread over green and blue as well.
TEST_F(TextureTest, GreyImageSamplesAsGreyWithFullAlpha)
{
    WriteSolidImage(textures() / "grey.png", 8, 8, {100});
    auto texture = Texture::LoadFromFile("grey.png");
    EXPECT_EQ(texture->format, GLenum(GL_RED));
    EXPECT_EQ(sampled(texture), glm::ivec4(100, 100, 100, 255));
}

TEST_F(TextureTest, ColourImagesAreStoredAsSrgb)
{
    WriteSolidImage(textures() / "rgba.png", 3, 5, {10, 20, 30, 40}); // odd row length
    auto texture = Texture::LoadFromFile("rgba.png");
    EXPECT_EQ(texture->format, GLenum(GL_RGBA));
    const Stored stored = Read(*texture);
    EXPECT_EQ(stored.internalFormat, GL_SRGB8_ALPHA8);
    // The image has 15 texels, so the last one starts at byte 4 * 14 = 56 and its blue and alpha
    // are bytes 58 and 59 of 60. glGetTexImage gives sRGB texels back undecoded, which lets them
    // be compared with the bytes written to the image.
    EXPECT_EQ(stored.rgba[4 * 14 + 2], 30); // the last texel arrived intact: rows were read packed
    EXPECT_EQ(stored.rgba[4 * 14 + 3], 40);
}

// Leaf-green texels that pass the alpha test scattered over transparent white ones, a fifth of them:
// each level after the first averages them below the threshold unless its alpha is scaled up.
TEST_F(TextureTest, CutoutKeepsItsCoverageOnEveryLevelWhereAveragedLevelsThinOut)
{
    constexpr int size = 64;
    const std::vector<uint8_t> pixels = ScatteredLeaves(size, size, 0.2, 7);
    WriteTestImage(textures() / "leaves.png", size, size, IL_RGBA, 4, pixels);
    WriteSolidImage(textures() / "opaque.png", 4, 4, {40, 160, 30});

    const auto cutout = Texture::LoadFromFile("leaves.png", AlphaUse::Cutout);
    const auto averaged = Texture::LoadFromFile("leaves.png");
    EXPECT_NE(cutout, averaged); // each use is cached on its own
    EXPECT_EQ(Texture::LoadFromFile("leaves.png", AlphaUse::Cutout), cutout);
    EXPECT_EQ(cutout->alphaUse, AlphaUse::Cutout);
    EXPECT_EQ(averaged->alphaUse, AlphaUse::Blend);
    EXPECT_EQ(cutout->name, "leaves.png");
    EXPECT_TRUE(HasMipmaps(*cutout));
    // Without alpha there is nothing to keep: such a texture is mip-mapped as any other.
    EXPECT_EQ(Texture::LoadFromFile("opaque.png", AlphaUse::Cutout)->alphaUse, AlphaUse::Blend);

    // The share of texels that pass, level by level, as GL holds them.
    const auto shares = [](const Texture& texture) {
        std::vector<double> result;
        glBindTexture(GL_TEXTURE_2D, texture.textureName);
        // Visits sides 64, 32, 16 and 8, hence the four shares expected below. At 8 x 8 one texel
        // is 1/64 of the level, about 0.016 and still finer than the tolerance of 0.02; at 4 x 4
        // it would be 0.0625.
        for (int level = 0, side = size; side >= 8; ++level, side /= 2) {
            std::vector<uint8_t> texels(size_t(side) * size_t(side) * 4);
            glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
            result.push_back(PassingShare(texels.data(), size_t(side) * size_t(side)));
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        return result;
    };
    const std::vector<double> kept = shares(*cutout), thinned = shares(*averaged);
    ASSERT_EQ(kept.size(), 4u);
    EXPECT_NEAR(kept[0], 0.2, 0.02);
    for (size_t level = 1; level < kept.size(); ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        EXPECT_NEAR(kept[level], kept[0], 0.02);
        // The counter-check: with 0.2 passing on level 0, plain averaging must fall below 0.12. If
        // the image did not thin out by itself, the kept levels would prove nothing.
        EXPECT_LT(thinned[level], kept[0] * 0.6);
    }
}

TEST_F(TextureTest, ColourTakesItsAlphaFromASecondImage)
{
    WriteSolidImage(textures() / "colour.png", 4, 4, {10, 20, 30});
    WriteSolidImage(textures() / "shine.png", 4, 4, {188, 0, 0}); // sRGB 188 reads as half on the GPU
    WriteSolidImage(textures() / "grey.png", 4, 4, {100});
    WriteSolidImage(textures() / "small.png", 2, 2, {0});
    // Alpha is stored linearly, so the red of a colour image is decoded from sRGB on the way: 188
    // becomes about 0.503, or 128. A grey image is taken as it is, and 100 stays 100.
    const struct {
        const char* alpha;
        int expected;
    } cases[] = {{"shine.png", 128}, {"grey.png", 100}};
    for (const auto& c : cases) {
        auto texture = Texture::LoadWithAlpha("colour.png", c.alpha);
        EXPECT_EQ(texture->name, std::string("colour.png+") + c.alpha);
        const Stored stored = Read(*texture);
        EXPECT_EQ(stored.internalFormat, GL_SRGB8_ALPHA8);
        EXPECT_EQ(std::vector<uint8_t>(stored.rgba.end() - 4, stored.rgba.end()),
                  (std::vector<uint8_t>{10, 20, 30, uint8_t(c.expected)}))
            << c.alpha;
    }
    EXPECT_EQ(ErrorOf([] { Texture::LoadWithAlpha("colour.png", "small.png"); }),
              "The texture 'colour.png' is 4 x 4 pixels but 'small.png', which gives its alpha, is 2 x 2; both must "
              "be the same size");
}

TEST_F(TextureTest, PalettedImageLoadsAsItsColours)
{
    WritePalettedPng(textures() / "palette.png");
    auto texture = Texture::LoadFromFile("palette.png");
    EXPECT_EQ(texture->format, GLenum(GL_RGB));
    std::vector<uint8_t> texels(2 * 2 * 3);
    glBindTexture(GL_TEXTURE_2D, texture->textureName);
    // A row of two RGB texels is 6 bytes. With an alignment of 4, GL would step 8 bytes from row
    // to row, which does not fit the 12 bytes set aside here.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
    EXPECT_EQ(std::vector<uint8_t>(texels.begin(), texels.begin() + 3), (std::vector<uint8_t>{255, 0, 0}));
    EXPECT_EQ(std::vector<uint8_t>(texels.end() - 3, texels.end()), (std::vector<uint8_t>{0, 0, 255}));
}

TEST_F(TextureTest, UnloadableImagesFailWithTheirReason)
{
    WriteSolidImage(textures() / "greyalpha.png", 4, 4, {100, 50});
    EXPECT_EQ(ErrorOf([] { Texture::LoadFromFile("greyalpha.png"); }),
              "Loading image failed. Unknown image format with 16 bits per pixel");
    EXPECT_EQ(ErrorOf([] { Texture::LoadFromFile("missing.png"); }),
              "Could not load image, error: the file " + (textures() / "missing.png").string() + " does not exist");
    // Nothing was left bound or cached by the failures.
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0);
}

// The name given is a pattern: the face number goes in front of the extension, so "cube.png"
// stands for cube1.png to cube6.png. Six different colours make a swapped face show.
TEST_F(TextureTest, CubeMapReadsSixNumberedFaces)
{
    const std::vector<std::vector<uint8_t>> colours = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255},
                                                       {255, 255, 0}, {0, 255, 255}, {255, 0, 255}};
    for (int i = 0; i < 6; ++i)
        WriteSolidImage(textures() / ("cube" + std::to_string(i + 1) + ".png"), 8, 8, colours[size_t(i)]);
    auto cubeMap = CubeMap::LoadFromFile("cube.png");
    EXPECT_TRUE(WasLogged("Cubemap loaded successfully"));
    ASSERT_EQ(cubeMap->faces->size(), 6u);
    // The faces are separate Texture objects over one GL name, the cube map's own; the name must
    // be gone once the cube map is released.
    for (const auto& face : *cubeMap->faces) {
        EXPECT_EQ(face->textureName, cubeMap->textureName);
        EXPECT_EQ(face->format, GLenum(GL_SRGB8));
        EXPECT_EQ(face->width, 8);
        EXPECT_EQ(face->name, "cube.png");
    }
    glBindTexture(GL_TEXTURE_CUBE_MAP, cubeMap->textureName);
    std::vector<uint8_t> texels(8 * 8 * 3);
    // GL numbers the faces +X, -X, +Y, -Y, +Z, -Z, so this is the fourth. Its rows of 8 * 3 = 24
    // bytes come out packed under an alignment of 4 too.
    glGetTexImage(GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
    EXPECT_EQ(std::vector<uint8_t>(texels.begin(), texels.begin() + 3), colours[3]); // file 4 is −Y
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);

    const GLuint name = cubeMap->textureName;
    cubeMap.reset();
    EXPECT_FALSE(glIsTexture(name));
}

TEST_F(TextureTest, CubeMapNameNeedsAnExtension)
{
    // The resource folder name has no dot here, so "sky" has none at all.
    EXPECT_EQ(ErrorOf([] { CubeMap::LoadFromFile("sky"); }),
              "Could not load texture. Invalid filename. File Extension missing.");
    // With an extension present the name is accepted, and loading stops at the first numbered
    // face, which is why the message speaks of absent1.jpg.
    EXPECT_EQ(ErrorOf([] { CubeMap::LoadFromFile("absent.jpg"); }),
              "Could not load image, error: the file " + (textures() / "absent1.jpg").string() + " does not exist");
    // Starts at -1 so that a query which wrote nothing could not pass for "no texture bound".
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_CUBE_MAP, &bound);
    EXPECT_EQ(bound, 0);
}

TEST_F(TextureTest, MaterialBindsOnlyWhatTheProgramSamples)
{
    WriteSolidImage(textures() / "a.png", 2, 2, {255, 0, 0});
    WriteSolidImage(textures() / "b.png", 2, 2, {0, 255, 0});
    auto program = Shader::LoadFromFile("textureshader", false); // samples uni_DiffuseMap only
    auto material = std::make_shared<Material>();
    material->diffuseMap = Texture::LoadFromFile("a.png");
    material->normalMap = Texture::LoadFromFile("b.png");
    material->specularMap = Texture::LoadFromFile("b.png");
    // A texture of the test's own is put on units 1 to 4, so that a normal or specular map bound
    // there without need would be seen to have replaced it.
    GLuint marker = 0;
    glGenTextures(1, &marker);
    for (int unit = 1; unit <= 4; ++unit) {
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        glBindTexture(GL_TEXTURE_2D, marker);
    }
    program->Use();
    material->bind(program);
    GLint diffuseUnit = -1;
    // A sampler uniform holds the number of the unit it reads from, which must be the unit the
    // diffuse map is found on below.
    glGetUniformiv(program->program, program->uni_DiffuseMap, &diffuseUnit);
    EXPECT_EQ(diffuseUnit, 0);
    for (int unit = 0; unit <= 4; ++unit) {
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ(GLuint(bound), unit == 0 ? material->diffuseMap->textureName : marker) << "unit " << unit;
    }
}
