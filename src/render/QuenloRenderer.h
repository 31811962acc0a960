#pragma once
// The owner of frame-wide OpenGL state: the raster state (applied against a record of what is set),
// render targets made from a description and kept on fixed texture units, the frame's projections,
// the sun's light and shadow-map fitting, the per-program uploads of a draw context, the random
// vectors, the screen quad, the axes gizmo and the debug line buffer. What a pass draws with is a
// value the caller gives (see render/RenderState.h); the renderer keeps none of it.
#include "core/ViewVolume.h"
#include "render/HeldShadows.h"
#include "render/RenderState.h"
#include "scene/Camera.h"
#include "scene/Light.h"
#include "gpu/Mesh.h"
#include "gpu/QuenloShader.h"

#include <GL/glew.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Font;
class RenderableString;
class Window;

// The name of a framebuffer completeness status, for messages.
const char* FramebufferStatusName(GLenum status);

// One texture of a render target, kept bound on its texture unit.
struct TargetTexture {
    GLenum attachment = GL_COLOR_ATTACHMENT0; // or GL_DEPTH_ATTACHMENT
    int unit = 0;
    GLenum internalFormat = GL_RGBA8;
    GLenum format = GL_RGBA;
    GLenum type = GL_UNSIGNED_BYTE;
    GLenum wrap = GL_CLAMP_TO_EDGE;
    GLenum minFilter = GL_LINEAR;
    GLenum magFilter = GL_LINEAR;
    int maxLevel = -1;           // the last mip level, regenerated on every resize; -1: no mip levels made
    bool greyAsColour = false;   // reads as (r, r, r, 1)
    bool compareDepth = false;   // a shadow map: read by comparison (less or equal), white beyond its border
    bool compareNone = false;    // a depth texture read as its values
};

// A framebuffer of textures: its size is the window's scaled by `scale` and divided by `divisor`
// per axis, or `fixedSize` a side when that is set. With `samples` above 1 it is drawn into multisampled buffers of the same
// formats and resolved into the textures (`RenderTarget::resolve`) before they are read.
struct TargetDescription {
    std::string name; // in messages
    std::vector<TargetTexture> textures;
    int divisor = 1;
    int fixedSize = 0;
    // What the log says once it is made; empty: "NAME framebuffer of size W x H created".
    std::string createdLine;
    int samples = 1;
    float scale = 1.0f;
};

// A shadow map of `size` × `size` texels on its texture unit: 16-bit depths (they resolve a few
// hundredths of a unit over the near part of a view, and every filter tap reads half as much),
// read by comparison, white (lit) beyond its border; `purpose` follows the log line's "shadow map".
TargetDescription ShadowMapTarget(int size, int unit = TextureUnit::ShadowMap, const std::string& purpose = "");

class RenderTarget {
public:
    // Makes the textures and the framebuffer, which it leaves bound for drawing.
    RenderTarget(const TargetDescription& description, int windowWidth, int windowHeight);
    ~RenderTarget();
    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;

    // Follows the window's size (a target of a fixed size stays as it is).
    void resize(int windowWidth, int windowHeight);
    // The whole target to draw into (its multisampled buffers when it has them), cleared as asked.
    PassTarget whole(GLbitfield clear = 0) const { return {drawFramebuffer(), {0, 0, width, height}, clear}; }
    GLuint drawFramebuffer() const { return multisampleFramebuffer ? multisampleFramebuffer : framebuffer; }
    // Averages the samples of every attachment into its texture (depths: the first sample); nothing
    // for a target without samples. Leaves the texture framebuffer bound for drawing.
    void resolve();
    // Binds its textures on their units again (another target on the same units may have taken them).
    void bindTextures() const;

    TargetDescription description;
    GLuint framebuffer = 0; // of the textures
    std::vector<GLuint> textures; // in the description's order
    int width = 0;
    int height = 0;

private:
    void specify();
    void attach(GLuint target, bool multisampled);

    GLuint multisampleFramebuffer = 0;
    std::vector<GLuint> renderbuffers; // in the description's order, when multisampled
};

// What the renderer is set up with: the projection's vertical field of view (degrees) and clip
// planes, the shadow map's size (texels a side) and the share of the view depth it covers, and the
// anisotropic filtering (-1: the driver's largest, off on a software rasterizer).
struct RendererSettings {
    float fovY = 45.0f;
    float nearZ = 1.0f;
    float farZ = 10000.0f;
    int shadowMapSize = 4096;
    float shadowFarScale = 0.125f;
    float anisotropy = -1.0f;
};

class Renderer {
public:
    static constexpr int LineCapacity = 512;
    static constexpr int RandomTextureSize = 1024;

    // Brings up the GL entry points, checks for OpenGL 3.3 with transform feedback, and sets
    // blending's function (by the source's alpha) and black clears. Throws when that is impossible.
    explicit Renderer(Window& window, const RendererSettings& settings = {});
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // The window's size listener: a 0 × 0 size (minimised) is stored and otherwise ignored.
    void resize(int newWidth, int newHeight);
    void updateProjections(float w, float h, float fieldOfViewY, float near, float far);

    // A render target the renderer keeps at the window's size; it lives as long as the renderer.
    RenderTarget& makeTarget(const TargetDescription& description);

    // Binds the target's framebuffer and viewport and clears what it asks for (with no scissor and
    // depth writes on, as a clear needs them).
    void begin(const PassTarget& target);
    // Copies the depths of `rect` in one target to `at` in another, as they are (no scissor); the
    // framebuffers stay unbound.
    void copyDepths(const RenderTarget& from, const TexelRect& rect, const RenderTarget& to, const glm::ivec2& at);
    // Brings the driver's raster state to `state`, issuing only the calls for what differs.
    void apply(const RasterState& state);
    // The raster state as last applied: what a pass inherits from the one before.
    const RasterState& raster() const { return applied; }
    // The colour clears fill with (opaque black to begin with), set only when it changes.
    void setClearColour(const glm::vec4& colour);

    // A context for drawing from `camera` with `projection`: its view is the camera's.
    DrawContext contextOf(const std::shared_ptr<Camera>& camera, const glm::mat4& projection) const;
    // The context the shadow map fitted last is drawn with: the light view and projection, from the
    // sun's camera.
    DrawContext shadowContext(const std::shared_ptr<Camera>& sunCamera) const;
    // Makes the context's program current and gives it what every program may use: the detail
    // ranges, the light, the shadow map's sample offsets.
    void UseShader(const DrawContext& context);
    // The light, its direction as seen from `eye` and the light matrix of the shadow map fitted last.
    void setLight(const std::shared_ptr<ParallelLightSource>& newLight, const Camera& eye);
    // A light at a point for the programs that read one (uni_PointLight…), its position also as
    // seen from `eye`; none (nullptr): those uniforms are left as they are.
    void setPointLight(const PointLightSource* newLight, const Camera& eye);
    // Fits the shadow map's view and projection around the corners, from the sun: the light view and
    // projection the shadow pass draws with and the later passes read the map by. The sun's camera
    // is placed at the light view.
    // The map has `mapTexels` a side (0: shadowMapSize), which the texel snapping and the texels read
    // follow until the next fit.
    void fitShadowProjection(const std::shared_ptr<ParallelLightSource>& sun, const std::array<glm::vec3, 8>& corners,
                             bool snapToTexels, int mapTexels = 0);
    // Draws the shadow map and reads it by the window instead of the fit (a held map, see
    // render/HeldShadows.h).
    void useShadowWindow(const std::shared_ptr<ParallelLightSource>& sun, const ShadowWindow& window);

    void uploadModelMatrices(const DrawContext& context, const glm::mat4& model);
    void uploadSkyMatrices(const DrawContext& context);
    void uploadViewProjection(const DrawContext& context);
    void uploadCameraVectors(const DrawContext& context);
    void uploadCameraMatrices(const DrawContext& context);
    // The screen-filling quad with the context's program.
    void drawScreenQuad(const DrawContext& context);

    // Debug lines in world space, drawn in batches of up to 512 with the context's program (the one
    // `initLineBuffer` was given); a full buffer is drawn with the context of the line that fills it.
    void initLineBuffer(const std::shared_ptr<Shader>& program);
    void addLine(const DrawContext& context, const glm::vec3& from, const glm::vec3& fromColor, const glm::vec3& to,
                 const glm::vec3& toColor);
    void flushLines(const DrawContext& context);

    // Text at one screen pixel per font pixel for `textShader`, followed by the string cache.
    std::shared_ptr<RenderableString> createString(const std::string& text, const std::shared_ptr<Font>& font);

    GLuint lineVertexArray = 0;
    GLuint lineBuffer = 0;
    int lineCount = 0;
    GLuint randomTexture = 0;
    int width = 0;
    int height = 0;
    int shadowMapSize = 0;
    // Texels a side of the map fitted last.
    int fittedTexels = 0;
    bool softwareRasterizer = false; // llvmpipe or softpipe: every texel read costs
    float nearZ = 0.0f;
    float farZ = 0.0f;
    float fovY = 0.0f;
    float shadowFarScale = 0.0f; // of farZ, where the shadow map's range ends
    glm::mat4 projection{1.0f};
    glm::mat4 shadowRangeProjection{1.0f};
    glm::mat4 lightProjection{1.0f};
    glm::mat4 lightView{1.0f};
    // World to clip space of the map fitted last: where the view's shadows can fall, whichever map
    // is drawn.
    glm::mat4 fittedMatrix{1.0f};
    // That reach, grown by the filter's, in the texture coordinates of the map read (lowest xy,
    // highest zw), as the light set last found it.
    glm::vec4 shadowReachCoordinates{0.0f};
    std::array<glm::vec2, 16> shadowSampleOffsets{};
    // World to clip space of every point whose shadow-map taps can land on the map fitted last: its
    // box grown on its four sides by the filter's reach. Points outside are lit throughout.
    glm::mat4 shadowReach() const;
    // The shadow-map texels the ground's filter can read for the parts of `receivers` (boxes of
    // ground) that `seen` may show and the map reaches: the casters need to be drawn into no others.
    // Each box is judged in columns, so one that the view only grazes adds only the columns it meets.
    TexelRect shadowTexelsRead(const std::vector<BoundingBox>& receivers, const ViewVolume& seen) const;
    // World to clip space of the shadow map's texels in `rect` alone, reaching `towardsLight` world
    // units beyond the map's nearest depth, for culling what cannot cast into them.
    glm::mat4 shadowProjectionOf(const TexelRect& rect, float towardsLight = 0.0f) const;
    std::shared_ptr<ParallelLightSource> light;
    glm::vec3 lightDirectionView{0.0f};
    std::optional<PointLightSource> pointLight;
    glm::vec3 pointLightView{0.0f};
    glm::mat4 lightMatrix{1.0f};
    std::shared_ptr<Shader> textShader;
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
    void placeSunCamera(ParallelLightSource& sun) const;

    RasterState applied;
    glm::vec4 clearColour{0.0f, 0.0f, 0.0f, 1.0f};
    std::vector<std::unique_ptr<RenderTarget>> targets;
};
