/*
 * Turns shader files into linked GL programs and can rebuild them while the application runs. For
 * each stage the text is read, its includes are expanded and the variant's defines are inserted;
 * load then compiles the stages, links them and looks up the uniform locations. The registry holds
 * weak references by id, so it finds live shaders without keeping them alive, and ReloadAll runs
 * load again on those. The loaded flag is set only at the very end of load, and Use throws without
 * it. Loading and deleting need a current GL context.
 */
#include "gpu/QuenloShader.h"

#include "core/Exception.h"
#include "core/Log.h"
#include "core/Options.h"

#include <boost/algorithm/string/trim.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <vector>

// Expands to +1 per list entry, so the compiler itself adds up 0 +1 +1 and so on.
#define QUENLO_COUNT_UNIFORM(uniform) +1
static_assert(0 QUENLO_UNIFORMS(QUENLO_COUNT_UNIFORM) == 42, "the uniform vocabulary has 42 entries");
#undef QUENLO_COUNT_UNIFORM

namespace {

// Only LoadFromFile fills a slot; a Shader constructed directly gets an id but is neither found
// nor reloaded through here.
std::array<std::weak_ptr<Shader>, QUENLO_MAX_SHADERS> registry;
// Ids count up and are not reused after a shader dies. Meshes index their vertex arrays by id, so
// a recycled one would pick up another program's attribute layout.
uint8_t nextId = 0;

// nullopt means the file could not be opened, while an empty file gives an empty string; load
// relies on this to tell an absent stage.
std::optional<std::string> ReadFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// GLSL has no way to share code between programs, so a line `#include "name"` is replaced by the
// file `name` of the same folder (itself expanded, once per program). Only plain file names are
// taken, so a program reaches nothing outside its folder. `#line` keeps compiler messages
// pointing at the right line of the right file (source 0 is the program's own file).
std::string ExpandIncludes(const std::string& text, const std::filesystem::path& folder, std::set<std::string>& included,
                           size_t source = 0)
{
    static const std::regex include(R"re(^[ \t]*#[ \t]*include[ \t]+"([^"]*)"[ \t]*\r?$)re");
    std::istringstream lines(text);
    std::ostringstream out;
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        std::smatch match;
        // The whole line has to match; the pattern allows the carriage return that getline leaves
        // from Windows line endings.
        if (!std::regex_match(line, match, include)) {
            out << line << '\n';
            continue;
        }
        const std::string name = match[1];
        if (name.empty() || name.find_first_of("/\\") != std::string::npos || name == "." || name == "..")
            QUENLO_THROW(boost::format("Shader include '%1%' must name a file of the shaders folder") % name);
        // The set is shared by the whole expansion and filled before the recursion, so two files
        // that include each other come to an end instead of recursing forever.
        if (!included.insert(name).second)
            continue;
        const auto body = ReadFile(folder / name);
        if (!body)
            QUENLO_THROW(boost::format("Shader include file '%1%' not found!") % (folder / name).string());
        const size_t bodySource = included.size();
        out << "#line 1 " << bodySource << '\n'
            << ExpandIncludes(*body, folder, included, bodySource) << "#line " << number + 1 << ' ' << source << '\n';
    }
    return out.str();
}

// The defines go after the `#version` line, which GLSL wants before anything else; `#line` keeps
// the lines after them numbered as in the file.
std::string WithDefines(const std::string& text, const std::vector<std::string>& defines)
{
    if (defines.empty())
        return text;
    size_t at = text.find("#version");
    at = at == std::string::npos ? 0 : std::min(text.find('\n', at), text.size() - 1) + 1;
    std::ostringstream out;
    out << text.substr(0, at);
    for (const std::string& name : defines)
        out << "#define " << name << '\n';
    out << "#line " << std::count(text.begin(), text.begin() + std::ptrdiff_t(at), '\n') + 1 << " 0\n" << text.substr(at);
    return out.str();
}

std::optional<std::string> ReadSource(const std::filesystem::path& path, const std::vector<std::string>& defines)
{
    const auto text = ReadFile(path);
    if (!text)
        return std::nullopt;
    // A fresh set for each stage, so the vertex and fragment stages can both take in the same
    // file.
    std::set<std::string> included;
    return WithDefines(ExpandIncludes(*text, path.parent_path(), included), defines);
}

// The driver's info log, trimmed; `fallback` when there is none.
template <class GetIv, class GetLog>
std::string InfoLog(GLuint object, GetIv getIv, GetLog getLog, const char* fallback)
{
    std::string text = fallback;
    GLint length = 0;
    getIv(object, GL_INFO_LOG_LENGTH, &length);
    // The length counts the terminating null, so 1 means an empty log and the fallback stays.
    if (length > 1) {
        std::string buffer(size_t(length), '\0');
        GLsizei written = 0;
        getLog(object, length, &written, buffer.data());
        if (written > 0) {
            buffer.resize(size_t(written));
            text = boost::algorithm::trim_copy_if(buffer, boost::algorithm::is_any_of(" \t\n\v\f\r"));
        }
    }
    return text;
}

} // namespace

std::shared_ptr<Shader> Shader::LoadFromFile(const std::string& name, bool transformFeedback,
                                             std::vector<std::string> defines)
{
    auto shader = std::make_shared<Shader>(name, transformFeedback, std::move(defines));
    registry[shader->id] = shader;
    return shader;
}

std::shared_ptr<Shader> Shader::Registered(int id)
{
    // lock gives null for a slot that was never filled or whose shader has been destroyed.
    return id >= 0 && id < QUENLO_MAX_SHADERS ? registry[size_t(id)].lock() : nullptr;
}

void Shader::ReloadAll()
{
    for (auto& slot : registry)
        if (auto shader = slot.lock())
            shader->load();
}

Shader::Shader(const std::string& programName, bool captureFeedback, std::vector<std::string> variant)
    : name(programName), transformFeedback(captureFeedback), defines(std::move(variant))
{
    if (nextId >= QUENLO_MAX_SHADERS)
        QUENLO_THROW("Hello there! Seems like we run out of shader IDs. No problem, just increase "
                     "QUENLO_MAX_SHADERS in QuenloShader some more!");
    id = nextId++;
    load();
}

Shader::~Shader()
{
    LogInfo(boost::format("Deleting shader %1%") % name);
    if (program)
        glDeleteProgram(program);
    for (GLuint* stage : {&fragmentShader, &geometryShader, &vertexShader})
        if (*stage) {
            glDeleteShader(*stage);
            *stage = 0;
        }
    program = 0;
}

void Shader::load()
{
    // Cleared first, so that an early return or an exception leaves the shader unusable, even if
    // an earlier load had worked.
    loaded = false;
    LogInfo(boost::format("Loading shader '%s' at ID %|u|") % name % unsigned(id));

    const std::filesystem::path folder = std::filesystem::path(Option<std::string>("resourceFolder")) / "shaders";
    const std::filesystem::path vertexPath = folder / (name + ".vs");
    const auto vertexSource = ReadSource(vertexPath, defines);
    // Only the vertex stage is compulsory. Its absence is logged, not thrown, so the caller first
    // meets it as an exception from Use.
    if (!vertexSource) {
        LogError(boost::format("Vertex shader file '%1%' not found!") % vertexPath.string());
        return;
    }
    const auto geometrySource = ReadSource(folder / (name + ".gs"), defines);
    const std::filesystem::path fragmentPath = folder / (name + ".fs");
    const auto fragmentSource = ReadSource(fragmentPath, defines);
    if (!fragmentSource)
        LogInfo(boost::format("Fragment shader file '%1%' not found, assuming Vertex-only shader!") %
                fragmentPath.string());

    LogInfo("Compiling VS");
    compile(vertexShader, *vertexSource, GL_VERTEX_SHADER);
    // compile throws on bad source; a zero here means that GL could not create the object.
    if (!vertexShader)
        return;
    if (geometrySource) {
        LogInfo("Compiling GS");
        compile(geometryShader, *geometrySource, GL_GEOMETRY_SHADER);
        if (!geometryShader)
            return;
    }
    if (fragmentSource) {
        LogInfo("Compiling FS");
        compile(fragmentShader, *fragmentSource, GL_FRAGMENT_SHADER);
        if (!fragmentShader)
            return;
    }
    link(program);
    if (!program)
        return;
    // Linking may assign new locations, so they are asked for again after every successful link.
    queryUniformLocations();
    LogInfo(boost::format("Shader '%1%' successfully loaded!") % name);
    loaded = true;
}

void Shader::compile(GLuint& shaderObject, const std::string& source, GLenum type)
{
    // A reload keeps the object from the last load and replaces its source.
    if (!shaderObject)
        shaderObject = glCreateShader(type);
    if (!shaderObject) {
        LogError("Could not create shader of type " + std::to_string(type));
        std::cerr << "Could not create shader of type " << type << std::endl;
        return;
    }
    const GLchar* text = source.data();
    const GLint length = GLint(source.size());
    glShaderSource(shaderObject, 1, &text, &length);
    glCompileShader(shaderObject);
    const std::string log = getShaderLog(shaderObject);
    GLint status = GL_FALSE;
    glGetShaderiv(shaderObject, GL_COMPILE_STATUS, &status);
    if (status != GL_TRUE) {
        LogError(boost::format("Compilation of type %i shader failed. Error message follows.") % type);
        LogError(log);
        glDeleteShader(shaderObject);
        // Zeroed before the throw, so that the next load creates a new object instead of using a
        // deleted name.
        shaderObject = 0;
        QUENLO_THROW("Shader compiliation error:" + log);
    }
    LogInfo(log);
}

void Shader::link(GLuint& programObject) const
{
    if (!programObject)
        programObject = glCreateProgram();
    if (!programObject) {
        std::cerr << "Could not create GL program!" << std::endl;
        return;
    }
    // A reload relinks the same program object: detach what an earlier load attached first (a
    // stage that failed to compile stays attached, deleted, until it is detached), then attach
    // the current stages.
    GLint attachedCount = 0;
    glGetProgramiv(programObject, GL_ATTACHED_SHADERS, &attachedCount);
    std::vector<GLuint> attached(static_cast<size_t>(attachedCount));
    if (attachedCount > 0)
        glGetAttachedShaders(programObject, attachedCount, nullptr, attached.data());
    for (GLuint stage : attached)
        glDetachShader(programObject, stage);

    glAttachShader(programObject, vertexShader);
    if (geometryShader)
        glAttachShader(programObject, geometryShader);
    if (fragmentShader) {
        glAttachShader(programObject, fragmentShader);
        // Output locations and captured varyings take effect at the next link, so both are set
        // before glLinkProgram. Binding a name the program does not declare has no effect.
        glBindFragDataLocation(programObject, 0, "frag_Color");
        glBindFragDataLocation(programObject, 1, "frag_LSOcclusion");
    }
    if (transformFeedback) {
        static const GLchar* const outputs[] = {"out_Position", "out_Rotation", "out_Scale",
                                                "out_Type",     "out_Velocity", "out_Lifetime"};
        // The six outputs are written interleaved into one buffer in this order, so whatever reads
        // it must use the same layout. Linking fails if the last stage before rasterization does
        // not declare one of them.
        glTransformFeedbackVaryings(programObject, 6, outputs, GL_INTERLEAVED_ATTRIBS);
    }
    std::cout << "Linking program" << std::endl;
    glLinkProgram(programObject);
    const std::string log = getProgramLog(programObject);
    GLint status = GL_FALSE;
    glGetProgramiv(programObject, GL_LINK_STATUS, &status);
    if (status != GL_TRUE) {
        LogError("Linkage of program failed. Error message follows.");
        LogError(log);
        glDeleteProgram(programObject);
        programObject = 0;
        QUENLO_THROW("Program linkage error: " + log);
    }
    LogInfo(log);
}

std::string Shader::getShaderLog(GLuint shaderObject)
{
    return InfoLog(shaderObject, glGetShaderiv, glGetShaderInfoLog, "<no shader log>");
}

std::string Shader::getProgramLog(GLuint programObject)
{
    return InfoLog(programObject, glGetProgramiv, glGetProgramInfoLog, "<no program log>");
}

void Shader::queryUniformLocations()
{
// The field name doubles as the GLSL name, so both must be renamed together. A uniform that is
// absent or that the linker dropped gets -1, which glUniform calls ignore and a material's
// BindTexture skips.
#define QUENLO_QUERY_UNIFORM(uniform) uniform = glGetUniformLocation(program, #uniform);
    QUENLO_UNIFORMS(QUENLO_QUERY_UNIFORM)
#undef QUENLO_QUERY_UNIFORM
}

void Shader::Use() const
{
    if (!loaded)
        QUENLO_THROW_ADVISED(boost::format("Cannot use shader '%1%' in it's current state!") % name,
                             boost::format("The program '%1%' did not load (the lines above say why): its files are "
                                           "%2%.vs, .gs and .fs in %3%.") %
                                 name % name % (std::filesystem::path(Option<std::string>("resourceFolder")) / "shaders").string());
    glUseProgram(program);
}
