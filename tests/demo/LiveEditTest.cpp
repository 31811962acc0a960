// A show playing from a resource folder of its own, its script and programs edited on disk while
// it plays: the next frames show the edit at the same show time, and a mistake leaves the last
// good version drawing with the mistake over it until it is mended.
#include "ShowFixture.h"

#include <fstream>
#include <regex>
#include <sstream>

namespace {

std::string Read(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// As editors save: a new file renamed over the old one.
void Save(const std::filesystem::path& file, const std::string& text)
{
    const std::filesystem::path fresh = file.string() + ".new";
    std::ofstream(fresh, std::ios::binary) << text;
    std::filesystem::rename(fresh, file);
}

std::string Replaced(const std::string& text, const char* pattern, const char* replacement)
{
    const std::string edited =
        std::regex_replace(text, std::regex(pattern), replacement, std::regex_constants::format_first_only);
    EXPECT_NE(edited, text) << pattern;
    return edited;
}

// The share of the upper half's pixels that differ between two frames.
double Changed(const Frame& a, const Frame& b)
{
    size_t differing = 0, count = 0;
    for (int y = a.height / 2; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x, ++count)
            differing += a.pixel(x, y) != b.pixel(x, y);
    return double(differing) / double(count);
}

} // namespace

class LiveEditTest : public ShowTest {
protected:
    // The script and the programs copied, so that the test can edit them.
    void linkContent() override
    {
        for (const char* part : {"textures", "models", "sounds"})
            std::filesystem::create_directory_symlink(std::filesystem::path(QUENLO_CONTENT_DIR) / part, folder.path / part);
        std::filesystem::copy(QUENLO_SOURCE_DIR "/resources/shaders", folder.path / "shaders");
        std::filesystem::copy_file(QUENLO_SOURCE_DIR "/resources/script.json", script());
    }
    std::filesystem::path script() const { return folder.path / "script.json"; }

    // Opens the show paused at 47 s, on the flight between its keys at 29 and 33 s, watching.
    void openPaused()
    {
        open(47.0f);
        app->watchSources();
        app->timelineRunning = false;
        run(2, 1.0 / 30.0);
    }
};

TEST_F(LiveEditTest, AMovedCameraKeyMovesTheFrameAtTheSameTime)
{
    openPaused();
    const float at = app->script->timeline.getTime();
    const glm::vec3 eyeBefore = position(app->scene->cinematicCamera->transform);
    const Frame before = frame;

    Save(script(), Replaced(Read(script()), R"("time": 29, "eye": \[-646.5571, 313.0996)",
                            R"("time": 29, "eye": [-646.5571, 713.0996)"));
    run(1, 1.0 / 30.0);
    EXPECT_EQ(app->script->timeline.getTime(), at) << "the show keeps its place";
    const glm::vec3 eyeAfter = position(app->scene->cinematicCamera->transform);
    EXPECT_GT(eyeAfter.y, eyeBefore.y + 50.0f);
    EXPECT_NEAR(eyeAfter.x, eyeBefore.x, 100.0f);
    EXPECT_GT(Changed(before, frame), 0.2);
    EXPECT_EQ(app->scriptProblem, "");
    EXPECT_TRUE(WasLogged("Reloaded the script " + script().string()));

    // A mistake: the flight stays where the last good script put it, the mistake is on screen.
    const Frame good = frame;
    const std::string mended = Read(script());
    Save(script(), Replaced(mended, R"("time": 33, "eye")", R"("time": 3, "eye")"));
    run(1, 1.0 / 30.0);
    EXPECT_EQ(position(app->scene->cinematicCamera->transform), eyeAfter);
    EXPECT_EQ(app->scriptProblem, "script.json line 40: a key at 3 s after one at 29 s: the keys of the flight must "
                                  "be in the order of their times");
    ASSERT_EQ(app->texts->problemLines.size(), 2u);
    EXPECT_EQ(Changed(good, frame), 0.0) << "only the lower part, under the message, may change";
    const auto magenta = [](const glm::vec3& p) { return p.r > 200 && p.g < 120 && p.b > 200; };
    EXPECT_EQ(good.share(magenta), 0.0);
    EXPECT_GT(frame.share(magenta), 0.0005);
    EXPECT_TRUE(WasLogged("The script " + script().string() + " is not taken up, the last good one plays on: " +
                          app->scriptProblem));

    Save(script(), mended);
    run(1, 1.0 / 30.0);
    EXPECT_EQ(app->scriptProblem, "");
    EXPECT_TRUE(app->texts->problemLines.empty());
    EXPECT_EQ(frame.rgb, good.rgb);
}

TEST_F(LiveEditTest, ABrokenProgramKeepsTheLastGoodOneDrawingUntilMended)
{
    openPaused();
    const Frame before = frame;
    const std::filesystem::path water = folder.path / "shaders" / "watershader.fs";
    const std::string source = Read(water);

    Save(water, Replaced(source, R"(void main\(\))", "void main() { broken }\nvoid unused()"));
    run(1, 1.0 / 30.0);
    EXPECT_NE(app->programProblem.find("watershader.fs line "), std::string::npos) << app->programProblem;
    EXPECT_TRUE(app->programs.waterShader->loaded);
    EXPECT_EQ(Changed(before, frame), 0.0) << "the old program draws on";
    const auto magenta = [](const glm::vec3& p) { return p.r > 200 && p.g < 120 && p.b > 200; };
    EXPECT_GT(frame.share(magenta), 0.0005);

    // Mended: the programs of that file take the new source, the others stay as they were, and
    // the message goes.
    const Shader& textProgram = *app->programs.textShader;
    const Shader& waterProgram = *app->programs.waterShader;
    const GLuint text = textProgram.fragmentShader, waterBuild = waterProgram.fragmentShader,
                 waterName = waterProgram.program;
    Save(water, Replaced(source, R"(void main\(\)\s*\{)", "void main() {\n    discard;"));
    run(1, 1.0 / 30.0);
    EXPECT_EQ(app->programProblem, "");
    EXPECT_TRUE(app->texts->problemLines.empty());
    EXPECT_EQ(textProgram.fragmentShader, text);
    EXPECT_NE(waterProgram.fragmentShader, waterBuild);
    EXPECT_EQ(waterProgram.program, waterName) << "rebuilt under its name";
    EXPECT_EQ(frame.share(magenta), 0.0);
    EXPECT_NE(frame.rgb, before.rgb) << "the water is drawn by the new source, which draws none";
}
