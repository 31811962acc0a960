#pragma once
// GPU programs built from the GLSL files "<resourceFolder>/shaders/<name>.vs|.gs|.fs". Every
// program gets a registry id for the life of the process (ids are never reused), caches the
// locations of the shared uniform vocabulary, and can be reloaded from disk in place.
#include <GL/glew.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

constexpr int QUENLO_MAX_SHADERS = 64;

// The texture unit of every sampler of the vocabulary. The render targets (5, 6, 7, 9, 10, 12, 14)
// and the random vectors (11) stay bound to theirs; nothing else binds textures there.
namespace TextureUnit {
constexpr int Diffuse = 0;
constexpr int Normal = 1;
constexpr int Specular = 2;
constexpr int Diffuse2 = 3;
constexpr int Specular2 = 4;
constexpr int LightScatter = 5;
constexpr int ShadowMap = 6;
constexpr int SceneColor = 7;
constexpr int TextAtlas = 8;
constexpr int Glow = 9;
constexpr int GlowBlur = 10;
constexpr int Random = 11;
constexpr int LightShafts = 12;
constexpr int SceneDepth = 14;
} // namespace TextureUnit

// The uniforms every program may use, in cache order; drawing code skips a location of −1.
#define QUENLO_UNIFORMS(X)                                                                                   \
    X(uni_ModelViewProjMatrix) X(uni_ModelViewMatrix) X(uni_ModelMatrix) X(uni_NormalMatrix)                 \
    X(uni_ViewMatrix) X(uni_ProjectionMatrix) X(uni_ViewProjectionMatrix) X(uni_InverseViewProjectionMatrix) \
    X(uni_ModelLightMatrix) X(uni_DiffuseMap) X(uni_DiffuseMap2) X(uni_SpecularMap) X(uni_SpecularMap2)      \
    X(uni_NormalMap) X(uni_CubeMap) X(uni_RTT_Texture) X(uni_RTT_DepthTexture) X(uni_LightScatterTexture)    \
    X(uni_ShadowMap) X(uni_ShadowReach) X(uni_RandomTexture) X(uni_ShadowSampleOffsets) X(uni_TextMatrix)    \
    X(uni_TextAtlas)                                                                                          \
    X(uni_TextColor) X(uni_ParallelLightDirection) X(uni_ParallelLightAmbient) X(uni_ParallelLightDiffuse)   \
    X(uni_ParallelLightSpecular) X(uni_WaterHeight) X(uni_Time) X(uni_TimeDelta) X(uni_CameraPos)            \
    X(uni_CameraViewDir) X(uni_CameraMatrix) X(uni_LightPosScreenSpace) X(uni_IntroBlend)                    \
    X(uni_IntroFadeIn) X(uni_IntroFadeOut) X(uni_IntroWavyness) X(uni_Screensize) X(uni_LightShaftTexture)   \
    X(uni_DetailRanges) X(uni_PointLightPosition) X(uni_PointLightViewPosition) X(uni_PointLightColor)       \
    X(uni_PointLightRadius) X(uni_GlowTexture) X(uni_EyeUnderwater)

// A stage's source as the driver is given it, with the files it was put together from.
struct ShaderSource {
    static constexpr size_t NotIncluded = size_t(-1);
    struct Origin {
        std::string file;                 // the file's name in the shaders folder
        size_t includedFrom = NotIncluded; // the source that includes it
        int includedAt = 0;                // at this line
    };
    std::string text;
    std::vector<Origin> origins; // by the driver's source number; 0 is the stage's own file
};

// The stage file `file` with its includes expanded and `defines` defined, or nothing when the file
// does not exist. Throws, naming the file, for an include that is missing, reaches outside the
// folder or nests too deep, for a file that is no regular file or more than 1 MB, and for a source
// of more than 4 MB with its includes.
std::optional<ShaderSource> ReadShaderSource(const std::filesystem::path& file, const std::vector<std::string>& defines);

class Shader {
public:
    // Loads the program and records it in the registry. The handle comes back even when loading
    // stopped early without an exception (missing vertex file); such a program is not `loaded`.
    // `defines` makes a variant of the program: each name is defined in every stage, right after
    // its `#version` line.
    static std::shared_ptr<Shader> LoadFromFile(const std::string& name, bool transformFeedback,
                                                std::vector<std::string> defines = {});
    // Reloads every live program from disk, keeping ids and GL names; a compile or link failure
    // stops the reload at that program.
    static void ReloadAll();
    // Reloads from disk the live programs built from any of `files` (names in the shaders folder)
    // and those whose last reload failed; every program when `files` is empty. One whose files no
    // longer build keeps drawing as it did. Returns ReloadProblems().
    static std::string ReloadKeepingGood(const std::set<std::string>& files = {});
    // Why each program whose last reload failed did not build (its file and line), or "".
    static std::string ReloadProblems();
    // The program with registry id `id`, if it is still alive.
    static std::shared_ptr<Shader> Registered(int id);

    Shader(const std::string& name, bool transformFeedback, std::vector<std::string> defines = {});
    ~Shader();
    Shader(const Shader&) = delete;
    Shader& operator=(const Shader&) = delete;

    void load();
    // Loads the program from disk into new GL objects and takes them when they build (the program
    // object keeps its name); otherwise keeps the last good build and returns why, naming the file
    // and line.
    std::string reloadKeepingGood();
    // Makes the program current; throws unless it is loaded.
    void Use() const;
    // Throws, saying which files to look at, unless the program is loaded.
    void checkLoaded() const;

    // Throws when the stage does not compile, its driver's messages naming the file and line.
    static void compile(GLuint& shaderObject, const ShaderSource& source, GLenum type);
    void link(GLuint& programObject) const;
    static std::string getShaderLog(GLuint shaderObject);
    static std::string getProgramLog(GLuint programObject);
    void queryUniformLocations();

    uint8_t id = 255;
    std::string name;
    bool loaded = false;
    std::string loadProblem; // why the last load stopped early without an exception, for messages
    std::string reloadProblem; // why the last reloadKeepingGood kept the older build, or ""
    // The files of the shaders folder the last load read or looked for (its stages and includes).
    std::set<std::string> sourceFiles;
    bool transformFeedback = false;
    std::vector<std::string> defines;
    GLuint vertexShader = 0;
    GLuint geometryShader = 0;
    GLuint fragmentShader = 0;
    GLuint program = 0;
#define QUENLO_DECLARE_UNIFORM(uniform) GLint uniform = -1;
    QUENLO_UNIFORMS(QUENLO_DECLARE_UNIFORM)
#undef QUENLO_DECLARE_UNIFORM
};

// One program of a program's catalogue: where its handle goes, the files' name, whether its output is
// captured (transform feedback), and the defines of a variant.
struct ProgramEntry {
    std::shared_ptr<Shader>* program;
    std::string name;
    bool transformFeedback = false;
    std::vector<std::string> defines;
};

// Loads the catalogue's programs in its order (their registry ids follow it), then checks that each
// one loaded: one that did not stops the program here, with its reason and the files to look at
// (see Shader::checkLoaded), rather than at the first frame that draws with it.
void LoadPrograms(const std::vector<ProgramEntry>& catalogue);

// Puts back the program that was current when it was made: work that has to switch programs on
// its own (uniform uploads, particle updates) then leaves the program in use as it found it.
class KeepCurrentProgram {
public:
    KeepCurrentProgram() { glGetIntegerv(GL_CURRENT_PROGRAM, &previous); }
    ~KeepCurrentProgram() { glUseProgram(GLuint(previous)); }
    KeepCurrentProgram(const KeepCurrentProgram&) = delete;
    KeepCurrentProgram& operator=(const KeepCurrentProgram&) = delete;

private:
    GLint previous = 0;
};
