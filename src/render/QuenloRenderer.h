#pragma once
// The owner of frame-wide OpenGL state: render targets on fixed texture units, the frame's
// projections and camera/light matrices, the current program with its per-program uploads, the
// shadow-map fitting, the screen quad, the axes gizmo and the debug line buffer.
#include "core/ViewVolume.h"
#include "scene/Camera.h"
#include "scene/Light.h"
#include "gpu/Mesh.h"
#include "gpu/QuenloShader.h"

#include <GL/glew.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

class Font;
class RenderableString;
class Window;

// A rectangle of whole texels, from its lower left corner; empty when a side is 0.
struct TexelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool empty() const { return width <= 0 || height <= 0; }
};

// The name of a framebuffer completeness status, for messages.
const char* FramebufferStatusName(GLenum status);

// What the renderer is set up with: the projection's vertical field of view (degrees) and clip
// planes, the shadow map's size (texels a side) and the share of the view depth it covers, the
// anisotropic filtering (-1: the driver's largest, off on a software rasterizer) and how many times
// coarser than the window the light shafts are traced.
struct RendererSettings {
    float fovY = 45.0f;
    float nearZ = 1.0f;
    float farZ = 10000.0f;
    int shadowMapSize = 4096;
    float shadowFarScale = 0.125f;
    float anisotropy = -1.0f;
    int lightShaftDivisor = 4;
};

class Renderer {
public:
    static constexpr int LineCapacity = 512;
    static constexpr int RandomTextureSize = 1024;

    // Brings up the GL entry points, checks for OpenGL 3.3 with transform feedback and creates the
    // render targets. Throws when that is impossible.
    explicit Renderer(Window& window, const RendererSettings& settings = {});
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    void initFramebuffers(int targetWidth, int targetHeight);
    // The window's size listener: a 0 × 0 size (minimised) is stored and otherwise ignored.
    void resize(int newWidth, int newHeight);
    void updateProjections(float w, float h, float fieldOfViewY, float near, float far);
    void resizeFramebuffers(int targetWidth, int targetHeight);

    void UseShader(const std::shared_ptr<Shader>& program);
    void setCamera(const std::shared_ptr<Camera>& newCamera);
    void setLight(const std::shared_ptr<ParallelLightSource>& newLight);
    void fitShadowProjection(const std::shared_ptr<ParallelLightSource>& sun, const std::array<glm::vec3, 8>& corners,
                             bool snapToTexels);

    void uploadModelMatrices(const glm::mat4& model, const glm::mat4& viewMatrix, const glm::mat4& projectionMatrix);
    void uploadSkyMatrices();
    void uploadViewProjection();
    void uploadCameraVectors();
    void uploadCameraMatrices();
    // The scene colour at its own sharpness (the underwater pass blurs it), for the passes after.
    void prepareSharpSceneTexture();
    // That, and the occlusion image's levels for the light shafts.
    void prepareSceneTextures();
    void prepareBlurredSceneTexture();
    void drawScreenQuad();
    // Traces the sun's shafts with `program` into their own target, 1/lightShaftDivisor of the
    // window per axis (they are blurred throughout, so a coarse trace stretched over the window
    // looks the same), then binds the window's framebuffer again at its full size. With the sun so
    // far off the screen that the program fades them out entirely, the target is only cleared.
    void drawLightShafts(const std::shared_ptr<Shader>& program, const glm::vec2& sunOnScreen);

    // Debug lines in world space, drawn in batches of up to 512 with the current program.
    void initLineBuffer(const std::shared_ptr<Shader>& program);
    void addLine(const glm::vec3& from, const glm::vec3& fromColor, const glm::vec3& to, const glm::vec3& toColor);
    void flushLines();

    // Text at one screen pixel per font pixel for `textShader`, followed by the string cache.
    std::shared_ptr<RenderableString> createString(const std::string& text, const std::shared_ptr<Font>& font);
    // Draws with the current program, which must be "textshader"; blending is the caller's.
    // `position` is in normalised device coordinates, `pixelOffset` in whole pixels from it.
    void drawString(const glm::vec4& color, const std::shared_ptr<RenderableString>& string,
                    const glm::vec2& position, const glm::ivec2& pixelOffset);
    // The log ring's latest lines in the top-left corner, as `consoleMode` says.
    void drawLogConsole();

    GLuint lineVertexArray = 0;
    GLuint lineBuffer = 0;
    int lineCount = 0;
    GLuint randomTexture = 0;
    GLuint rttColorTexture = 0;
    GLuint rttDepthTexture = 0;
    GLuint rttFramebuffer = 0;
    GLuint lightScatterTexture = 0;
    GLuint lightShaftTexture = 0;
    GLuint lightShaftFramebuffer = 0;
    int lightShaftDivisor = 0; // 1: traced at the window's size
    GLuint shadowTexture = 0;
    GLuint shadowFramebuffer = 0;
    uint8_t consoleMode = 1; // 0 off, 1 recent lines fading, 2 always shown
    int width = 0;
    int height = 0;
    int shadowMapSize = 0;
    bool softwareRasterizer = false; // llvmpipe or softpipe: every texel read costs
    float nearZ = 0.0f;
    float farZ = 0.0f;
    float fovY = 0.0f;
    float shadowFarScale = 0.0f; // of farZ, where the shadow map's range ends
    const glm::mat4* currentProjection = nullptr;
    glm::mat4 projection{1.0f};
    glm::mat4 shadowRangeProjection{1.0f};
    glm::mat4 lightProjection{1.0f};
    std::array<glm::vec2, 16> shadowSampleOffsets{};
    // World to clip space of every point whose shadow-map taps can land on the map: the map's box
    // grown on its four sides by the filter's reach. Points outside are lit throughout.
    glm::mat4 shadowReach() const;
    // The shadow-map texels the ground's filter can read for the parts of `receivers` (boxes of
    // ground) that `seen` may show and the map reaches: the casters need to be drawn into no others.
    // Each box is judged in columns, so one that the view only grazes adds only the columns it meets.
    TexelRect shadowTexelsRead(const std::vector<BoundingBox>& receivers, const ViewVolume& seen) const;
    // World to clip space of the shadow map's texels in `rect` alone, for culling what cannot cast
    // into them.
    glm::mat4 shadowProjectionOf(const TexelRect& rect) const;
    std::shared_ptr<Camera> camera;
    glm::mat4 view{1.0f};
    glm::mat4 viewProjection{1.0f};
    std::shared_ptr<ParallelLightSource> light;
    glm::vec3 lightDirectionView{0.0f};
    glm::mat4 lightMatrix{1.0f};
    glm::mat4 lightView{1.0f};
    // Where the pass being drawn can show anything; drawables leave out what lies wholly outside.
    // None: everything is drawn.
    const ViewVolume* cullVolume = nullptr;
    // Of chunked meshes drawn with a cull volume, only the chunks on this side of a second volume.
    VolumeSide chunkSide;
    // And of those, only this part of each chunk's run.
    RunPart chunkPart = RunPart::Whole;
    // Where the ground's detail levels end (distance from the eye; see DetailRanges); none: full
    // detail everywhere. Programs that have "uni_DetailRanges" receive them when made current.
    const glm::vec4* detailRanges = nullptr;
    std::shared_ptr<Shader> currentShader;
    std::shared_ptr<Shader> textShader;
    std::shared_ptr<Font> consoleFont;
    std::shared_ptr<ColoredMesh> axesMesh;
    std::shared_ptr<TwoDSimpleMesh> screenQuad;
    bool verboseFlush = false;

private:
    static void ResizeHandler(int newWidth, int newHeight, void* renderer);
    void initGL(float anisotropy);
    void limitAnisotropy(const std::string& rendererName, float anisotropy);
    void checkSizeLimits(const std::string& rendererName) const;
    void createRandomTexture();
    void computeShadowSampleOffsets();
    void specifySceneTargets(int targetWidth, int targetHeight);
};
