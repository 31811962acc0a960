// The generator records which job makes which file, so a missing file is made again, and only it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Runs the generator with `arguments`; returns what it printed.
std::string Generate(const std::string& arguments)
{
    std::string out;
    // The command goes through the shell, which splits the arguments at spaces. Error output is
    // joined to standard output, so the returned text holds the messages of both.
    FILE* pipe = popen((std::string(QUENLO_ASSETGEN) + " " + arguments + " 2>&1").c_str(), "r");
    // The character is kept as an int so that EOF stays distinct from a byte of 255.
    for (int c; pipe && (c = fgetc(pipe)) != EOF;)
        out += char(c);
    if (pipe) {
        // pclose waits for the generator and returns its wait status, which is 0 only for a normal
        // exit with code 0. A failure here is reported with the output, and the test goes on.
        EXPECT_EQ(pclose(pipe), 0) << out;
    }
    return out;
}

} // namespace

TEST(Manifest, AMissingFileIsMadeAgainByItsJobAlone)
{
    // The process id keeps test processes running at the same time apart; the removal clears what
    // an earlier process with the same id may have left.
    const fs::path folder = fs::temp_directory_path() / ("quenlo-manifest-" + std::to_string(getpid()));
    fs::remove_all(folder);
    const std::string common = "--resources " + (folder / "resources").string() + " --preview " + folder.string() +
                               " --manifest " + (folder / "manifest.txt").string() +
                               " --only textures/brickwall --only textures/sprites";
    Generate(common);
    const fs::path wall = folder / "resources" / "textures" / "brickwall.jpg";
    const fs::path bubble = folder / "resources" / "textures" / "bubble.png";
    // Fatal, because last_write_time below throws for a file that does not exist.
    ASSERT_TRUE(fs::exists(wall));
    std::stringstream manifest;
    manifest << std::ifstream(folder / "manifest.txt").rdbuf();
    // A manifest entry is searched for as the job's name, a tab and the path of the file it made.
    EXPECT_NE(manifest.str().find("textures/brickwall\t" + wall.string()), std::string::npos) << manifest.str();
    EXPECT_NE(manifest.str().find("textures/sprites\t" + bubble.string()), std::string::npos) << manifest.str();

    EXPECT_EQ(Generate(common + " --missing"), ""); // nothing missing: nothing runs

    fs::remove(bubble);
    // Taken after the first run and before the repair, so an equal time afterwards shows that the
    // wall was not written again.
    const auto wallTime = fs::last_write_time(wall);
    const std::string out = Generate(common + " --missing");
    EXPECT_NE(out.find("textures/sprites"), std::string::npos) << out;
    EXPECT_EQ(out.find("textures/brickwall"), std::string::npos) << out;
    EXPECT_TRUE(fs::exists(bubble));
    EXPECT_EQ(fs::last_write_time(wall), wallTime);
    fs::remove_all(folder);
}

// The example's content is a set of its own: only its files, in its own folder, the same bytes on
// every run (its test compares the frames drawn from them).
TEST(ContentSets, TheTurntablesSetWritesItsOwnFilesTheSameEveryTime)
{
    const fs::path folder = fs::temp_directory_path() / ("quenlo-content-sets-" + std::to_string(getpid()));
    fs::remove_all(folder);
    const auto files = [](const fs::path& root) {
        // The map sorts by path, so the comparisons below do not depend on the order in which the
        // directory is listed.
        std::map<std::string, std::string> found; // relative path, bytes
        for (const auto& entry : fs::recursive_directory_iterator(root))
            if (entry.is_regular_file()) {
                std::stringstream bytes;
                bytes << std::ifstream(entry.path(), std::ios::binary).rdbuf();
                found[fs::relative(entry.path(), root).string()] = bytes.str();
            }
        return found;
    };
    // Each run gets its own resource folder, while the previews go to the parent, outside both
    // trees that are compared.
    for (const char* run : {"first", "second"})
        Generate("--content turntable --resources " + (folder / run).string() + " --preview " + folder.string());
    const auto first = files(folder / "first");
    std::vector<std::string> names;
    for (const auto& [name, bytes] : first)
        names.push_back(name);
    // The expected names must be listed in sorted order, as the map yields them; an extra file
    // fails as surely as a missing one.
    EXPECT_EQ(names, (std::vector<std::string>{"models/amphora.dae", "models/floor.dae", "sounds/music-box.ogg",
                                               "textures/models/amphora.png", "textures/models/floor.png",
                                               "textures/models/plate.png"}));
    // Compares paths and bytes together. With EXPECT_TRUE a difference does not print the contents
    // of whole files.
    EXPECT_TRUE(first == files(folder / "second"));
    fs::remove_all(folder);
}
