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

std::shared_ptr<ColoredMesh> MakeAxes()
{
    const glm::vec3 origin(0.0f);
    SharedArray<StructCol3DVertex> vertices(new StructCol3DVertex[6]{
        {origin, AxisX}, {AxisX * 50.0f, AxisX}, {origin, AxisY}, {AxisY * 50.0f, AxisY},
        {origin, AxisZ}, {AxisZ * 50.0f, AxisZ}});
    SharedArray<uint32_t> indices(new uint32_t[6]{0, 1, 2, 3, 4, 5});
    return std::make_shared<ColoredMesh>(6, 3, 6, GL_LINES, indices, vertices);
}

std::shared_ptr<TwoDSimpleMesh> MakeScreenQuad()
{
    return std::make_shared<TwoDSimpleMesh>(
        SharedArray<Struct2DVertex>(new Struct2DVertex[4]{{-1.0f, -1.0f}, {1.0f, -1.0f}, {-1.0f, 1.0f}, {1.0f, 1.0f}}));
}

GLuint NewTexture(int unit, GLenum target)
{
    GLuint texture = 0;
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    glGenTextures(1, &texture);
    glBindTexture(target, texture);
    return texture;
}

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

void CheckFramebuffer(const char* what)
{
    const GLenum status = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE)
        QUENLO_THROW(std::string(what) + " Framebuffer not complete: " + FramebufferStatusName(status));
}

void UploadMatrix(GLint location, const glm::mat4& m) { glUniformMatrix4fv(location, 1, GL_FALSE, glm::value_ptr(m)); }
void UploadVector(GLint location, const glm::vec3& v) { glUniform3fv(location, 1, glm::value_ptr(v)); }

} // namespace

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
    shadowMapSize = settings.shadowMapSize;
    shadowFarScale = settings.shadowFarScale;
    lightShaftDivisor = settings.lightShaftDivisor;
    LogInfo(boost::format("Using fovy=%f, nearZ=%f, farZ=%f") % fovY % nearZ % farZ);
    updateProjections(float(width), float(height), fovY, nearZ, farZ);
    // Second in line, after the renderer's own: every live string is rebuilt at the new pixel size.
    window.addResizeHandler(RescaleStrings, nullptr);
    SetTextFramebufferSize(width, height);

    initGL(settings.anisotropy);
    axesMesh = MakeAxes();
    screenQuad = MakeScreenQuad();
    createRandomTexture();
    computeShadowSampleOffsets();
    initFramebuffers(width, height);
    glGenVertexArrays(1, &lineVertexArray);
    glGenBuffers(1, &lineBuffer);
    glEnable(GL_FRAMEBUFFER_SRGB);
    // Filter across cube faces, so the mip-mapped sky shows no seams at its edges.
    glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
}

Renderer::~Renderer()
{
    glDeleteVertexArrays(1, &lineVertexArray);
    glDeleteBuffers(1, &lineBuffer);
    for (GLuint framebuffer : {shadowFramebuffer, rttFramebuffer, lightShaftFramebuffer})
        glDeleteFramebuffers(1, &framebuffer);
    for (GLuint texture :
         {rttColorTexture, rttDepthTexture, lightScatterTexture, lightShaftTexture, shadowTexture, randomTexture})
        glDeleteTextures(1, &texture);
}

void Renderer::initGL(float anisotropy)
{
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
    const std::string driverAdvice = "This GL driver (" + glString(GL_RENDERER) + ", OpenGL " + glString(GL_VERSION) +
                                     ") lacks what the show needs, OpenGL 3.3 with transform feedback: update the "
                                     "graphics driver, or use Mesa's software driver (LIBGL_ALWAYS_SOFTWARE=1).";
    if (!GLEW_VERSION_3_3)
        QUENLO_THROW_ADVISED("This platform does not support OpenGL 3.3, nothing I can do, sorry :(", driverAdvice);
    LogInfo("OpenGL 3.3 is supported. Yay!");
    if (!GLEW_ARB_transform_feedback2)
        QUENLO_THROW_ADVISED("Transform feedback is not available on this platform", driverAdvice);
    LogInfo("Transform feedback available");
    limitAnisotropy(glString(GL_RENDERER), anisotropy);
    checkSizeLimits(glString(GL_RENDERER));
}

void Renderer::checkSizeLimits(const std::string& rendererName) const
{
    // Every render target is a texture; these sizes could only be checked once a context existed.
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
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
    for (int i = 0; i < RandomTextureSize; ++i)
        for (int component = 2; component >= 0; --component)
            texels[size_t(i * 3 + component)] = float(double(std::rand()) / double(RAND_MAX) * 2.0 - 1.0);
    randomTexture = NewTexture(TextureUnit::Random, GL_TEXTURE_1D);
    glTexImage1D(GL_TEXTURE_1D, 0, GL_RGB16F, RandomTextureSize, 0, GL_RGB, GL_FLOAT, texels.data());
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
    size_t i = 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            shadowSampleOffsets[i++] = glm::vec2(float(x) - 1.5f, float(y) - 1.5f) * texel;
}

glm::mat4 Renderer::shadowReach() const
{
    // The ground's filter reads texels up to 2.5 from the point; half a texel to spare.
    const float grown = 1.0f + 2.0f * 3.0f / float(shadowMapSize);
    return glm::scale(glm::mat4(1.0f), glm::vec3(1.0f / grown, 1.0f / grown, 1.0f)) * lightProjection * lightView;
}

TexelRect Renderer::shadowTexelsRead(const std::vector<BoundingBox>& receivers, const ViewVolume& seen) const
{
    constexpr int Columns = 8; // a side
    const ViewVolume reach(shadowReach(), false);
    const glm::mat4 toMap = lightProjection * lightView;
    glm::vec2 low(LargestFloat), high(-LargestFloat);
    const auto addColumn = [&](const BoundingBox& box) {
        if (!seen.mayContain(box) || !reach.mayContain(box))
            return;
        for (int i = 0; i < 8; ++i) {
            const glm::vec2 p(toMap * glm::vec4(box.corner(i), 1.0f));
            low = glm::min(low, p);
            high = glm::max(high, p);
        }
    };
    for (const BoundingBox& box : receivers) {
        if (box.empty() || !seen.mayContain(box) || !reach.mayContain(box))
            continue; // none of its columns could be kept
        const auto split = [&box](int k, int axis) {
            return k == Columns ? box.max[axis] : box.min[axis] + (box.max[axis] - box.min[axis]) * float(k) / Columns;
        };
        for (int i = 0; i < Columns; ++i)
            for (int j = 0; j < Columns; ++j)
                addColumn({{split(i, 0), box.min.y, split(j, 2)}, {split(i + 1, 0), box.max.y, split(j + 1, 2)}});
    }
    if (low.x > high.x)
        return {};
    // The filter reads texels up to 3 from a point's own; one more to spare for rounding.
    constexpr int FilterReach = 4;
    const float size = float(shadowMapSize);
    const auto first = [&](float ndc) { return std::max(0, int(std::floor((ndc * 0.5f + 0.5f) * size)) - FilterReach); };
    const auto end = [&](float ndc) {
        return std::min(shadowMapSize, int(std::ceil((ndc * 0.5f + 0.5f) * size)) + FilterReach);
    };
    const TexelRect rect{first(low.x), first(low.y), end(high.x) - first(low.x), end(high.y) - first(low.y)};
    return rect.empty() ? TexelRect{} : rect;
}

glm::mat4 Renderer::shadowProjectionOf(const TexelRect& rect) const
{
    // Stretches the rectangle's part of clip space over all of it.
    const float size = float(shadowMapSize);
    const glm::vec2 low(2.0f * float(rect.x) / size - 1.0f, 2.0f * float(rect.y) / size - 1.0f);
    const glm::vec2 high(2.0f * float(rect.x + rect.width) / size - 1.0f, 2.0f * float(rect.y + rect.height) / size - 1.0f);
    const glm::mat4 crop = glm::scale(glm::mat4(1.0f), glm::vec3(2.0f / (high - low), 1.0f)) *
                           glm::translate(glm::mat4(1.0f), glm::vec3(-(low + high) * 0.5f, 0.0f));
    return crop * lightProjection * lightView;
}

void Renderer::specifySceneTargets(int targetWidth, int targetHeight)
{
    glActiveTexture(GL_TEXTURE0 + TextureUnit::SceneColor);
    glBindTexture(GL_TEXTURE_2D, rttColorTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, targetWidth, targetHeight, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glActiveTexture(GL_TEXTURE0 + TextureUnit::SceneDepth);
    glBindTexture(GL_TEXTURE_2D, rttDepthTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, targetWidth, targetHeight, 0, GL_DEPTH_COMPONENT, GL_FLOAT,
                 nullptr);
    glActiveTexture(GL_TEXTURE0 + TextureUnit::LightScatter);
    glBindTexture(GL_TEXTURE_2D, lightScatterTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, targetWidth, targetHeight, 0, GL_RED, GL_FLOAT, nullptr);
    glActiveTexture(GL_TEXTURE0 + TextureUnit::LightShafts);
    glBindTexture(GL_TEXTURE_2D, lightShaftTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R16F, std::max(1, targetWidth / lightShaftDivisor),
                 std::max(1, targetHeight / lightShaftDivisor), 0, GL_RED, GL_FLOAT, nullptr);
}

void Renderer::initFramebuffers(int targetWidth, int targetHeight)
{
    rttColorTexture = NewTexture(TextureUnit::SceneColor, GL_TEXTURE_2D);
    rttDepthTexture = NewTexture(TextureUnit::SceneDepth, GL_TEXTURE_2D);
    lightScatterTexture = NewTexture(TextureUnit::LightScatter, GL_TEXTURE_2D);
    lightShaftTexture = NewTexture(TextureUnit::LightShafts, GL_TEXTURE_2D);
    specifySceneTargets(targetWidth, targetHeight);

    glActiveTexture(GL_TEXTURE0 + TextureUnit::LightShafts);
    SetWrap(GL_CLAMP_TO_EDGE);
    SetFiltering(GL_LINEAR, GL_LINEAR);
    glGenFramebuffers(1, &lightShaftFramebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, lightShaftFramebuffer);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, lightShaftTexture, 0);
    CheckFramebuffer("light shafts");

    glActiveTexture(GL_TEXTURE0 + TextureUnit::SceneColor);
    SetWrap(GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 2);
    SetFiltering(GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR);
    glGenerateMipmap(GL_TEXTURE_2D);

    glActiveTexture(GL_TEXTURE0 + TextureUnit::SceneDepth);
    SetWrap(GL_CLAMP_TO_EDGE);
    SetFiltering(GL_NEAREST, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_NONE);

    glActiveTexture(GL_TEXTURE0 + TextureUnit::LightScatter);
    SetWrap(GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 4);
    SetFiltering(GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR);
    const GLint swizzle[] = {GL_RED, GL_RED, GL_RED, GL_ONE};
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    glGenerateMipmap(GL_TEXTURE_2D);

    glGenFramebuffers(1, &rttFramebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, rttFramebuffer);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, rttColorTexture, 0);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, lightScatterTexture, 0);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, rttDepthTexture, 0);
    const GLenum drawBuffers[] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
    glDrawBuffers(2, drawBuffers);
    CheckFramebuffer("RTT");
    LogInfo(boost::format("RTT framebuffer of size %i x %i created") % targetWidth % targetHeight);

    shadowTexture = NewTexture(TextureUnit::ShadowMap, GL_TEXTURE_2D);
    LogInfo(boost::format("Creating %ix%i shadow map") % shadowMapSize % shadowMapSize);
    // Sixteen bits of depth resolve a few hundredths of a unit over the near part of the view that the
    // map covers, well within the casters' offset, and every filter tap reads half as much.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT16, shadowMapSize, shadowMapSize, 0, GL_DEPTH_COMPONENT,
                 GL_FLOAT, nullptr);
    SetWrap(GL_CLAMP_TO_BORDER);
    const GLfloat white[] = {1.0f, 1.0f, 1.0f, 1.0f};
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, white);
    SetFiltering(GL_LINEAR, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);

    glGenFramebuffers(1, &shadowFramebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, shadowFramebuffer);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadowTexture, 0);
    glDrawBuffer(GL_NONE);
    CheckFramebuffer("SM");
}

void Renderer::ResizeHandler(int newWidth, int newHeight, void* renderer)
{
    static_cast<Renderer*>(renderer)->resize(newWidth, newHeight);
}

void Renderer::resize(int newWidth, int newHeight)
{
    width = newWidth;
    height = newHeight;
    if (newWidth <= 0 || newHeight <= 0)
        return;
    updateProjections(float(newWidth), float(newHeight), fovY, nearZ, farZ);
    resizeFramebuffers(newWidth, newHeight);
}

void Renderer::updateProjections(float w, float h, float fieldOfViewY, float near, float far)
{
    const float aspect = w / h;
    projection = perspectiveProjection(aspect, fieldOfViewY, near, far);
    shadowRangeProjection = perspectiveProjection(aspect, fieldOfViewY, near, shadowFarScale * far);
}

void Renderer::resizeFramebuffers(int targetWidth, int targetHeight)
{
    specifySceneTargets(targetWidth, targetHeight);
    // Levels above 0 keep their old size until regenerated, which leaves the mip-mapped targets
    // incomplete (sampling black) until a pass regenerates them; bring every level to the new size.
    for (const auto& [unit, texture] : {std::pair{TextureUnit::SceneColor, rttColorTexture},
                                        std::pair{TextureUnit::LightScatter, lightScatterTexture}}) {
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        glBindTexture(GL_TEXTURE_2D, texture);
        glGenerateMipmap(GL_TEXTURE_2D);
    }
    LogInfo(boost::format("Updated RTT framebuffer to size %i x %i") % targetWidth % targetHeight);
}

void Renderer::UseShader(const std::shared_ptr<Shader>& program)
{
    currentShader = program;
    program->Use();
    if (program->uni_DetailRanges != -1) {
        // Without ranges nothing morphs: every level ends beyond any distance.
        const glm::vec4 ranges = detailRanges ? *detailRanges : glm::vec4(LargestFloat);
        glUniform4fv(program->uni_DetailRanges, 1, &ranges[0]);
    }
    if (program->uni_ParallelLightDirection != -1)
        UploadVector(program->uni_ParallelLightDirection, lightDirectionView);
    if (light) {
        if (program->uni_ParallelLightDiffuse != -1)
            UploadVector(program->uni_ParallelLightDiffuse, light->diffuse);
        if (program->uni_ParallelLightAmbient != -1)
            UploadVector(program->uni_ParallelLightAmbient, light->ambient);
        if (program->uni_ParallelLightSpecular != -1)
            UploadVector(program->uni_ParallelLightSpecular, light->specular);
    }
    if (program->uni_ShadowSampleOffsets != -1)
        glUniform2fv(program->uni_ShadowSampleOffsets, GLsizei(shadowSampleOffsets.size()),
                     glm::value_ptr(shadowSampleOffsets[0]));
}

void Renderer::setCamera(const std::shared_ptr<Camera>& newCamera)
{
    camera = newCamera;
    view = camera->viewMatrix;
}

void Renderer::setLight(const std::shared_ptr<ParallelLightSource>& newLight)
{
    light = newLight;
    const glm::mat4 t = camera->getTransform();
    const glm::vec3 d = light->direction;
    lightDirectionView = glm::vec3(glm::dot(glm::vec3(t[0]), d), glm::dot(glm::vec3(t[1]), d),
                                   glm::dot(glm::vec3(t[2]), d));
    lightMatrix = Bias * lightProjection * lightView;
}

void Renderer::fitShadowProjection(const std::shared_ptr<ParallelLightSource>& sun,
                                   const std::array<glm::vec3, 8>& corners, bool snapToTexels)
{
    const glm::vec3 center = CornerCentre(corners);
    const glm::vec3 d = sun->direction;
    const glm::vec3 eye = center - d * farZ;

    // Looking straight up or down leaves no side vector with a vertical up; any horizontal up
    // serves there, and keeps the shadow map finite.
    const glm::vec3 forward = glm::normalize(center - eye);
    const glm::vec3 up = std::fabs(forward.y) > 0.9999f ? AxisZ : AxisY;
    const glm::vec3 side = glm::normalize(glm::cross(forward, up));
    const glm::vec3 trueUp = glm::cross(side, forward);
    lightView = glm::mat4(1.0f);
    for (int c = 0; c < 3; ++c) {
        lightView[c][0] = side[c];
        lightView[c][1] = trueUp[c];
        lightView[c][2] = -forward[c];
    }
    lightView[3] = glm::vec4(-glm::dot(side, eye), -glm::dot(trueUp, eye), glm::dot(forward, eye), 1.0f);

    view = lightView;
    camera->viewMatrix = lightView;
    camera->transform = inverse(lightView);

    glm::vec3 low(LargestFloat), high(-LargestFloat);
    for (const glm::vec3& corner : corners) {
        const glm::vec3 p = glm::vec3(lightView * glm::vec4(corner, 1.0f));
        low = glm::min(low, p);
        high = glm::max(high, p);
    }
    lightProjection = glm::mat4(1.0f);
    lightProjection[0][0] = 2.0f / (high.x - low.x);
    lightProjection[1][1] = 2.0f / (high.y - low.y);
    lightProjection[2][2] = -2.0f / (high.z - low.z);
    lightProjection[3] = glm::vec4(-(high.x + low.x) / (high.x - low.x), -(high.y + low.y) / (high.y - low.y),
                                   (high.z + low.z) / (high.z - low.z), 1.0f);

    if (snapToTexels) {
        // Keep world positions on the same texel grid so shadow edges do not crawl as the view moves.
        const glm::mat4 m = lightProjection * lightView;
        const float h = float(shadowMapSize) / 2.0f;
        const auto offset = [h](float value) {
            const float p = value * h;
            return (std::floor(p + 0.5f) - p) / h;
        };
        lightProjection = translate(glm::mat4(1.0f), glm::vec3(offset(m[3][0]), offset(m[3][1]), 0.0f)) *
                          lightProjection;
    }
}

void Renderer::uploadModelMatrices(const glm::mat4& model, const glm::mat4& viewMatrix,
                                   const glm::mat4& projectionMatrix)
{
    const Shader& program = *currentShader;
    UploadMatrix(program.uni_ModelMatrix, model);
    const glm::mat4 modelView = viewMatrix * model;
    UploadMatrix(program.uni_ModelViewMatrix, modelView);
    if (program.uni_NormalMatrix != -1)
        glUniformMatrix3fv(program.uni_NormalMatrix, 1, GL_FALSE, glm::value_ptr(normalMatrix(modelView)));
    UploadMatrix(program.uni_ModelViewProjMatrix, projectionMatrix * modelView);
    if (program.uni_ModelLightMatrix != -1)
        UploadMatrix(program.uni_ModelLightMatrix, lightMatrix * model);
    glUniform1i(program.uni_ShadowMap, TextureUnit::ShadowMap);
}

void Renderer::uploadSkyMatrices()
{
    glm::mat4 rotationOnly = camera->viewMatrix;
    rotationOnly[3] = glm::vec4(0.0f, 0.0f, 0.0f, rotationOnly[3][3]);
    uploadModelMatrices(glm::mat4(1.0f), rotationOnly, *currentProjection);
}

void Renderer::uploadViewProjection()
{
    viewProjection = *currentProjection * view;
    UploadMatrix(currentShader->uni_ViewProjectionMatrix, viewProjection);
    UploadMatrix(currentShader->uni_InverseViewProjectionMatrix, inverse(viewProjection));
}

void Renderer::uploadCameraVectors()
{
    UploadVector(currentShader->uni_CameraPos, position(camera->getTransform()));
    UploadVector(currentShader->uni_CameraViewDir, -glm::vec3(camera->transform[2]));
}

void Renderer::uploadCameraMatrices()
{
    UploadMatrix(currentShader->uni_ProjectionMatrix, *currentProjection);
    UploadMatrix(currentShader->uni_ViewMatrix, view);
    UploadMatrix(currentShader->uni_CameraMatrix, scaleColumns(camera->transform, camera->scale));
}

void Renderer::prepareSharpSceneTexture()
{
    glActiveTexture(GL_TEXTURE0 + TextureUnit::SceneColor);
    glBindTexture(GL_TEXTURE_2D, rttColorTexture);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_LOD_BIAS, 0.0f);
}

void Renderer::prepareSceneTextures()
{
    prepareSharpSceneTexture();
    glActiveTexture(GL_TEXTURE0 + TextureUnit::LightScatter);
    glBindTexture(GL_TEXTURE_2D, lightScatterTexture);
    glGenerateMipmap(GL_TEXTURE_2D);
    // The light-scattering pass samples a strongly blurred occlusion image.
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_LOD_BIAS, 4.0f);
}

void Renderer::prepareBlurredSceneTexture()
{
    glActiveTexture(GL_TEXTURE0 + TextureUnit::SceneColor);
    glBindTexture(GL_TEXTURE_2D, rttColorTexture);
    glGenerateMipmap(GL_TEXTURE_2D);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_LOD_BIAS, 1.0f);
}

void Renderer::drawLightShafts(const std::shared_ptr<Shader>& program, const glm::vec2& sunOnScreen)
{
    glBindFramebuffer(GL_FRAMEBUFFER, lightShaftFramebuffer);
    glViewport(0, 0, std::max(1, width / lightShaftDivisor), std::max(1, height / lightShaftDivisor));
    // As "pp_lightshafts.fs" fades the shafts: to nothing 0.6 of the screen beyond its edge (with a
    // margin for rounding), where its fifty taps towards the sun would only add up zeros.
    const glm::vec2 outside = glm::max(glm::abs(sunOnScreen - 0.5f) - 0.5f, 0.0f);
    if (glm::length(outside) >= 0.601f) {
        const GLfloat none[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        glClearBufferfv(GL_COLOR, 0, none);
        prepareSharpSceneTexture();
    } else {
        UseShader(program);
        prepareSceneTextures();
        glUniform2fv(program->uni_LightPosScreenSpace, 1, &sunOnScreen[0]);
        drawScreenQuad();
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, width, height);
}

void Renderer::drawScreenQuad()
{
    screenQuad->bind(*currentShader);
    glUniform1i(currentShader->uni_RTT_Texture, TextureUnit::SceneColor);
    glUniform1i(currentShader->uni_RTT_DepthTexture, TextureUnit::SceneDepth);
    glUniform1i(currentShader->uni_LightScatterTexture, TextureUnit::LightScatter);
    glUniform1i(currentShader->uni_LightShaftTexture, TextureUnit::LightShafts);
    DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void Renderer::initLineBuffer(const std::shared_ptr<Shader>& program)
{
    glBindVertexArray(lineVertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, lineBuffer);
    glBufferData(GL_ARRAY_BUFFER, LineCapacity * 2 * sizeof(StructCol3DVertex), nullptr, GL_STREAM_DRAW);
    PointAttribute(*program, "in_Vertex", 3, sizeof(StructCol3DVertex), 0);
    PointAttribute(*program, "in_Color", 3, sizeof(StructCol3DVertex), sizeof(glm::vec3));
    glBindVertexArray(0);
}

void Renderer::addLine(const glm::vec3& from, const glm::vec3& fromColor, const glm::vec3& to,
                       const glm::vec3& toColor)
{
    if (lineCount == LineCapacity) {
        LogWarning("Linebuffer limit reached, flushing during draw...");
        flushLines();
    }
    const StructCol3DVertex line[2] = {{from, fromColor}, {to, toColor}};
    glBindVertexArray(lineVertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, lineBuffer);
    glBufferSubData(GL_ARRAY_BUFFER, GLintptr(lineCount) * GLintptr(sizeof(line)), sizeof(line), line);
    ++lineCount;
    glBindVertexArray(0);
}

void Renderer::flushLines()
{
    if (lineCount == 0)
        return;
    if (verboseFlush)
        std::cout << "flushing " << lineCount << " lines" << std::endl;
    glBindVertexArray(lineVertexArray);
    UploadMatrix(currentShader->uni_ModelViewProjMatrix, *currentProjection * camera->viewMatrix);
    DrawArrays(GL_LINES, 0, 2 * lineCount);
    lineCount = 0;
}

std::shared_ptr<RenderableString> Renderer::createString(const std::string& text, const std::shared_ptr<Font>& font)
{
    auto string = std::make_shared<RenderableString>(font, text, 2.0f / float(width), 2.0f / float(height), textShader);
    CacheString(string);
    return string;
}

void Renderer::drawString(const glm::vec4& color, const std::shared_ptr<RenderableString>& string,
                          const glm::vec2& position, const glm::ivec2& pixelOffset)
{
    if (string->vertexCount == 0)
        return;
    const Shader& program = *currentShader;
    glBindVertexArray(string->vertexArray);
    glm::mat3 placement(1.0f);
    placement[2] = glm::vec3(TextOrigin(position, pixelOffset, width, height), 1.0f);
    glUniformMatrix3fv(program.uni_TextMatrix, 1, GL_FALSE, glm::value_ptr(placement));
    glUniform4fv(program.uni_TextColor, 1, glm::value_ptr(color));
    glActiveTexture(GL_TEXTURE0 + TextureUnit::TextAtlas);
    glBindTexture(GL_TEXTURE_2D, string->font->data->atlasTexture);
    glUniform1i(program.uni_TextAtlas, TextureUnit::TextAtlas);
    DrawArrays(GL_TRIANGLES, 0, string->vertexCount);
}

void Renderer::drawLogConsole()
{
    LogRing* ring = GetLogRing();
    if (consoleMode == 0 || !ring || !consoleFont)
        return;
    const auto lines =
        ConsoleLayout(*ring, LogNewestIndex(), LogCount(), consoleMode, Window::Time(), consoleFont->data->pixelSize);
    for (const ConsoleLine& line : lines) {
        // A line's mesh is built once and kept with its entry until the slot is reused.
        LogEntry& entry = (*ring)[size_t(line.slot)];
        if (!entry.cachedString)
            entry.cachedString = createString(entry.message, consoleFont);
        drawString(line.color, entry.cachedString, glm::vec2(-1.0f, 1.0f), line.pixelOffset);
    }
}
