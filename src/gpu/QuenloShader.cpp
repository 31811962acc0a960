#include "gpu/QuenloShader.h"

#include "core/Exception.h"
#include "core/FSUtils.h"
#include "core/Log.h"
#include "core/ResourceFolder.h"

#include <boost/algorithm/string/trim.hpp>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>
#include <vector>

#define QUENLO_COUNT_UNIFORM(uniform) +1
static_assert(0 QUENLO_UNIFORMS(QUENLO_COUNT_UNIFORM) == 49, "the uniform vocabulary has 49 entries");
#undef QUENLO_COUNT_UNIFORM

namespace {

// Only LoadFromFile fills a slot; a Shader constructed directly gets an id but is neither found
// nor reloaded through here.
std::array<std::weak_ptr<Shader>, QUENLO_MAX_SHADERS> registry;
// Ids count up and are not reused after a shader dies. Meshes index their vertex arrays by id, so
// a recycled one would pick up another program's attribute layout.
uint8_t nextId = 0;

// Plain text is all a program's file holds: no hand-written source comes near these, and a file
// or an include chain that does cannot make the loader read or compile without end.
constexpr std::uintmax_t MaxSourceFileBytes = 1u << 20;
constexpr size_t MaxProgramSourceBytes = 4u << 20;
constexpr size_t MaxIncludeDepth = 32;

std::string ShadersAdvice(const std::filesystem::path& file, const std::string& problem)
{
    return quenlo::FileAdvice(file, "program source", problem,
                              "mend it, or put back the shaders folder the engine came with");
}

// The text of a program's file; nothing when it does not exist. Throws when it is there but is no
// regular file or too large.
std::optional<std::string> ReadFile(const std::filesystem::path& path, const char* what)
{
    std::string text, problem;
    if (ReadRegularFile(path, MaxSourceFileBytes, text, problem))
        return text;
    if (problem == "does not exist")
        return std::nullopt;
    QUENLO_THROW_ADVISED(boost::format("%1% '%2%' %3%") % what % path.string() % problem, ShadersAdvice(path, problem));
}

// The file name of a line `#include "name"` (spaces and tabs allowed around its words, a carriage
// return at its end); nothing for any other line.
std::optional<std::string> IncludedName(std::string_view line)
{
    const auto skipBlanks = [&line](size_t at) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
            ++at;
        return at;
    };
    size_t at = skipBlanks(0);
    if (at == line.size() || line[at] != '#')
        return std::nullopt;
    at = skipBlanks(at + 1);
    if (line.substr(at, 7) != "include")
        return std::nullopt;
    const size_t quote = skipBlanks(at + 7);
    if (quote == at + 7 || quote == line.size() || line[quote] != '"')
        return std::nullopt;
    const size_t close = line.find('"', quote + 1);
    if (close == std::string_view::npos)
        return std::nullopt;
    size_t end = skipBlanks(close + 1);
    if (end < line.size() && line[end] == '\r')
        ++end;
    if (end != line.size())
        return std::nullopt;
    return std::string(line.substr(quote + 1, close - quote - 1));
}

// A file being expanded: its source number and where the expansion stands in it.
struct Expansion {
    size_t source;
    std::string text;
    size_t at = 0;
    int line = 0;
};

// GLSL has no way to share code between programs, so a line `#include "name"` is replaced by the
// file `name` of the same folder (itself expanded, once per program). Only plain file names are
// taken, so a program reaches nothing outside its folder. `#line` keeps compiler messages
// pointing at the right line of the right file: source 0 is the program's own file, source N the
// Nth file included, as `origins` records. The expansion keeps its own stack, so how deep includes
// nest costs nothing of the program's stack; they may nest MaxIncludeDepth deep.
std::string ExpandIncludes(const std::string& text, const std::filesystem::path& folder,
                           std::vector<ShaderSource::Origin>& origins)
{
    std::set<std::string> included;
    std::vector<Expansion> stack{{0, text}};
    std::string out;
    while (!stack.empty()) {
        Expansion& file = stack.back();
        if (file.at >= file.text.size()) {
            stack.pop_back();
            if (!stack.empty())
                out += "#line " + std::to_string(stack.back().line + 1) + ' ' + std::to_string(stack.back().source) + '\n';
            continue;
        }
        const size_t end = std::min(file.text.find('\n', file.at), file.text.size());
        const std::string_view line(file.text.data() + file.at, end - file.at);
        file.at = end + 1;
        ++file.line;
        const std::optional<std::string> name = IncludedName(line);
        if (!name) {
            out.append(line).push_back('\n');
        } else if (name->empty() || name->find_first_of("/\\") != std::string::npos || *name == "." || *name == "..") {
            QUENLO_THROW_ADVISED(boost::format("Shader include '%1%' must name a file of the shaders folder") % *name,
                                 ShadersAdvice(folder / origins[file.source].file,
                                               "includes \"" + Excerpt(*name) + "\" at line " +
                                                   std::to_string(file.line) +
                                                   ", but an include names a file of its own folder, without a path"));
        } else if (included.insert(*name).second) {
            if (stack.size() > MaxIncludeDepth)
                QUENLO_THROW_ADVISED(boost::format("Shader includes nest deeper than %1% files: '%2%' at line %3% of %4%") %
                                         MaxIncludeDepth % *name % file.line % origins[file.source].file,
                                     ShadersAdvice(folder / *name, "is included " + std::to_string(stack.size()) +
                                                                       " files deep, more than the " +
                                                                       std::to_string(MaxIncludeDepth) + " allowed"));
            auto body = ReadFile(folder / *name, "Shader include file");
            if (!body)
                QUENLO_THROW_ADVISED(boost::format("Shader include file '%1%' not found!") % (folder / *name).string(),
                                     ShadersAdvice(folder / origins[file.source].file,
                                                   "includes \"" + Excerpt(*name) + "\" at line " +
                                                       std::to_string(file.line) + ", which is not in its folder"));
            origins.push_back({*name, file.source, file.line});
            out += "#line 1 " + std::to_string(origins.size() - 1) + '\n';
            stack.push_back({origins.size() - 1, std::move(*body)}); // `file` is not used after this
        }
        if (out.size() > MaxProgramSourceBytes)
            QUENLO_THROW_ADVISED(boost::format("The source of '%1%' is more than %2% long with its includes") %
                                     origins[0].file % SizeText(MaxProgramSourceBytes),
                                 ShadersAdvice(folder / origins[0].file,
                                               "is more than " + SizeText(MaxProgramSourceBytes) + " long with its includes"));
    }
    return out;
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

// The source number and line of a driver's message "0:152(1): error: …", and where its text begins.
struct Place {
    size_t source = 0;
    int line = 0;
    size_t text = 0;
};

std::optional<Place> PlaceOf(const std::string& message)
{
    size_t at = 0;
    const auto number = [&](char after) -> std::optional<unsigned long> {
        const size_t start = at;
        while (at < message.size() && at - start < 9 && std::isdigit(static_cast<unsigned char>(message[at])))
            ++at;
        if (at == start || at == message.size() || message[at] != after)
            return std::nullopt;
        return std::stoul(message.substr(start, at++ - start));
    };
    const auto source = number(':'), line = number('('), column = number(')');
    if (!source || !line || !column || message.compare(at, 2, ": ") != 0)
        return std::nullopt;
    return Place{*source, int(*line), at + 2};
}

// The driver's log with every message's file and line: "watershader.fs line 152: error: …" or
// "waves.glsl line 16, included from watershader.fs line 3: error: …".
std::string WithFileNames(const std::string& log, const std::vector<ShaderSource::Origin>& origins)
{
    std::istringstream lines(log);
    std::string out;
    for (std::string line; std::getline(lines, line);) {
        if (const auto place = PlaceOf(line); place && place->source < origins.size()) {
            size_t source = place->source;
            std::string where = origins[source].file + " line " + std::to_string(place->line);
            for (; origins[source].includedFrom != ShaderSource::NotIncluded; source = origins[source].includedFrom)
                where += ", included from " + origins[origins[source].includedFrom].file + " line " +
                         std::to_string(origins[source].includedAt);
            line = where + ": " + line.substr(place->text);
        }
        out += (out.empty() ? "" : "\n") + line;
    }
    return out;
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

void LoadPrograms(const std::vector<ProgramEntry>& catalogue)
{
    for (const ProgramEntry& entry : catalogue)
        *entry.program = Shader::LoadFromFile(entry.name, entry.transformFeedback, entry.defines);
    for (const ProgramEntry& entry : catalogue)
        (*entry.program)->checkLoaded();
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

std::string Shader::ReloadKeepingGood(const std::set<std::string>& files)
{
    // None current while programs are relinked or given up: one given up while current would
    // live on under its name, and could be put back by whoever saved it.
    glUseProgram(0);
    for (auto& slot : registry)
        if (auto shader = slot.lock()) {
            const bool uses = std::any_of(files.begin(), files.end(),
                                          [&](const std::string& file) { return shader->sourceFiles.count(file) > 0; });
            if (files.empty() || uses || !shader->reloadProblem.empty())
                shader->reloadProblem = shader->reloadKeepingGood();
        }
    return ReloadProblems();
}

std::string Shader::ReloadProblems()
{
    std::string problems;
    for (auto& slot : registry)
        if (auto shader = slot.lock(); shader && !shader->reloadProblem.empty())
            problems += (problems.empty() ? "" : "\n") + shader->reloadProblem;
    return problems;
}

std::string Shader::reloadKeepingGood()
{
    const GLuint stages[] = {vertexShader, geometryShader, fragmentShader};
    const GLuint lastProgram = program;
    const bool wasLoaded = loaded;
#define QUENLO_SAVE_UNIFORM(uniform) const GLint saved_##uniform = uniform;
    QUENLO_UNIFORMS(QUENLO_SAVE_UNIFORM)
#undef QUENLO_SAVE_UNIFORM
    vertexShader = geometryShader = fragmentShader = program = 0;
    std::string problem;
    try {
        load();
        if (!loaded)
            problem = "the program '" + name + "' did not load: " + loadProblem;
    } catch (const std::exception& failure) {
        // A compile error's lines name the file and line already.
        const std::string what = failure.what();
        const std::string compileError = "Shader compiliation error:";
        problem = what.starts_with(compileError) ? what.substr(compileError.size())
                                                 : "the program '" + name + "': " + what;
    }
    const bool built = problem.empty();
    if (built && lastProgram) {
        // The trial program showed that the new stages link; they are linked again into the
        // program object that was there, so the program keeps its GL name.
        const GLuint trial = program;
        program = lastProgram;
        try {
            link(program);
            queryUniformLocations();
            glDeleteProgram(trial);
        } catch (const std::exception&) {
            program = trial; // link gave up the old object; the trial one serves
            queryUniformLocations();
        }
    } else if (!built && program) {
        glDeleteProgram(program);
    }
    // Whichever stages are given up go.
    const GLuint dropped[] = {built ? stages[0] : vertexShader, built ? stages[1] : geometryShader,
                              built ? stages[2] : fragmentShader};
    for (GLuint stage : dropped)
        if (stage)
            glDeleteShader(stage);
    if (built)
        return "";
    vertexShader = stages[0];
    geometryShader = stages[1];
    fragmentShader = stages[2];
    program = lastProgram;
    loaded = wasLoaded;
#define QUENLO_RESTORE_UNIFORM(uniform) uniform = saved_##uniform;
    QUENLO_UNIFORMS(QUENLO_RESTORE_UNIFORM)
#undef QUENLO_RESTORE_UNIFORM
    LogError(problem);
    return problem;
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

std::optional<ShaderSource> ReadShaderSource(const std::filesystem::path& file, const std::vector<std::string>& defines)
{
    const auto text = ReadFile(file, "Shader file");
    if (!text)
        return std::nullopt;
    ShaderSource source;
    source.origins.push_back({file.filename().string()});
    source.text = WithDefines(ExpandIncludes(*text, file.parent_path(), source.origins), defines);
    return source;
}

void Shader::load()
{
    loaded = false;
    loadProblem.clear();
    LogInfo(boost::format("Loading shader '%s' at ID %|u|") % name % unsigned(id));

    const std::filesystem::path folder = ResourceFolder() / "shaders";
    // A stage file that appears later counts too.
    sourceFiles = {name + ".vs", name + ".gs", name + ".fs"};
    const std::filesystem::path vertexPath = folder / (name + ".vs");
    const auto vertexSource = ReadShaderSource(vertexPath, defines);
    if (!vertexSource) {
        LogError(boost::format("Vertex shader file '%1%' not found!") % vertexPath.string());
        loadProblem = "its vertex stage " + vertexPath.string() + " does not exist";
        return;
    }
    const auto geometrySource = ReadShaderSource(folder / (name + ".gs"), defines);
    const std::filesystem::path fragmentPath = folder / (name + ".fs");
    const auto fragmentSource = ReadShaderSource(fragmentPath, defines);
    if (!fragmentSource && !transformFeedback) {
        // Only a program whose output is captured can do without one; a drawing program would draw
        // whatever the driver makes of no fragment stage.
        LogError(boost::format("Fragment shader file '%1%' not found!") % fragmentPath.string());
        loadProblem = "its fragment stage " + fragmentPath.string() + " does not exist, and a drawing program needs one";
        return;
    }
    if (!fragmentSource)
        LogInfo(boost::format("Fragment shader file '%1%' not found, assuming Vertex-only shader!") %
                fragmentPath.string());
    for (const auto* source : {&vertexSource, &geometrySource, &fragmentSource})
        if (*source)
            for (const ShaderSource::Origin& origin : (*source)->origins)
                sourceFiles.insert(origin.file);

    LogInfo("Compiling VS");
    compile(vertexShader, *vertexSource, GL_VERTEX_SHADER);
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
    queryUniformLocations();
    LogInfo(boost::format("Shader '%1%' successfully loaded!") % name);
    loaded = true;
}

void Shader::compile(GLuint& shaderObject, const ShaderSource& source, GLenum type)
{
    if (!shaderObject)
        shaderObject = glCreateShader(type);
    if (!shaderObject) {
        LogError("Could not create shader of type " + std::to_string(type));
        std::cerr << "Could not create shader of type " << type << std::endl;
        return;
    }
    const GLchar* text = source.text.data();
    const GLint length = GLint(source.text.size());
    glShaderSource(shaderObject, 1, &text, &length);
    glCompileShader(shaderObject);
    const std::string log = WithFileNames(getShaderLog(shaderObject), source.origins);
    GLint status = GL_FALSE;
    glGetShaderiv(shaderObject, GL_COMPILE_STATUS, &status);
    if (status != GL_TRUE) {
        LogError(boost::format("Compilation of type %i shader failed. Error message follows.") % type);
        LogError(log);
        glDeleteShader(shaderObject);
        shaderObject = 0;
        QUENLO_THROW_ADVISED("Shader compiliation error:" + log,
                             "The program source " + source.origins[0].file +
                                 " does not compile (the lines above say where): mend it, or put back the shaders "
                                 "folder the engine came with.");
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

void Shader::checkLoaded() const
{
    if (!loaded)
        QUENLO_THROW_ADVISED(boost::format("Cannot use shader '%1%' in it's current state!") % name,
                             boost::format("The program '%1%' did not load (%2%): its files are %3%.vs, .gs and .fs "
                                           "in %4%; put back the shaders folder the engine came with.") %
                                 name % (loadProblem.empty() ? "the lines above say why" : loadProblem) % name %
                                 (ResourceFolder() / "shaders").string());
}

void Shader::Use() const
{
    checkLoaded();
    glUseProgram(program);
}
