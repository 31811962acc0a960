// The generator records which job makes which file, so a missing file is made again, and only it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Runs the generator with `arguments`; returns what it printed.
std::string Generate(const std::string& arguments)
{
    // Standard error is folded into the pipe, so the empty-output check below also covers
    // complaints, not only normal progress lines.
    std::string out;
    FILE* pipe = popen((std::string(QUENLO_ASSETGEN) + " " + arguments + " 2>&1").c_str(), "r");
    // The character is kept in an int so that a 0xFF byte stays distinct from EOF.
    for (int c; pipe && (c = fgetc(pipe)) != EOF;)
        out += char(c);
    if (pipe) {
        // pclose waits for the generator and returns its exit status, so a failed run fails the
        // test and shows its output.
        EXPECT_EQ(pclose(pipe), 0) << out;
    }
    return out;
}

} // namespace

TEST(Manifest, AMissingFileIsMadeAgainByItsJobAlone)
{
    // The process id keeps simultaneous test runs apart, and the removal clears what an earlier
    // process with the same id may have left.
    const fs::path folder = fs::temp_directory_path() / ("quenlo-manifest-" + std::to_string(getpid()));
    fs::remove_all(folder);
    const std::string common = "--resources " + (folder / "resources").string() + " --preview " + folder.string() +
                               " --manifest " + (folder / "manifest.txt").string() +
                               " --only textures/brickwall --only textures/sprites";
    Generate(common);
    const fs::path wall = folder / "resources" / "textures" / "brickwall.jpg";
    const fs::path bubble = folder / "resources" / "textures" / "bubble.png";
    ASSERT_TRUE(fs::exists(wall));
    std::stringstream manifest;
    manifest << std::ifstream(folder / "manifest.txt").rdbuf();
    // A manifest line pairs the job name with the path it wrote, separated by a tab.
    EXPECT_NE(manifest.str().find("textures/brickwall\t" + wall.string()), std::string::npos) << manifest.str();
    EXPECT_NE(manifest.str().find("textures/sprites\t" + bubble.string()), std::string::npos) << manifest.str();

    EXPECT_EQ(Generate(common + " --missing"), ""); // nothing missing: nothing runs

    fs::remove(bubble);
    // Read after the full run and before the repair, so an equal time at the end shows that the
    // wall was not rewritten.
    const auto wallTime = fs::last_write_time(wall);
    const std::string out = Generate(common + " --missing");
    EXPECT_NE(out.find("textures/sprites"), std::string::npos) << out;
    EXPECT_EQ(out.find("textures/brickwall"), std::string::npos) << out;
    EXPECT_TRUE(fs::exists(bubble));
    EXPECT_EQ(fs::last_write_time(wall), wallTime);
    fs::remove_all(folder);
}
