/*
 * Follows shader programs from source files to drawn pixels: loading, ids, includes, defines,
 * compile and link errors, reloading and release. Most tests write their own sources into a
 * temporary shaders folder, load them by base name and check the program's state, the log or the
 * error text. A missing source file can leave a returned but unusable program, which is refused on
 * use, whereas compile and link errors are thrown straight away. Loading takes an id from a
 * registry of fixed size, so the expected numbers rely on a test beginning with an empty one. The
 * last fixture compiles the project's own shaders instead.
 */
#include "core/Exception.h"
#include "gl/GLFixture.h"
#include "gpu/QuenloShader.h"
#include "gl/TempFolder.h"

#include <glm/gtc/type_ptr.hpp>

#include <array>

#include <sys/stat.h>

namespace {

// Multiplying by the matrix keeps that uniform active, so its location can be tested and
// CentrePixel can set it.
const char* const PassVertex = R"(#version 330 core
in vec3 in_Vertex;
uniform mat4 uni_ModelViewProjMatrix;
void main() { gl_Position = uni_ModelViewProjMatrix * vec4(in_Vertex, 1.0); }
)";

// Takes a GLSL expression such as "vec3(1.0)" and pastes it into the source. The light uniform is
// multiplied by 0.0, so it is referenced without changing the colour.
std::string ColorFragment(const char* color)
{
    return std::string("#version 330 core\nout vec4 frag_Color;\nout vec4 frag_LSOcclusion;\nuniform vec3 uni_ParallelLightDiffuse;\n"
                       "void main() { frag_Color = vec4(") + color + ", 1.0) + vec4(uni_ParallelLightDiffuse, 0.0) * 0.0; frag_LSOcclusion = vec4(0.0); }\n";
}

// Draws a triangle over the whole window with the program and reads the pixel at its centre.
std::array<unsigned char, 4> CentrePixel(const Shader& program)
{
    // Must come before glUniformMatrix4fv, which writes to the current program.
    program.Use();
    const glm::mat4 identity(1.0f);
    glUniformMatrix4fv(program.uni_ModelViewProjMatrix, 1, GL_FALSE, glm::value_ptr(identity));
    // The corners (-1,-1), (3,-1) and (-1,3) form a triangle whose long edge passes through (1,1),
    // so it covers the whole clip-space square.
    const float triangle[] = {-1, -1, 0, 3, -1, 0, -1, 3, 0};
    GLuint vao = 0, buffer = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof(triangle), triangle, GL_STATIC_DRAW);
    // The sources give no explicit attribute locations, so the one the linker chose has to be
    // asked for.
    const GLint position = glGetAttribLocation(program.program, "in_Vertex");
    glEnableVertexAttribArray(GLuint(position));
    glVertexAttribPointer(GLuint(position), 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    std::array<unsigned char, 4> pixel{};
    glReadPixels(400, 300, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
    // Deleting the bound array also resets the binding to 0, so repeated calls leave nothing of
    // theirs bound.
    glDeleteBuffers(1, &buffer);
    glDeleteVertexArrays(1, &vao);
    return pixel;
}

// Programs written into a resource folder of their own for each test.
class ShaderTest : public GLTest {
protected:
    std::filesystem::path resourceFolder() const override { return folder.path; }
    void write(const std::string& file, const std::string& text) const { folder.write("shaders/" + file, text); }

    TempFolder folder{"quenlo-shaders"};
};

} // namespace

TEST_F(ShaderTest, ProgramsGetIdsInOrderUntilTheRegistryIsFull)
{
    write("flat.vs", PassVertex);
    write("flat.fs", ColorFragment("vec3(1.0)"));
    auto first = Shader::LoadFromFile("flat", false);
    EXPECT_EQ(first->id, 0);
    EXPECT_TRUE(first->loaded);
    EXPECT_TRUE(WasLogged("Loading shader 'flat' at ID 0"));
    EXPECT_TRUE(WasLogged("Shader 'flat' successfully loaded!"));
    EXPECT_NE(first->uni_ModelViewProjMatrix, -1);
    EXPECT_EQ(first->uni_ModelMatrix, -1); // not used by the program
    EXPECT_EQ(Shader::Registered(0), first);

    first.reset(); // ids are never reused, even after the program is gone
    // Dropping the test's own pointer was enough to empty the slot, so the registry does not keep
    // programs alive.
    EXPECT_EQ(Shader::Registered(0), nullptr);
    // Each program dies at the end of its statement, yet the ids still run out: the limit counts
    // loads, not living programs. Ids run from 0 to QUENLO_MAX_SHADERS - 1, so the load after the
    // loop has none left.
    for (int id = 1; id < QUENLO_MAX_SHADERS; ++id)
        EXPECT_EQ(Shader::LoadFromFile("flat", false)->id, id);
    EXPECT_EQ(ErrorOf([] { Shader::LoadFromFile("flat", false); }),
              "Hello there! Seems like we run out of shader IDs. No problem, just increase QUENLO_MAX_SHADERS in "
              "QuenloShader some more!");
}

TEST_F(ShaderTest, MissingFragmentFileMakesAVertexOnlyProgram)
{
    // Linking fails if a varying named for capture is not an output of the vertex shader, so the
    // source declares and writes all six that are counted below.
    write("feedback.vs", "#version 330 core\nin vec3 in_Vertex;\nout vec3 out_Position;\nout float out_Rotation;\n"
                         "out float out_Scale;\nflat out int out_Type;\nout vec3 out_Velocity;\nout float out_Lifetime;\n"
                         "void main() { out_Position = in_Vertex; out_Rotation = 0.0; out_Scale = 1.0; out_Type = 1;"
                         " out_Velocity = vec3(0.0); out_Lifetime = 1.0; }\n");
    // The second argument asks for transform feedback, and that is what makes a missing fragment
    // file acceptable; the next test passes false and gets an unusable program.
    auto program = Shader::LoadFromFile("feedback", true);
    EXPECT_TRUE(program->loaded);
    EXPECT_EQ(program->fragmentShader, 0u);
    const std::string fragmentPath = (folder.path / "shaders" / "feedback.fs").string();
    EXPECT_TRUE(WasLogged("Fragment shader file '" + fragmentPath + "' not found, assuming Vertex-only shader!"));
    GLint captured = 0;
    glGetProgramiv(program->program, GL_TRANSFORM_FEEDBACK_VARYINGS, &captured);
    EXPECT_EQ(captured, 6);
}

TEST_F(ShaderTest, MissingFragmentFileOfADrawingProgramGivesAnUnusableProgram)
{
    write("flat.vs", PassVertex);
    testing::internal::CaptureStderr();
    // The missing file is reported on stderr and a program object is still returned. The exception
    // comes later, from checkLoaded, so callers that skip the check receive no failure here.
    auto program = Shader::LoadFromFile("flat", false);
    const std::string fragmentPath = (folder.path / "shaders" / "flat.fs").string();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("ERROR: Fragment shader file '" + fragmentPath + "' not found!"),
              std::string::npos);
    EXPECT_FALSE(program->loaded);
    EXPECT_EQ(ErrorOf([&] { program->checkLoaded(); }), "Cannot use shader 'flat' in it's current state!");
}

TEST_F(ShaderTest, MissingVertexFileGivesAnUnusableProgram)
{
    testing::internal::CaptureStderr();
    auto program = Shader::LoadFromFile("absent", false);
    const std::string vertexPath = (folder.path / "shaders" / "absent.vs").string();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("ERROR: Vertex shader file '" + vertexPath + "' not found!"),
              std::string::npos);
    EXPECT_FALSE(program->loaded);
    // Without a vertex file there is no GL program object at all.
    EXPECT_EQ(program->program, 0u);
    // Use makes the same check as checkLoaded and throws the same message, so an unloaded program
    // cannot become current.
    EXPECT_EQ(ErrorOf([&] { program->Use(); }), "Cannot use shader 'absent' in it's current state!");
}

TEST_F(ShaderTest, ACatalogueLoadsInItsOrderThenRefusesAProgramThatDidNotLoad)
{
    write("flat.vs", PassVertex);
    write("flat.fs", ColorFragment("vec3(1.0)"));
    std::shared_ptr<Shader> first, variant, absent, last;
    testing::internal::CaptureStderr();
    const std::string error = ErrorOf([&] {
        // An entry gives the pointer to fill and the file name, optionally followed by the
        // feedback flag and the defines.
        LoadPrograms({{&first, "flat"}, {&variant, "flat", false, {"BRIGHT"}}, {&absent, "absent"}, {&last, "flat"}});
    });
    // Ends the capture and discards the text, since the missing file also prints its own error.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(error, "Cannot use shader 'absent' in it's current state!");
    // Every program is loaded, in order, before any is checked.
    ASSERT_TRUE(first && variant && absent && last);
    // The program that failed to load still uses up an id: absent holds 2 and last gets 3.
    EXPECT_EQ(std::vector<int>({first->id, variant->id, absent->id, last->id}), std::vector<int>({0, 1, 2, 3}));
    EXPECT_EQ(variant->defines, std::vector<std::string>{"BRIGHT"});
    EXPECT_TRUE(last->loaded);

    std::shared_ptr<Shader> only;
    EXPECT_EQ(ErrorOf([&] { LoadPrograms({{&only, "flat"}}); }), "");
    EXPECT_TRUE(only && only->loaded);
}

TEST_F(ShaderTest, CompileErrorCarriesTheTrimmedLog)
{
    write("broken.vs", PassVertex);
    write("broken.fs", "#version 330 core\nvoid main() { this is not glsl; }\n");
    const std::string error = ErrorOf([] { Shader::LoadFromFile("broken", false); });
    ASSERT_TRUE(error.starts_with("Shader compiliation error:")) << error;
    // The message has no space after its colon, so the log begins right there and the whitespace
    // checks below test the trimming itself.
    const std::string log = error.substr(std::string("Shader compiliation error:").size());
    EXPECT_FALSE(log.empty());
    // isspace is undefined for negative values, which a plain char may hold, hence the cast.
    EXPECT_FALSE(std::isspace(static_cast<unsigned char>(log.front())));
    EXPECT_FALSE(std::isspace(static_cast<unsigned char>(log.back())));
    // 35632 is the value of GL_FRAGMENT_SHADER, printed in decimal.
    EXPECT_TRUE(WasLogged("Compilation of type 35632 shader failed. Error message follows."));
    EXPECT_TRUE(WasLogged(log));
}

TEST_F(ShaderTest, LinkErrorCarriesTheLog)
{
    // helper is declared and called but has no body, which is legal when compiling and fails when
    // linking. The fragment shader is valid, so the failure comes from the link step.
    write("unlinked.vs", "#version 330 core\nvoid helper();\nvoid main() { helper(); gl_Position = vec4(0.0); }\n");
    write("unlinked.fs", ColorFragment("vec3(1.0)"));
    const std::string error = ErrorOf([] { Shader::LoadFromFile("unlinked", false); });
    EXPECT_TRUE(error.starts_with("Program linkage error: ")) << error;
    EXPECT_TRUE(WasLogged("Linkage of program failed. Error message follows."));
}

TEST_F(ShaderTest, ReloadAllRecompilesInPlace)
{
    write("flat.vs", PassVertex);
    write("flat.fs", ColorFragment("vec3(1.0, 0.0, 0.0)"));
    auto program = Shader::LoadFromFile("flat", false);
    // The names are kept to prove that a reload compiles into the same GL objects, so a program
    // name stored elsewhere stays valid.
    const GLuint name = program->program, fragment = program->fragmentShader;

    write("flat.fs", ColorFragment("vec3(0.0, 1.0, 0.0)"));
    Shader::ReloadAll();
    EXPECT_TRUE(program->loaded);
    EXPECT_EQ(program->id, 0);
    EXPECT_EQ(program->program, name);
    EXPECT_EQ(program->fragmentShader, fragment);

    // The new source is what draws now, in the reloaded colour.
    auto pixel = CentrePixel(*program);
    EXPECT_EQ(pixel[0], 0);
    EXPECT_EQ(pixel[1], 255);

    write("flat.fs", "#version 330 core\nvoid main() { syntax error }\n");
    // A failed reload throws and leaves the program unloaded with no fragment shader, but its
    // object and id survive for the next attempt.
    EXPECT_TRUE(ErrorOf([] { Shader::ReloadAll(); }).starts_with("Shader compiliation error:"));
    EXPECT_FALSE(program->loaded);
    EXPECT_EQ(program->fragmentShader, 0u);

    // Mended file: the next reload links again, into the same program object.
    write("flat.fs", ColorFragment("vec3(0.0, 0.0, 1.0)"));
    EXPECT_EQ(ErrorOf([] { Shader::ReloadAll(); }), "");
    EXPECT_TRUE(program->loaded);
    EXPECT_EQ(program->id, 0);
    EXPECT_EQ(program->program, name);
    GLint attached = 0;
    glGetProgramiv(program->program, GL_ATTACHED_SHADERS, &attached);
    // One vertex and one fragment shader: a higher count would mean the failed reload had left an
    // old shader attached.
    EXPECT_EQ(attached, 2);
    pixel = CentrePixel(*program);
    EXPECT_EQ(pixel[1], 0);
    EXPECT_EQ(pixel[2], 255);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(ShaderTest, IncludedFilesShareCodeAndStayInsideTheShadersFolder)
{
    write("colour.glsl", "#include \"red.glsl\"\nvec3 colour() { return red(); }\n");
    write("red.glsl", "vec3 red() { return vec3(1.0, 0.0, 0.0); }\n");
    write("flat.vs", PassVertex);
    // red.glsl is reached through colour.glsl and again directly. It defines a function body, so
    // inserting it twice would be a redefinition and fail to compile.
    write("flat.fs", "#version 330 core\nout vec4 frag_Color;\n#include \"colour.glsl\"\n#include \"red.glsl\"\n"
                     "void main() { frag_Color = vec4(colour(), 1.0); }\n");
    EXPECT_TRUE(Shader::LoadFromFile("flat", false)->loaded); // red.glsl once, though named twice

    // A compile error in an included file names that file's line: source 2 (red.glsl), line 1.
    write("red.glsl", "vec3 red() { return vec3(1.0, 0.0, 0.0) }\n");
    const std::string error = ErrorOf([] { Shader::LoadFromFile("flat", false); });
    EXPECT_TRUE(error.starts_with("Shader compiliation error:red.glsl line 1, included from colour.glsl line 1, "
                                  "included from flat.fs line 3: error: "))
        << error;

    // Refused naming the including file and its line, and what to do.
    const std::string including = (folder.path / "shaders" / "flat.fs").string();
    const struct {
        const char* line;
        const char* message;
        std::string advice;
    } refused[] = {
        {"#include \"../secret.glsl\"", "Shader include '../secret.glsl' must name a file of the shaders folder",
         "The program source file " + including +
             " includes \"../secret.glsl\" at line 2, but an include names a file of its own folder, without a path: "
             "mend it, or put back the shaders folder the engine came with."},
        {"#include \"missing.glsl\"", "Shader include file '",
         "The program source file " + including +
             " includes \"missing.glsl\" at line 2, which is not in its folder: mend it, or put back the shaders folder "
             "the engine came with."},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.line);
        write("flat.fs", std::string("#version 330 core\n") + r.line + "\nout vec4 frag_Color;\nvoid main() {}\n");
        // Caught by hand rather than with ErrorOf because the advice is a separate field of the
        // exception, not part of what().
        try {
            Shader::LoadFromFile("flat", false);
            ADD_FAILURE() << "loaded";
        } catch (const quenlo::Error& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with(r.message)) << e.what();
            EXPECT_EQ(e.advice, r.advice);
        }
    }
}

TEST_F(ShaderTest, OddSourcesWithinTheLimitsLoadAndTheRestAreRefusedNamingTheFile)
{
    // A comment line of 50,000 tabs and a chain of includes as deep as allowed load.
    write("flat.vs", PassVertex);
    constexpr int Depth = 32;
    // chain1 includes chain2 and so on up to chain32, which holds the function. Starting from
    // flat.fs that is 32 nested files, exactly the limit.
    for (int i = 1; i <= Depth; ++i)
        write("chain" + std::to_string(i) + ".glsl",
              i < Depth ? "#include \"chain" + std::to_string(i + 1) + ".glsl\"\n" : "vec3 tint() { return vec3(1.0); }\n");
    write("flat.fs", "#version 330 core\n//" + std::string(50000, '\t') +
                         "\nout vec4 frag_Color;\n#include \"chain1.glsl\"\nvoid main() { frag_Color = vec4(tint(), 1.0); }\n");
    EXPECT_TRUE(Shader::LoadFromFile("flat", false)->loaded);

    const std::filesystem::path shaders = folder.path / "shaders";
    // Puts one more file in front of the chain: deeper.glsl is level 1, chain1 level 2, and
    // chain32 level 33, where the load is refused.
    write("deeper.glsl", "#include \"chain1.glsl\"\n");
    // 2 << 20 is 2,097,152 bytes, which the message rounds to 2.1 MB in decimal units.
    write("big.glsl", std::string(2u << 20, ' '));
    // Opening a pipe that has no writer would block, so the kind of file must be checked before it
    // is opened.
    ASSERT_EQ(mkfifo((shaders / "pipe.glsl").c_str(), 0600), 0);
    // The device yields endless bytes and reports no useful size, so the size limit alone would
    // not stop it. The message names a character device, which shows that the link is followed.
    std::filesystem::create_symlink("/dev/zero", shaders / "zero.glsl");
    const struct {
        const char* include;
        std::string message;
    } refused[] = {
        {"deeper.glsl", "Shader includes nest deeper than 32 files: 'chain32.glsl' at line 1 of chain31.glsl"},
        {"big.glsl", "Shader include file '" + (shaders / "big.glsl").string() +
                         "' is 2.1 MB, more than the 1.0 MB such a file may hold"},
        {"pipe.glsl", "Shader include file '" + (shaders / "pipe.glsl").string() + "' is a named pipe, not a regular file"},
        {"zero.glsl",
         "Shader include file '" + (shaders / "zero.glsl").string() + "' is a character device, not a regular file"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.include);
        write("flat.fs", std::string("#version 330 core\n#include \"") + r.include + "\"\nvoid main() {}\n");
        // Calls the source reader directly, so no program is created and no id is spent on a
        // refusal.
        EXPECT_EQ(ErrorOf([&] { ReadShaderSource(shaders / "flat.fs", {}); }), r.message);
    }
}

TEST_F(ShaderTest, DefinesMakeAVariantOfTheSameFiles)
{
    write("tint.vs", PassVertex);
    write("tint.fs", "#version 330 core\nout vec4 frag_Color;\nout vec4 frag_LSOcclusion;\n#ifdef RED\n"
                     "const vec3 tint = vec3(1.0, 0.0, 0.0);\n#else\nconst vec3 tint = vec3(0.0, 1.0, 0.0);\n#endif\n"
                     "void main() { frag_Color = vec4(tint, 1.0); frag_LSOcclusion = vec4(0.0); }\n");
    // Both programs come from the same two files and live side by side, so the define must belong
    // to the program and not to the file name.
    const auto plain = Shader::LoadFromFile("tint", false);
    const auto red = Shader::LoadFromFile("tint", false, {"RED"});
    ASSERT_TRUE(plain->loaded && red->loaded);
    EXPECT_EQ(CentrePixel(*plain), (std::array<unsigned char, 4>{0, 255, 0, 255}));
    EXPECT_EQ(CentrePixel(*red), (std::array<unsigned char, 4>{255, 0, 0, 255}));

    // The variant reloads as itself, and its compile errors name the file's own lines (line 3 here).
    Shader::ReloadAll();
    // Red shows that the define was kept and applied again; without it the #else branch would draw
    // green.
    EXPECT_EQ(CentrePixel(*red)[0], 255);
    // Anything added to the source for the define must not shift the numbering, so the faulty
    // third line is still reported as 3.
    write("tint.fs", "#version 330 core\nout vec4 frag_Color;\nvoid main() { frag_Color = RED; }\n");
    const std::string error = ErrorOf([] { Shader::LoadFromFile("tint", false, {"RED"}); });
    EXPECT_TRUE(error.starts_with("Shader compiliation error:tint.fs line 3: error: ")) << error;
}

TEST_F(ShaderTest, DestructorReleasesTheProgram)
{
    write("flat.vs", PassVertex);
    write("flat.fs", ColorFragment("vec3(1.0)"));
    auto program = Shader::LoadFromFile("flat", false);
    const GLuint name = program->program;
    // Makes the later check meaningful. The test does not make the program current either: GL
    // merely marks a program in use for deletion, and glIsProgram would go on returning true.
    ASSERT_TRUE(glIsProgram(name));
    program.reset();
    EXPECT_FALSE(glIsProgram(name));
    EXPECT_TRUE(WasLogged("Deleting shader flat"));
}

// Uses the real resources folder of the source tree instead of a temporary one, so it tests the
// shaders that ship with the project.
class ProjectShaderTest : public GLTest {
protected:
    std::filesystem::path resourceFolder() const override { return QUENLO_SOURCE_DIR "/resources"; }
};

TEST_F(ProjectShaderTest, EveryProgramCompilesAndLinks)
{
    std::set<std::string> names;
    // Programs are found by their .vs files directly in this folder, so a new one is picked up
    // without editing the test, while a fragment file on its own is not noticed.
    for (const auto& entry : std::filesystem::directory_iterator(QUENLO_SOURCE_DIR "/resources/shaders"))
        if (entry.path().extension() == ".vs")
            names.insert(entry.path().stem().string());
    // An empty set would let the loop pass without testing anything.
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // A new program meant for transform feedback has to be added here; loaded with false and
        // lacking a fragment file, it would not count as loaded.
        const bool feedback = name == "ps_volcano" || name == "ps_splash" || name == "ps_bubble";
        // Each load takes an id that is not given back, so the number of programs must stay within
        // QUENLO_MAX_SHADERS.
        EXPECT_TRUE(Shader::LoadFromFile(name, feedback)->loaded);
    }
}
