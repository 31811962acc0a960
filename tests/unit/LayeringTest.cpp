// The engine's modules may include only the modules they declare (the module table that the build
// writes), nothing in the engine may include the show, and the examples use the engine alone.
#include "gl/TempFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using ModuleTable = std::map<std::string, std::set<std::string>>;

// Lines "module: used used ...", as the build writes them.
ModuleTable ReadModuleTable(const fs::path& path)
{
    // If the file cannot be opened the loop never runs and the table comes back empty, which the
    // caller has to check.
    ModuleTable table;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string name;
        words >> name;
        // The test for empty comes first because back() needs at least one character. Blank lines
        // and lines whose first word does not end in a colon are passed over.
        if (name.empty() || name.back() != ':')
            continue;
        name.pop_back();
        // Indexing creates the entry even when no names follow, so "core:" yields a known module
        // that may use nothing, as distinct from an unknown one. A module listed twice has its
        // sets merged.
        std::set<std::string>& uses = table[name];
        for (std::string use; words >> use;)
            uses.insert(use);
    }
    return table;
}

struct Include {
    int line;
    std::string path;
    bool angled;
};

// Quoted includes, and those in angle brackets too: every module's folder is on the include path,
// so <render/Mesh.h> would reach a module as surely as "render/Mesh.h".
std::vector<Include> Includes(const fs::path& file)
{
    // Anchored to the start of the line with only blanks allowed before the #, so "  #  include"
    // matches and a directive behind // does not.
    static const std::regex directive(R"re(^\s*#\s*include\s*["<]([^">]+)[">])re");
    std::vector<Include> includes;
    std::ifstream in(file);
    std::string text;
    for (int line = 1; std::getline(in, text); ++line) {
        std::smatch match;
        // match[0] ends at the closing delimiter, so a '<' in a comment after a quoted include
        // does not mark it as angled.
        if (std::regex_search(text, match, directive))
            includes.push_back({line, match[1], match[0].str().find('<') != std::string::npos});
    }
    return includes;
}

std::vector<fs::path> SourcesUnder(const fs::path& folder)
{
    std::vector<fs::path> files;
    // The directory iterator throws on a missing folder; a tree without one of the folders simply
    // has no sources there.
    if (!fs::exists(folder))
        return files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string extension = entry.path().extension().string();
        if (entry.is_regular_file() && (extension == ".h" || extension == ".cpp"))
            files.push_back(entry.path());
    }
    // Directory iteration has no fixed order. Sorting makes the list of faults repeatable, which
    // the exact comparison in the second test depends on.
    std::sort(files.begin(), files.end());
    return files;
}

std::string FirstComponent(const std::string& includePath)
{
    // "render/Mesh.h" gives "render" and "../x.h" gives "..", while a bare "Local.h" gives an
    // empty string, which matches no module of the tables used here.
    const size_t slash = includePath.find('/');
    return slash == std::string::npos ? "" : includePath.substr(0, slash);
}

// One line per fault: "file:line: what is wrong", with paths relative to `root`.
std::vector<std::string> LayeringFaults(const fs::path& root, const ModuleTable& modules)
{
    // Faults are gathered in three passes, engine, show, then examples, each in sorted file order
    // and by line within a file.
    std::vector<std::string> faults;
    const fs::path src = root / "src", demo = root / "demo";
    const auto where = [&root](const fs::path& file, int line) {
        return fs::relative(file, root).generic_string() + ":" + std::to_string(line) + ": ";
    };
    const auto isShowFile = [&demo](const std::string& includePath) {
        // A leading "demo/" is cut off, so "demo/DemoApp.h" and "DemoApp.h" both lead to the same
        // file in the show's folder. Whether it counts as the show's is decided by the file
        // existing there.
        const std::string name = includePath.rfind("demo/", 0) == 0 ? includePath.substr(5) : includePath;
        return fs::exists(demo / name);
    };

    for (const fs::path& file : SourcesUnder(src)) {
        // The first folder below src names the module. For a file directly in src this is the
        // file's own name, which the table does not contain.
        const std::string module = fs::relative(file, src).begin()->string();
        if (!modules.count(module)) {
            faults.push_back(where(file, 0) + "lies outside every module folder");
            continue;
        }
        for (const Include& include : Includes(file)) {
            const std::string used = FirstComponent(include.path);
            // <GL/glew.h> stops here because GL is no module, whereas <text/Font.h> goes on to the
            // same checks as a quoted include.
            if (include.angled && !modules.count(used))
                continue; // a system or library header
            // Tested before the module lookup, so that an include of the show gets this message
            // and not the one about naming no module. After that a module may include itself and
            // the modules listed for it; what those use in turn does not count.
            if (isShowFile(include.path))
                faults.push_back(where(file, include.line) + "the engine includes the show's \"" + include.path + "\"");
            else if (!modules.count(used))
                faults.push_back(where(file, include.line) + "\"" + include.path +
                                 "\" names no module; write engine includes as \"module/File.h\"");
            else if (used != module && !modules.at(module).count(used))
                faults.push_back(where(file, include.line) + module + " includes \"" + include.path + "\" but does not use " +
                                 used + " (allowed: " + ::testing::PrintToString(modules.at(module)) + ")");
        }
    }
    // The show may use every module. Any other quoted include must exist relative to the folder of
    // the file that includes it.
    for (const fs::path& file : SourcesUnder(demo))
        for (const Include& include : Includes(file))
            if (!include.angled && !modules.count(FirstComponent(include.path)) &&
                !fs::exists(file.parent_path() / include.path))
                faults.push_back(where(file, include.line) + "\"" + include.path +
                                 "\" is neither an engine module's header nor a file of the show");
    // An example is a program on the engine like any other: its own files and the modules' headers.
    for (const fs::path& file : SourcesUnder(root / "examples"))
        for (const Include& include : Includes(file)) {
            const bool module = modules.count(FirstComponent(include.path)) > 0;
            if (include.angled && !module)
                continue;
            const fs::path own = file.parent_path() / include.path;
            const bool exists = fs::exists(own);
            // canonical() throws for a path that does not exist, hence the condition. It removes
            // the ".." steps, so "../../demo/DemoOwn.h" can be recognised by its real place.
            const fs::path resolved = exists ? fs::canonical(own) : own;
            // Two routes lead to the show: a path that begins with "demo/", whether or not it
            // exists, and an existing file that resolves to a place under the demo folder. The
            // added "/" keeps a neighbour such as "demo2" from matching.
            const bool show = include.path.rfind("demo/", 0) == 0 ||
                              (exists && resolved.string().rfind(fs::weakly_canonical(demo).string() + "/", 0) == 0);
            // Must precede the existence test, which a relative path into the show's folder would
            // pass.
            if (show)
                faults.push_back(where(file, include.line) + "the example includes the show's \"" + include.path + "\"");
            else if (!module && !exists)
                faults.push_back(where(file, include.line) + "\"" + include.path +
                                 "\" is neither an engine module's header nor a file of the example");
        }
    return faults;
}

} // namespace

TEST(LayeringTest, TheEngineTheShowAndTheExamplesKeepToTheModuleTable)
{
    const ModuleTable modules = ReadModuleTable(QUENLO_MODULE_TABLE);
    // An unreadable or cut-off table stops the test here with its path, before modules.at("core")
    // could throw on a missing entry.
    ASSERT_GE(modules.size(), 8u) << "no module table at " << QUENLO_MODULE_TABLE;
    ASSERT_TRUE(modules.at("core").empty()) << "the lowest module uses nothing";
    const std::vector<std::string> faults = LayeringFaults(QUENLO_SOURCE_DIR, modules);
    EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
}

TEST(LayeringTest, EveryWrongIncludeIsNamedWithItsFileAndLine)
{
    const TempFolder root("layering");
    // render and text may each use core but not each other, and core may use nothing.
    const ModuleTable modules = {{"core", {}}, {"render", {"core"}}, {"text", {"core"}}};
    root.write("src/core/Log.cpp", "#include \"core/Log.h\"\n\n#include \"render/Renderer.h\"\n");
    root.write("src/render/Renderer.cpp",
          "#include \"render/Renderer.h\"\n#include \"core/Log.h\"\n#include \"DemoApp.h\"\n#include \"Local.h\"\n"
          "  #  include \"demo/DemoApp.h\"\n#include <GL/glew.h>\n// #include \"text/Font.h\" in a comment\n"
          "#include <text/Font.h>\n");
    root.write("src/Stray.cpp", "");
    root.write("demo/DemoApp.h", "#include \"render/Renderer.h\"\n#include \"DemoOwn.h\"\n#include \"Missing.h\"\n");
    root.write("demo/DemoOwn.h", "");
    // The first three includes, a module's header, the example's own file and a system header, are
    // allowed. The fourth is caught by where it resolves and the fifth by its prefix.
    root.write("examples/spin/main.cpp", "#include \"render/Renderer.h\"\n#include \"Own.h\"\n#include <vector>\n"
                                         "#include \"../../demo/DemoOwn.h\"\n#include \"demo/DemoApp.h\"\n#include \"Missing.h\"\n");
    root.write("examples/spin/Own.h", "");

    // ElementsAre demands exactly these entries in this order, so it also proves that the
    // permitted includes raise nothing. Stray.cpp comes first because an uppercase S sorts before
    // the c of core.
    EXPECT_THAT(LayeringFaults(root.path, modules),
                ::testing::ElementsAre(
                    "src/Stray.cpp:0: lies outside every module folder",
                    "src/core/Log.cpp:3: core includes \"render/Renderer.h\" but does not use render (allowed: {})",
                    "src/render/Renderer.cpp:3: the engine includes the show's \"DemoApp.h\"",
                    "src/render/Renderer.cpp:4: \"Local.h\" names no module; write engine includes as \"module/File.h\"",
                    "src/render/Renderer.cpp:5: the engine includes the show's \"demo/DemoApp.h\"",
                    "src/render/Renderer.cpp:8: render includes \"text/Font.h\" but does not use text (allowed: { \"core\" })",
                    "demo/DemoApp.h:3: \"Missing.h\" is neither an engine module's header nor a file of the show",
                    "examples/spin/main.cpp:4: the example includes the show's \"../../demo/DemoOwn.h\"",
                    "examples/spin/main.cpp:5: the example includes the show's \"demo/DemoApp.h\"",
                    "examples/spin/main.cpp:6: \"Missing.h\" is neither an engine module's header nor a file of the example"));
}
