/*
 * Keeps the GL state, the light's matrices and the render targets, and feeds shader programs their
 * uniforms through draw contexts. Construction loads GL and checks the driver's limits before it
 * creates meshes, textures or buffers. The light matrices come first from fitShadowProjection, may
 * then be replaced by useShadowWindow, and are read by setLight, so the calls go in that order.
 * The member `applied` mirrors the raster state the driver holds; a raw GL change to that state
 * behind its back would make apply skip calls that are needed. Window size changes arrive in
 * ResizeHandler and pass through resize to the targets without a fixed size.
 */
#include "render/QuenloRenderer.h"

#include "core/Exception.h"
#include "core/Log.h"
#include "text/QuenloText.h"
#include "gpu/QuenloTexture.h"
#include "platform/QuenloWindow.h"
#include "gpu/GpuWork.h"

#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <utility>
#include <vector>

namespace {

// Maps clip coordinates −1…1 to texture coordinates 0…1.
const glm::mat4 Bias{0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f, 0.0f,
                     0.0f, 0.0f, 0.5f, 0.0f, 0.5f, 0.5f, 0.5f, 1.0f};

// Each axis vector serves twice, as a direction stretched to 50 units and as the colour of both
// its vertices. The origin appears three times because colour belongs to the vertex.
std::shared_ptr<ColoredMesh> MakeAxes()
{
    const glm::vec3 origin(0.0f);
    SharedArray<StructCol3DVertex> vertices(new StructCol3DVertex[6]{
        {origin, AxisX}, {AxisX * 50.0f, AxisX}, {origin, AxisY}, {AxisY * 50.0f, AxisY},
        {origin, AxisZ}, {AxisZ * 50.0f, AxisZ}});
    SharedArray<uint32_t> indices(new uint32_t[6]{0, 1, 2, 3, 4, 5});
    return std::make_shared<ColoredMesh>(6, 3, 6, GL_LINES, indices, vertices);
}

// The corners are given in clip space, so no matrix is needed to cover the viewport. Their order,
// bottom left, bottom right, top left, top right, is the triangle strip that drawScreenQuad draws.
std::shared_ptr<TwoDSimpleMesh> MakeScreenQuad()
{
    return std::make_shared<TwoDSimpleMesh>(
        SharedArray<Struct2DVertex>(new Struct2DVertex[4]{{-1.0f, -1.0f}, {1.0f, -1.0f}, {-1.0f, 1.0f}, {1.0f, 1.0f}}));
}

// Returns with `unit` active and the new texture bound there. Callers set parameters and storage
// straight afterwards and depend on both.
GLuint NewTexture(int unit, GLenum target)
{
    GLuint texture = 0;
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    glGenTextures(1, &texture);
    glBindTexture(target, texture);
    return texture;
}

// Like SetWrap, this acts on the 2D texture bound to the active unit, so it has to follow
// NewTexture or a bind.
void SetFiltering(GLenum minFilter, GLenum magFilter)
{
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(minFilter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(magFilter));
}

void SetWrap(GLenum wrap)
{
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GLint(wrap));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GLint(wrap));
}

// Looks at the draw binding, so the framebuffer in question must be bound there first. Anything
// but complete throws, with `what` naming the target in the message.
void CheckFramebuffer(const char* what)
{
    const GLenum status = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE)
        QUENLO_THROW(std::string(what) + " Framebuffer not complete: " + FramebufferStatusName(status));
}

// The matrix goes up untransposed because glm stores columns first, as GL expects. GL ignores a
// location of −1, so callers may upload a uniform the program does not have.
void UploadMatrix(GLint location, const glm::mat4& m) { glUniformMatrix4fv(location, 1, GL_FALSE, glm::value_ptr(m)); }
void UploadVector(GLint location, const glm::vec3& v) { glUniform3fv(location, 1, glm::value_ptr(v)); }

} // namespace

// The results are string literals, so nobody has to free them. GL's 0, returned when the query
// itself fails, ends in the default case.
const char* FramebufferStatusName(GLenum status)
{
    switch (status) {
    case GL_FRAMEBUFFER_UNDEFINED: return "GL_FRAMEBUFFER_UNDEFINED";
    case GL_FRAMEBUFFER_COMPLETE: return "GL_FRAMEBUFFER_COMPLETE";
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT: return "GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT";
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT: return "GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT";
    case GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER: return "GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER";
    case GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER: return "GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER";
    case GL_FRAMEBUFFER_UNSUPPORTED: return "GL_FRAMEBUFFER_UNSUPPORTED";
    case GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE: return "GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE";
    case GL_FRAMEBUFFER_INCOMPLETE_LAYER_TARGETS: return "GL_FRAMEBUFFER_INCOMPLETE_LAYER_TARGETS";
    default: return "UNKNOWN FRAMEBUFFER STATE!";
    }
}

Renderer::Renderer(Window& window, const RendererSettings& settings)
{
    LogInfo("Renderer initialization");
    window.addResizeHandler(ResizeHandler, this);
    width = window.width;
    height = window.height;
    fovY = settings.fovY;
    nearZ = settings.nearZ;
    farZ = settings.farZ;
    // Until a fit chooses its own size, the texel arithmetic of shadowReach and its neighbours
    // reckons with the full map.
    shadowMapSize = fittedTexels = settings.shadowMapSize;
    shadowFarScale = settings.shadowFarScale;
    LogInfo(boost::format("Using fovy=%f, nearZ=%f, farZ=%f") % fovY % nearZ % farZ);
    updateProjections(float(width), float(height), fovY, nearZ, farZ);
    // Second in line, after the renderer's own: every live string is rebuilt at the new pixel size.
    window.addResizeHandler(RescaleStrings, nullptr);
    SetTextFramebufferSize(width, height);

    // The calls below that create GL objects need the entry points loaded here, and the size
    // checks inside read the width, height and shadow map size stored above.
    initGL(settings.anisotropy);
    axesMesh = MakeAxes();
    screenQuad = MakeScreenQuad();
    createRandomTexture();
    computeShadowSampleOffsets();
    // These are bare names so far; initLineBuffer gives them storage and a vertex layout once a
    // line program is known.
    glGenVertexArrays(1, &lineVertexArray);
    glGenBuffers(1, &lineBuffer);
    // Shader output is taken as linear and encoded on writing to attachments with an sRGB format;
    // others are written unchanged.
    glEnable(GL_FRAMEBUFFER_SRGB);
    // Filter across cube faces, so the mip-mapped sky shows no seams at its edges.
    glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    // Blending, where on, by the source's alpha, as the record starts; clears to opaque black.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    // The record starts as the driver's defaults, whose scissor box is the window's.
    GLint box[4] = {};
    glGetIntegerv(GL_SCISSOR_BOX, box);
    // apply leaves out glScissor when a rectangle equals the recorded one, so a wrong start here
    // could leave the first rectangle unset in the driver.
    applied.scissorRect = {box[0], box[1], box[2], box[3]};
}

// The GL context must still be current: the targets' destructors and the calls below all delete GL
// objects.
Renderer::~Renderer()
{
    targets.clear();
    glDeleteVertexArrays(1, &lineVertexArray);
    glDeleteBuffers(1, &lineBuffer);
    glDeleteTextures(1, &randomTexture);
}

void Renderer::initGL(float anisotropy)
{
    // Lets GLEW load entry points that the driver has but its extension string does not list. It
    // takes effect in glewInit, so it has to be set before.
    glewExperimental = GL_TRUE;
    const GLenum status = glewInit();
    if (status != GLEW_OK)
        QUENLO_THROW(boost::format("GLEW error: %1%") % reinterpret_cast<const char*>(glewGetErrorString(status)));
    // Experimental mode may leave a harmless GL_INVALID_ENUM behind; start from a clean error state.
    while (glGetError() != GL_NO_ERROR) {
    }
    auto glString = [](GLenum name) { return std::string(reinterpret_cast<const char*>(glGetString(name))); };
    LogInfo(boost::format("Using GLEW %1%") % reinterpret_cast<const char*>(glewGetString(GLEW_VERSION)));
    LogInfo(boost::format("GL Vendor: %1%") % glString(GL_VENDOR));
    LogInfo(boost::format("GL Renderer: %1%") % glString(GL_RENDERER));
    LogInfo(boost::format("GL Version: %1%") % glString(GL_VERSION));
    LogInfo(boost::format("GL Shading language support: %1%") % glString(GL_SHADING_LANGUAGE_VERSION));
    // Built ahead of the two tests below because both failures give the same advice.
    const std::string driverAdvice = "This GL driver (" + glString(GL_RENDERER) + ", OpenGL " + glString(GL_VERSION) +
                                     ") lacks what the engine needs, OpenGL 3.3 with transform feedback: update the "
                                     "graphics driver, or use Mesa's software driver (LIBGL_ALWAYS_SOFTWARE=1).";
    if (!GLEW_VERSION_3_3)
        QUENLO_THROW_ADVISED("This platform does not support OpenGL 3.3, nothing I can do, sorry :(", driverAdvice);
    LogInfo("OpenGL 3.3 is supported. Yay!");
    if (!GLEW_ARB_transform_feedback2)
        QUENLO_THROW_ADVISED("Transform feedback is not available on this platform", driverAdvice);
    LogInfo("Transform feedback available");
    // Both checks ask the driver for its limits and throw on a setting beyond them, so a bad
    // option ends construction before any resource is made.
    limitAnisotropy(glString(GL_RENDERER), anisotropy);
    checkSizeLimits(glString(GL_RENDERER));
}

void Renderer::checkSizeLimits(const std::string& rendererName) const
{
    // Every render target is a texture; these sizes could only be checked once a context existed.
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    // The limit itself is allowed: where the driver takes 16384 texels, a map of 16384 passes and
    // one of 16385 throws.
    if (shadowMapSize > largest)
        QUENLO_THROW_ADVISED(boost::format("--sm_size %1% is not allowed: this GL driver (%2%) takes textures of at most "
                                           "%3% texels") %
                                 shadowMapSize % rendererName % largest,
                             boost::format("Pass --sm_size %1% or less; use --help for help.") % largest);
    if (width > largest || height > largest)
        QUENLO_THROW_ADVISED(boost::format("A window of %1% x %2% pixels is not allowed: this GL driver (%3%) renders "
                                           "into at most %4% x %4% pixels") %
                                 width % height % rendererName % largest,
                             boost::format("Pass a window size of at most %1% (--winX and --winY, or --fullX and "
                                           "--fullY); use --help for help.") %
                                 largest);
}

void Renderer::limitAnisotropy(const std::string& rendererName, float anisotropy)
{
    // A software rasterizer filters anisotropically at a cost far above the rest of the frame
    // together, so there it stays off unless asked.
    softwareRasterizer = rendererName.find("llvmpipe") != std::string::npos ||
                         rendererName.find("softpipe") != std::string::npos;
    GLfloat largest = 1.0f; // without the extension, no anisotropic filtering at all
    if (GLEW_EXT_texture_filter_anisotropic || GLEW_ARB_texture_filter_anisotropic)
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &largest);
    // A negative request gets past this test, as `largest` is at least 1, and is replaced below:
    // by 1 on a software rasterizer, by the driver's largest elsewhere. With a limit of 16, a
    // request of −1 becomes 16, 8 stays 8, and 32 throws.
    if (anisotropy > largest)
        QUENLO_THROW_ADVISED(boost::format("--anisotropy %1% is not allowed: this GL driver (%2%) filters with at most %3%") %
                                 anisotropy % rendererName % largest,
                             boost::format("Pass --anisotropy %1% or less, or -1 for the driver's largest; use --help "
                                           "for help.") %
                                 largest);
    if (anisotropy < 0.0f)
        anisotropy = softwareRasterizer ? 1.0f : largest;
    SetAnisotropyLimit(anisotropy);
    if (softwareRasterizer && anisotropy <= 1.0f)
        LogInfo("Software rasterizer: anisotropic filtering off (option anisotropy turns it on)");
    else if (softwareRasterizer)
        LogWarning(boost::format("--anisotropy %1% on a software rasterizer (%2%) makes every frame tens to hundreds of "
                                 "times slower (at 800 x 600, 20 to 40 s instead of about 0.1 s); leave --anisotropy out "
                                 "to keep it off") %
                   anisotropy % rendererName);
}

void Renderer::createRandomTexture()
{
    // rand() is never seeded, so the texture is the same in every run. Its range is the
    // platform's (RAND_MAX), so scale by that to land in −1…1.
    std::vector<float> texels(RandomTextureSize * 3);
    // The components are drawn last to first, so the first random number of a texel goes to blue.
    // Turning the loop round, or calling rand() earlier in the run, would change the texture.
    for (int i = 0; i < RandomTextureSize; ++i)
        for (int component = 2; component >= 0; --component)
            texels[size_t(i * 3 + component)] = float(double(std::rand()) / double(RAND_MAX) * 2.0 - 1.0);
    randomTexture = NewTexture(TextureUnit::Random, GL_TEXTURE_1D);
    // A floating-point format keeps the negative half of the range; a plain normalised one would
    // clamp it to 0.
    glTexImage1D(GL_TEXTURE_1D, 0, GL_RGB16F, RandomTextureSize, 0, GL_RGB, GL_FLOAT, texels.data());
    // There is one level and no mip chain. GL's default minifying filter expects a chain and would
    // leave the texture incomplete.
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_WRAP_S, GL_REPEAT);
}

void Renderer::computeShadowSampleOffsets()
{
    // For programs that take their own taps: a 4 × 4 grid at half-texel offsets, each tap the
    // hardware's bilinear 2 × 2 comparison, taps one texel apart blending into a 5 × 5-texel filter
    // (weights ½, 1, 1, 1, ½ a side). The ground's program gets the same filter from 9 taps
    // ("shadow_filter.glsl").
    const float texel = float(1.0 / double(shadowMapSize));
    // In texture coordinates, with a map of 2048 texels, the taps of a row lie at −1.5/2048,
    // −0.5/2048, 0.5/2048 and 1.5/2048; rows follow each other from low y to high.
    size_t i = 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            shadowSampleOffsets[i++] = glm::vec2(float(x) - 1.5f, float(y) - 1.5f) * texel;
}

// Gives the volume of the fitted shadow map grown by 3 texels on each side. With 2048 texels
// `grown` is 1 + 6/2048, so a point at 1.0029 in the fit's clip space still lands on the edge. It
// starts from fittedMatrix, so it describes the view's own fit even after useShadowWindow has put
// another window in place.
glm::mat4 Renderer::shadowReach() const
{
    // The ground's filter reads texels up to 2.5 from the point; half a texel to spare.
    const float grown = 1.0f + 2.0f * 3.0f / float(fittedTexels);
    return glm::scale(glm::mat4(1.0f), glm::vec3(1.0f / grown, 1.0f / grown, 1.0f)) * fittedMatrix;
}

// Finds the rectangle of the current map that visible receivers can read. Each box is cut into 8 ×
// 8 upright columns over x and z, and a column counts when it may lie both in the view and in the
// shadow reach, so a wide ground box adds no more than the part that matters. The result errs
// towards too many texels.
TexelRect Renderer::shadowTexelsRead(const std::vector<BoundingBox>& receivers, const ViewVolume& seen) const
{
    constexpr int Columns = 8; // a side
    const ViewVolume reach(shadowReach(), false);
    // The map now in use, which may be a window of the fixed grid, whereas `reach` comes from the
    // view's fit.
    const glm::mat4 toMap = lightProjection * lightView;
    glm::vec2 low(LargestFloat), high(-LargestFloat);
    const auto addColumn = [&](const BoundingBox& box) {
        if (!seen.mayContain(box) || !reach.mayContain(box))
            return;
        for (int i = 0; i < 8; ++i) {
            // No division by w is needed: both light matrices are orthographic, so w stays 1.
            const glm::vec2 p(toMap * glm::vec4(box.corner(i), 1.0f));
            low = glm::min(low, p);
            high = glm::max(high, p);
        }
    };
    for (const BoundingBox& box : receivers) {
        if (box.empty() || !seen.mayContain(box) || !reach.mayContain(box))
            continue; // none of its columns could be kept
        // The last edge returns the maximum itself instead of a rounded sum. Neighbouring columns
        // share an edge because both compute it from the same k; a box from 0 to 80 has its edge 3
        // at 30.
        const auto split = [&box](int k, int axis) {
            return k == Columns ? box.max[axis] : box.min[axis] + (box.max[axis] - box.min[axis]) * float(k) / Columns;
        };
        for (int i = 0; i < Columns; ++i)
            for (int j = 0; j < Columns; ++j)
                addColumn({{split(i, 0), box.min.y, split(j, 2)}, {split(i + 1, 0), box.max.y, split(j + 1, 2)}});
    }
    // The bounds start the wrong way round, and stay so when no column was added.
    if (low.x > high.x)
        return {};
    // The filter reads texels up to 3 from a point's own; one more to spare for rounding.
    constexpr int FilterReach = ShadowWindowGrid::FilterReach;
    const float size = float(fittedTexels);
    // Turns −1…1 into a texel, widens it by the reach and keeps it on the map. With 1024 texels, 0
    // gives 512 − 4 = 508, and −1 gives −4, raised to 0.
    const auto first = [&](float ndc) { return std::max(0, int(std::floor((ndc * 0.5f + 0.5f) * size)) - FilterReach); };
    const auto end = [&](float ndc) {
        return std::min(fittedTexels, int(std::ceil((ndc * 0.5f + 0.5f) * size)) + FilterReach);
    };
    // Width or height can come out negative: with 1024 texels, receivers starting at 1.5 give a
    // first texel of 1276 against an end held at 1024. The check that follows is there for such a
    // rectangle.
    const TexelRect rect{first(low.x), first(low.y), end(high.x) - first(low.x), end(high.y) - first(low.y)};
    return rect.empty() ? TexelRect{} : rect;
}

// Builds the matrix that draws just `rect` of the current map over a whole viewport, with the
// depth range extended by `towardsLight` world units so that casters nearer the light are kept.
// The rectangle must not be empty, since its size is a divisor.
glm::mat4 Renderer::shadowProjectionOf(const TexelRect& rect, float towardsLight) const
{
    // Stretches the rectangle's part of clip space over all of it.
    const float size = float(fittedTexels);
    // In a map of 1024 texels, x = 256 with a width of 512 spans −0.5 to 0.5; the crop then scales
    // x by 2 about 0.
    const glm::vec2 low(2.0f * float(rect.x) / size - 1.0f, 2.0f * float(rect.y) / size - 1.0f);
    const glm::vec2 high(2.0f * float(rect.x + rect.width) / size - 1.0f, 2.0f * float(rect.y + rect.height) / size - 1.0f);
    const glm::mat4 crop = glm::scale(glm::mat4(1.0f), glm::vec3(2.0f / (high - low), 1.0f)) *
                           glm::translate(glm::mat4(1.0f), glm::vec3(-(low + high) * 0.5f, 0.0f));
    // The near plane moved towards the light, the far one kept: depths −1 − 2L/E … 1 onto −1 … 1, E
    // being the map's depth range.
    const float range = 2.0f / std::fabs(lightProjection[2][2]);
    // With a depth range of 100 and 50 more towards the light, s is 2/3 and the shift 1/3. Depth 1
    // stays 1, and −2, which is 50 units before the old near plane, becomes −4/3 + 1/3 = −1.
    const float s = range / (range + towardsLight);
    const glm::mat4 reach = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, 1.0f - s)) *
                            glm::scale(glm::mat4(1.0f), glm::vec3(1.0f, 1.0f, s));
    // Read from the right: world to light view, to the map's clip space, to the rectangle's, and
    // last the longer depth range.
    return reach * crop * lightProjection * lightView;
}

// Clamping to the border goes together with compareDepth, for which RenderTarget sets a border of
// depth 1. Lookups outside the map thus pass the comparison and count as lit.
TargetDescription ShadowMapTarget(int size, int unit, const std::string& purpose)
{
    return {"SM",
            {{.attachment = GL_DEPTH_ATTACHMENT, .unit = unit,
              .internalFormat = GL_DEPTH_COMPONENT16, .format = GL_DEPTH_COMPONENT, .type = GL_FLOAT,
              .wrap = GL_CLAMP_TO_BORDER, .compareDepth = true}},
            1, size, (boost::format("Creating %ix%i shadow map%s") % size % size % purpose).str()};
}

// Textures get their names and parameters first, then resize gives them storage, and the
// framebuffers come last because attach checks for completeness. Each texture stays bound to the
// unit its description names.
RenderTarget::RenderTarget(const TargetDescription& what, int windowWidth, int windowHeight) : description(what)
{
    for (const TargetTexture& t : description.textures) {
        textures.push_back(NewTexture(t.unit, GL_TEXTURE_2D));
        SetWrap(t.wrap);
        SetFiltering(t.minFilter, t.magFilter);
        // GL needs mip levels no further than this for the texture to be complete, and
        // glGenerateMipmap stops here too.
        if (t.maxLevel >= 0)
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, t.maxLevel);
        // A one-channel texture would read as red; this repeats the channel in all three colours
        // and makes alpha 1.
        if (t.greyAsColour) {
            const GLint swizzle[] = {GL_RED, GL_RED, GL_RED, GL_ONE};
            glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
        }
        // Sampling returns the result of comparing a reference depth with the stored one, passing
        // when it is less or equal. A border of 1, the farthest depth, passes for any reference in
        // range.
        if (t.compareDepth) {
            const GLfloat white[] = {1.0f, 1.0f, 1.0f, 1.0f};
            glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, white);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
        }
        if (t.compareNone)
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_NONE);
    }
    // Renderbuffers pair with textures by index: drawing goes to the multisampled buffers, and
    // resolve carries it to the textures.
    if (description.samples > 1) {
        renderbuffers.resize(textures.size());
        glGenRenderbuffers(GLsizei(renderbuffers.size()), renderbuffers.data());
    }
    // Without storage the attachments would have no size, and the completeness check in attach
    // would throw.
    resize(windowWidth, windowHeight);

    if (description.samples > 1) {
        glGenFramebuffers(1, &multisampleFramebuffer);
        attach(multisampleFramebuffer, true);
    }
    glGenFramebuffers(1, &framebuffer);
    attach(framebuffer, false);
    if (description.createdLine.empty())
        LogInfo(boost::format("%1% framebuffer of size %2% x %3% created") % description.name % width % height);
    else
        LogInfo(description.createdLine);
}

// Leaves `target` bound for drawing. The attachment points come from the description in both
// cases, so the multisampled and the plain framebuffer match, as resolve requires.
void RenderTarget::attach(GLuint target, bool multisampled)
{
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target);
    std::vector<GLenum> colours;
    for (size_t i = 0; i < textures.size(); ++i) {
        const GLenum attachment = description.textures[i].attachment;
        if (multisampled)
            glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, attachment, GL_RENDERBUFFER, renderbuffers[i]);
        else
            glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, attachment, GL_TEXTURE_2D, textures[i], 0);
        if (attachment != GL_DEPTH_ATTACHMENT)
            colours.push_back(attachment);
    }
    // A depth-only target must be told that it draws no colour. A single colour needs no call,
    // since a new framebuffer already draws to GL_COLOR_ATTACHMENT0, which is where that one
    // colour has to be.
    if (colours.empty())
        glDrawBuffer(GL_NONE);
    else if (colours.size() > 1)
        glDrawBuffers(GLsizei(colours.size()), colours.data());
    CheckFramebuffer(description.name.c_str());
}

// Call this after drawing into the multisampled framebuffer and before sampling the textures,
// which hold the old picture until then. Without multisampling the drawing went to the textures
// directly and there is nothing to do.
void RenderTarget::resolve()
{
    if (!multisampleFramebuffer)
        return;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, multisampleFramebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    std::vector<GLenum> colours;
    for (const TargetTexture& t : description.textures) {
        if (t.attachment == GL_DEPTH_ATTACHMENT) {
            // GL allows no other filter than nearest for depths, and a multisampled source needs
            // rectangles of equal size.
            glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_DEPTH_BUFFER_BIT, GL_NEAREST);
            continue;
        }
        // One attachment at a time: a blit writes every draw buffer from the one read buffer.
        glReadBuffer(t.attachment);
        glDrawBuffer(t.attachment);
        glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        colours.push_back(t.attachment);
    }
    // The loop left just the last colour as draw buffer, and that setting stays with the
    // framebuffer, so the full list is put back.
    if (colours.size() > 1)
        glDrawBuffers(GLsizei(colours.size()), colours.data());
    glReadBuffer(colours.empty() ? GL_NONE : colours.front());
    // The draw binding is not reset: the plain framebuffer stays bound for drawing until something
    // else is bound.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

// GL skips names of 0 and lists of length 0, so a target without multisampling needs no separate
// path.
RenderTarget::~RenderTarget()
{
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteFramebuffers(1, &multisampleFramebuffer);
    glDeleteRenderbuffers(GLsizei(renderbuffers.size()), renderbuffers.data());
    glDeleteTextures(GLsizei(textures.size()), textures.data());
}

// Also serves as the constructor's first sizing. The texture and framebuffer names survive, so the
// attachments stay valid, but the contents are lost.
void RenderTarget::resize(int windowWidth, int windowHeight)
{
    const int divisor = std::max(description.divisor, 1);
    // Scales and rounds first, then divides in whole numbers: a side of 801 at scale 1 with
    // divisor 2 becomes 400. The lower bound of 1 keeps a tiny window from producing a target
    // without texels.
    const auto side = [&](int window) {
        return std::max(1, int(std::lround(double(window) * double(description.scale)) / divisor));
    };
    // A fixed size makes the target square and independent of the window.
    width = description.fixedSize > 0 ? description.fixedSize : side(windowWidth);
    height = description.fixedSize > 0 ? description.fixedSize : side(windowHeight);
    specify();
}

// Needed when another texture has taken one of the units since. The unit of the last texture is
// left active.
void RenderTarget::bindTextures() const
{
    for (size_t i = 0; i < textures.size(); ++i) {
        glActiveTexture(GLenum(GL_TEXTURE0 + description.textures[i].unit));
        glBindTexture(GL_TEXTURE_2D, textures[i]);
    }
}

void RenderTarget::specify()
{
    // Levels above 0 keep their old size until regenerated, which would leave a mip-mapped target
    // incomplete (sampling black) until a pass regenerates it: every level follows the new size.
    for (size_t i = 0; i < textures.size(); ++i) {
        const TargetTexture& t = description.textures[i];
        glActiveTexture(GLenum(GL_TEXTURE0 + t.unit));
        glBindTexture(GL_TEXTURE_2D, textures[i]);
        // The null pointer allocates without filling, so the texels are undefined until a pass
        // writes them.
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(t.internalFormat), width, height, 0, t.format, t.type, nullptr);
        if (t.maxLevel >= 0)
            glGenerateMipmap(GL_TEXTURE_2D);
        // Empty unless the target is multisampled. The same internal format as the texture's is
        // used because a depth blit requires matching formats.
        if (!renderbuffers.empty()) {
            glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers[i]);
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, description.samples, t.internalFormat, width, height);
        }
    }
}

// The reference stays valid as more targets are added: the vector may move its pointers, but not
// the targets they own. The renderer keeps the target until its own destruction.
RenderTarget& Renderer::makeTarget(const TargetDescription& description)
{
    targets.push_back(std::make_unique<RenderTarget>(description, width, height));
    return *targets.back();
}

// The window takes a plain function pointer, so the renderer travels as the user pointer given at
// registration.
void Renderer::ResizeHandler(int newWidth, int newHeight, void* renderer)
{
    static_cast<Renderer*>(renderer)->resize(newWidth, newHeight);
}

// A minimised window can report a size of 0. It is stored, but the projections and targets keep
// their last usable state, which avoids dividing by a height of 0; the next real size updates
// them.
void Renderer::resize(int newWidth, int newHeight)
{
    width = newWidth;
    height = newHeight;
    if (newWidth <= 0 || newHeight <= 0)
        return;
    updateProjections(float(newWidth), float(newHeight), fovY, nearZ, farZ);
    for (const auto& target : targets)
        if (target->description.fixedSize == 0) {
            target->resize(newWidth, newHeight);
            LogInfo(boost::format("Updated %1% framebuffer to size %2% x %3%") % target->description.name %
                    target->width % target->height);
        }
}

// Both projections share aspect, field of view and near plane. The second ends sooner or later by
// shadowFarScale: with a far plane of 1000 and a scale of 0.25, at 250.
void Renderer::updateProjections(float w, float h, float fieldOfViewY, float near, float far)
{
    const float aspect = w / h;
    projection = perspectiveProjection(aspect, fieldOfViewY, near, far);
    shadowRangeProjection = perspectiveProjection(aspect, fieldOfViewY, near, shadowFarScale * far);
}

// Binds the target for reading and drawing and sets its viewport. With no clear bits the raster
// state is left alone.
void Renderer::begin(const PassTarget& target)
{
    glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    const TexelRect& v = target.viewport;
    glViewport(v.x, v.y, v.width, v.height);
    if (!target.clear)
        return;
    // A clear is cut by the scissor and spares depths that may not be written.
    RasterState clearing = applied;
    clearing.scissor = false;
    clearing.depthWrite = true;
    // Going through apply keeps the record true. The scissor stays off and depth writes stay on
    // afterwards, so a pass that wants otherwise has to apply its own state after this.
    apply(clearing);
    // The viewport does not bound a clear, so the whole framebuffer is cleared even when the pass
    // draws into part of it.
    glClear(target.clear);
}

// Copies `rect` unscaled so that its lower left texel lands on `at`. Both targets need the same
// depth format for the blit to be legal. Afterwards the window's own framebuffer is bound, so a
// pass must bind its target again before it draws.
void Renderer::copyDepths(const RenderTarget& from, const TexelRect& rect, const RenderTarget& to, const glm::ivec2& at)
{
    // A copy is cut by the scissor too.
    RasterState copying = applied;
    copying.scissor = false;
    apply(copying);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, from.framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to.framebuffer);
    glBlitFramebuffer(rect.x, rect.y, rect.x + rect.width, rect.y + rect.height, at.x, at.y, at.x + rect.width,
                      at.y + rect.height, GL_DEPTH_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

namespace {

void Enable(GLenum capability, bool on)
{
    if (on)
        glEnable(capability);
    else
        glDisable(capability);
}

void SetBlendFunction(BlendFunction function)
{
    switch (function) {
    case BlendFunction::Alpha:
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        break;
    // The colour already contains its alpha. A source of 0.5 with alpha 0.5 over 1.0 gives 0.5 +
    // 1.0 × 0.5 = 1.0.
    case BlendFunction::Premultiplied:
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        break;
    // Sums source and destination, so alpha plays no part in the colour.
    case BlendFunction::Additive:
        glBlendFunc(GL_ONE, GL_ONE);
        break;
    }
}

} // namespace

// Sends the driver just the differences between `state` and the record, then makes `state` the
// record. A new field in RasterState needs its own comparison here, otherwise it would be recorded
// without reaching the driver.
void Renderer::apply(const RasterState& state)
{
    RasterState& a = applied;
    if (state.depthTest != a.depthTest)
        Enable(GL_DEPTH_TEST, state.depthTest);
    if (state.depthWrite != a.depthWrite)
        glDepthMask(state.depthWrite ? GL_TRUE : GL_FALSE);
    if (state.depthFunc != a.depthFunc)
        glDepthFunc(state.depthFunc);
    if (state.depthNear != a.depthNear || state.depthFar != a.depthFar)
        glDepthRange(state.depthNear, state.depthFar);
    if (state.blend != a.blend)
        Enable(GL_BLEND, state.blend);
    if (state.blendFunction != a.blendFunction)
        SetBlendFunction(state.blendFunction);
    if (state.cullBackFaces != a.cullBackFaces)
        Enable(GL_CULL_FACE, state.cullBackFaces);
    if (state.wireframe != a.wireframe)
        glPolygonMode(GL_FRONT_AND_BACK, state.wireframe ? GL_LINE : GL_FILL);
    if (state.scissor != a.scissor)
        Enable(GL_SCISSOR_TEST, state.scissor);
    // Tested apart from the switch above, because the rectangle may change while the scissor stays
    // on, or be new when it is turned on.
    if (state.scissor && state.scissorRect != a.scissorRect) {
        const TexelRect& r = state.scissorRect;
        glScissor(r.x, r.y, r.width, r.height);
    }
    if (state.polygonOffset != a.polygonOffset)
        Enable(GL_POLYGON_OFFSET_FILL, state.polygonOffset);
    if (state.polygonOffset && (state.offsetFactor != a.offsetFactor || state.offsetUnits != a.offsetUnits))
        glPolygonOffset(state.offsetFactor, state.offsetUnits);
    // With clamping, geometry beyond the near or far plane is flattened onto it instead of being
    // cut away.
    if (state.depthClamp != a.depthClamp)
        Enable(GL_DEPTH_CLAMP, state.depthClamp);
    // Alpha chooses how many samples are covered, and is then replaced by 1 so that blending does
    // not fade the same edge a second time.
    if (state.alphaToCoverage != a.alphaToCoverage) {
        Enable(GL_SAMPLE_ALPHA_TO_COVERAGE, state.alphaToCoverage);
        Enable(GL_SAMPLE_ALPHA_TO_ONE, state.alphaToCoverage);
    }
    // The rectangle and the offsets the driver holds stay while their test is off.
    const RasterState held = a;
    a = state;
    // Suppose the driver holds rectangle A, and a state arrives with the scissor off and rectangle
    // B. Were B recorded, a later state with the scissor on and B would skip glScissor and be cut
    // by A.
    if (!state.scissor)
        a.scissorRect = held.scissorRect;
    if (!state.polygonOffset) {
        a.offsetFactor = held.offsetFactor;
        a.offsetUnits = held.offsetUnits;
    }
}

// The shortcut holds while clearColour agrees with the driver, which the constructor starts at
// opaque black. Code that calls glClearColor elsewhere would break it.
void Renderer::setClearColour(const glm::vec4& colour)
{
    if (colour == clearColour)
        return;
    clearColour = colour;
    glClearColor(colour.r, colour.g, colour.b, colour.a);
}

// The program is not filled in here; the caller has to set it before UseShader or an upload
// dereferences it.
DrawContext Renderer::contextOf(const std::shared_ptr<Camera>& camera, const glm::mat4& projectionMatrix) const
{
    return {.camera = camera, .view = camera->viewMatrix, .projection = projectionMatrix};
}

// Takes the light matrices as they are now, so it belongs after fitShadowProjection or
// useShadowWindow.
DrawContext Renderer::shadowContext(const std::shared_ptr<Camera>& sunCamera) const
{
    return {.camera = sunCamera, .view = lightView, .projection = lightProjection};
}

// Makes the context's program current and gives it the uniforms that do not depend on a model. A
// location of −1 marks a uniform the program lacks. Uniforms keep their values per program, so
// with no light set a program retains those of its last use, and a light set after this call does
// not reach it until the next.
void Renderer::UseShader(const DrawContext& context)
{
    const Shader& program = *context.program;
    program.Use();
    if (program.uni_DetailRanges != -1) {
        // Without ranges nothing morphs: every level ends beyond any distance.
        const glm::vec4 ranges = context.detailRanges ? *context.detailRanges : glm::vec4(LargestFloat);
        glUniform4fv(program.uni_DetailRanges, 1, &ranges[0]);
    }
    // setLight has already turned this into view space.
    if (program.uni_ParallelLightDirection != -1)
        UploadVector(program.uni_ParallelLightDirection, lightDirectionView);
    if (light) {
        if (program.uni_ParallelLightDiffuse != -1)
            UploadVector(program.uni_ParallelLightDiffuse, light->diffuse);
        if (program.uni_ParallelLightAmbient != -1)
            UploadVector(program.uni_ParallelLightAmbient, light->ambient);
        if (program.uni_ParallelLightSpecular != -1)
            UploadVector(program.uni_ParallelLightSpecular, light->specular);
    }
    if (pointLight) {
        if (program.uni_PointLightPosition != -1)
            UploadVector(program.uni_PointLightPosition, pointLight->position);
        if (program.uni_PointLightViewPosition != -1)
            UploadVector(program.uni_PointLightViewPosition, pointLightView);
        if (program.uni_PointLightColor != -1)
            UploadVector(program.uni_PointLightColor, pointLight->colour);
        if (program.uni_PointLightRadius != -1)
            glUniform1f(program.uni_PointLightRadius, pointLight->radius);
    }
    if (program.uni_ShadowSampleOffsets != -1)
        glUniform2fv(program.uni_ShadowSampleOffsets, GLsizei(shadowSampleOffsets.size()),
                     glm::value_ptr(shadowSampleOffsets[0]));
}

// Call this after the light matrices are final for the map to be sampled and after the eye has its
// place for the frame, since the results are stored and not updated with either.
void Renderer::setLight(const std::shared_ptr<ParallelLightSource>& newLight, const Camera& eye)
{
    light = newLight;
    const glm::mat4 t = eye.getTransform();
    const glm::vec3 d = light->direction;
    // The dot products with the camera's axes apply the transposed rotation, which equals its
    // inverse as long as the axes have unit length. If the camera's x axis points along world z, a
    // direction of (0, 0, 1) becomes x = 1.
    lightDirectionView = glm::vec3(glm::dot(glm::vec3(t[0]), d), glm::dot(glm::vec3(t[1]), d),
                                   glm::dot(glm::vec3(t[2]), d));
    lightMatrix = Bias * lightProjection * lightView;
    // The reach of the view's shadows in the map's texture coordinates.
    const glm::mat4 reachToMap = lightMatrix * inverse(shadowReach());
    // Corners go from the reach back to the world and on into the map. When the map is the view's
    // own fit of 2048 texels, the result runs from −3/2048 to 1 + 3/2048. Depth 0 serves for each
    // corner because fit and window look along the same direction.
    glm::vec2 low(LargestFloat), high(-LargestFloat);
    for (const glm::vec2& corner : {glm::vec2(-1.0f), glm::vec2(1.0f, -1.0f), glm::vec2(-1.0f, 1.0f), glm::vec2(1.0f)}) {
        const glm::vec4 p = reachToMap * glm::vec4(corner, 0.0f, 1.0f);
        low = glm::min(low, glm::vec2(p) / p.w);
        high = glm::max(high, glm::vec2(p) / p.w);
    }
    shadowReachCoordinates = glm::vec4(low, high);
}

// Keeps a copy, so the caller's light need not outlive the call, but later changes to it need
// another call. Null turns the point light off.
void Renderer::setPointLight(const PointLightSource* newLight, const Camera& eye)
{
    if (!newLight) {
        pointLight.reset();
        return;
    }
    pointLight = *newLight;
    pointLightView = glm::vec3(eye.viewMatrix * glm::vec4(newLight->position, 1.0f));
}

// Fits the light's box tightly around the eight corners and stores it both as the current map and
// as the view's reach. The depth range covers just the corners; shadowProjectionOf is what extends
// it towards the light.
void Renderer::fitShadowProjection(const std::shared_ptr<ParallelLightSource>& sun,
                                   const std::array<glm::vec3, 8>& corners, bool snapToTexels, int mapTexels)
{
    // Zero or less asks for the renderer's full shadow map size.
    fittedTexels = mapTexels > 0 ? mapTexels : shadowMapSize;
    const glm::vec3 center = CornerCentre(corners);
    const glm::vec3 d = sun->direction;
    // The eye stands farZ back from the centre against the light. The box is measured from there
    // afterwards, so the distance shifts the depths without changing what is covered.
    lightView = LightView(d, center - d * farZ);

    glm::vec3 low(LargestFloat), high(-LargestFloat);
    for (const glm::vec3& corner : corners) {
        const glm::vec3 p = glm::vec3(lightView * glm::vec4(corner, 1.0f));
        low = glm::min(low, p);
        high = glm::max(high, p);
    }
    lightProjection = LightBoxProjection(low, high);

    if (snapToTexels) {
        // Keep world positions on the same texel grid so shadow edges do not crawl as the view moves.
        const glm::mat4 m = lightProjection * lightView;
        // Half the map's texels, so `value * h` is a clip coordinate in texels. The world origin's
        // position is what gets rounded: with 1024 texels, an origin at 154.3 is moved by −0.3/512
        // to sit on 154. The texel grid holds from frame to frame while the box keeps its size and
        // the light its direction.
        const float h = float(fittedTexels) / 2.0f;
        const auto offset = [h](float value) {
            const float p = value * h;
            return (std::floor(p + 0.5f) - p) / h;
        };
        // Multiplied from the left, the shift acts in clip space, and it amounts to half a texel
        // at most.
        lightProjection = translate(glm::mat4(1.0f), glm::vec3(offset(m[3][0]), offset(m[3][1]), 0.0f)) *
                          lightProjection;
    }
    // Saved because useShadowWindow may replace both matrices, while shadowReach still needs the
    // view's own fit.
    fittedMatrix = lightProjection * lightView;
    placeSunCamera(*sun);
}

// Leaves fittedMatrix and fittedTexels as the last fit set them. shadowTexelsRead and
// shadowProjectionOf count in fittedTexels, so they expect a window of that many texels a side.
void Renderer::useShadowWindow(const std::shared_ptr<ParallelLightSource>& sun, const ShadowWindow& window)
{
    lightView = window.view;
    lightProjection = window.projection;
    placeSunCamera(*sun);
}

void Renderer::placeSunCamera(ParallelLightSource& sun) const
{
    // The sun's camera is where the map is drawn from.
    Camera& camera = *sun.getCamera();
    camera.viewMatrix = lightView;
    // The transform places the camera in the world, so it must stay the exact inverse of the view;
    // both are written together here.
    camera.transform = inverse(lightView);
}

// The context's program must be current, since GL writes uniforms to the program in use. Plain
// uploads rely on −1 being ignored; the tests spare the extra matrix work where a program has no
// use for it.
void Renderer::uploadModelMatrices(const DrawContext& context, const glm::mat4& model)
{
    const Shader& program = *context.program;
    UploadMatrix(program.uni_ModelMatrix, model);
    const glm::mat4 modelView = context.view * model;
    UploadMatrix(program.uni_ModelViewMatrix, modelView);
    if (program.uni_NormalMatrix != -1)
        glUniformMatrix3fv(program.uni_NormalMatrix, 1, GL_FALSE, glm::value_ptr(normalMatrix(modelView)));
    UploadMatrix(program.uni_ModelViewProjMatrix, context.projection * modelView);
    // Takes model space straight to the shadow map's texture coordinates, so setLight must have
    // run for this map.
    if (program.uni_ModelLightMatrix != -1)
        UploadMatrix(program.uni_ModelLightMatrix, lightMatrix * model);
    glUniform1i(program.uni_ShadowMap, TextureUnit::ShadowMap);
    if (program.uni_ShadowReach != -1)
        glUniform4fv(program.uni_ShadowReach, 1, glm::value_ptr(shadowReachCoordinates));
}

void Renderer::uploadSkyMatrices(const DrawContext& context)
{
    DrawContext rotationOnly = context;
    rotationOnly.view = context.camera->viewMatrix;
    // Dropping the translation keeps the sky centred on the camera: it turns with the view but
    // does not come nearer as the camera moves.
    rotationOnly.view[3] = glm::vec4(0.0f, 0.0f, 0.0f, rotationOnly.view[3][3]);
    uploadModelMatrices(rotationOnly, glm::mat4(1.0f));
}

void Renderer::uploadViewProjection(const DrawContext& context)
{
    const glm::mat4 viewProjection = context.projection * context.view;
    UploadMatrix(context.program->uni_ViewProjectionMatrix, viewProjection);
    // Lets a shader go from clip space back to world space, after dividing by w.
    UploadMatrix(context.program->uni_InverseViewProjectionMatrix, inverse(viewProjection));
}

void Renderer::uploadCameraVectors(const DrawContext& context)
{
    const Camera& camera = *context.camera;
    UploadVector(context.program->uni_CameraPos, position(camera.getTransform()));
    // A camera looks down its negative z axis, hence the minus on the third column.
    UploadVector(context.program->uni_CameraViewDir, -glm::vec3(camera.transform[2]));
}

void Renderer::uploadCameraMatrices(const DrawContext& context)
{
    const Camera& camera = *context.camera;
    UploadMatrix(context.program->uni_ProjectionMatrix, context.projection);
    UploadMatrix(context.program->uni_ViewMatrix, context.view);
    UploadMatrix(context.program->uni_CameraMatrix, scaleColumns(camera.transform, camera.scale));
}

// No matrices are uploaded, so the program must take the corners as clip coordinates, and it must
// be current already.
void Renderer::drawScreenQuad(const DrawContext& context)
{
    screenQuad->bind(*context.program);
    DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

// Has to run before the first addLine, which writes into the storage allocated here. The vertex
// array remembers this program's attribute locations, so flushLines has to draw with a program
// that uses the same ones.
void Renderer::initLineBuffer(const std::shared_ptr<Shader>& program)
{
    glBindVertexArray(lineVertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, lineBuffer);
    glBufferData(GL_ARRAY_BUFFER, LineCapacity * 2 * sizeof(StructCol3DVertex), nullptr, GL_STREAM_DRAW);
    PointAttribute(*program, "in_Vertex", 3, sizeof(StructCol3DVertex), 0);
    PointAttribute(*program, "in_Color", 3, sizeof(StructCol3DVertex), sizeof(glm::vec3));
    glBindVertexArray(0);
}

// Collects lines in world space; they show up when flushLines runs. A full buffer is drawn at once
// with this context's program and state, after which collecting starts again at the beginning.
void Renderer::addLine(const DrawContext& context, const glm::vec3& from, const glm::vec3& fromColor,
                       const glm::vec3& to, const glm::vec3& toColor)
{
    if (lineCount == LineCapacity) {
        LogWarning("Linebuffer limit reached, flushing during draw...");
        flushLines(context);
    }
    const StructCol3DVertex line[2] = {{from, fromColor}, {to, toColor}};
    glBindVertexArray(lineVertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, lineBuffer);
    // Each line takes one pair of vertices, so with two lines stored the third starts at 2 ×
    // sizeof(line).
    glBufferSubData(GL_ARRAY_BUFFER, GLintptr(lineCount) * GLintptr(sizeof(line)), sizeof(line), line);
    ++lineCount;
    glBindVertexArray(0);
}

// Draws with the program already in use and does not switch to the context's own, so UseShader
// comes first.
void Renderer::flushLines(const DrawContext& context)
{
    if (lineCount == 0)
        return;
    if (verboseFlush)
        std::cout << "flushing " << lineCount << " lines" << std::endl;
    glBindVertexArray(lineVertexArray);
    // The points are world positions, so there is no model matrix. The view is the camera's, not
    // the context's.
    UploadMatrix(context.program->uni_ModelViewProjMatrix, context.projection * context.camera->viewMatrix);
    // The count is in vertices, two for each line.
    DrawArrays(GL_LINES, 0, 2 * lineCount);
    lineCount = 0;
}

// The string is created with textShader, whichever font is passed, so that shader has to be set
// beforehand.
std::shared_ptr<RenderableString> Renderer::createString(const std::string& text, const std::shared_ptr<Font>& font)
{
    return CreateString(text, font, textShader);
}
