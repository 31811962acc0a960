// Where a program reads its files from: the folder it is given, or the one installed with it, and
// what keeps a folder from serving.
#include "core/ResourceFolder.h"
#include "gl/TempFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

// This test program stands in for an installed one: PREFIX/bin/program finds PREFIX/share/NAME,
// here the build folder's share/ beside the folder the test program is in.
TEST(ResourceFolder, AProgramWithoutAFolderOfItsOwnFindsTheOneInstalledBesideIt)
{
    const std::string name = "quenlo-resources-" + std::to_string(getpid());
    const fs::path installed = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "share" / name;
    const fs::path here = fs::temp_directory_path() / (name + "-here");
    fs::create_directory(here);
    const fs::path missing = here / "missing";
    EXPECT_EQ(InstalledResourceFolder(name), fs::path()) << "nothing is installed yet";
    EXPECT_EQ(ChooseResourceFolder(missing, false, name), missing);

    fs::create_directories(installed);
    EXPECT_EQ(InstalledResourceFolder(name), installed);
    const struct {
        fs::path given;
        bool explicitly;
        fs::path chosen;
    } cases[] = {
        {missing, false, installed}, // the default is not in the working directory
        {here, false, here},         // it is: a run from the source tree
        {missing, true, missing},    // what the user names wins, even when it is not there
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChooseResourceFolder(c.given, c.explicitly, name), c.chosen) << c.given << " " << c.explicitly;
    fs::remove(installed);
    std::error_code notEmpty;
    fs::remove(installed.parent_path(), notEmpty); // only when nothing else is there
    fs::remove_all(here);
}

TEST(ResourceFolder, TheFirstMissingOrEmptySubfolderIsNamedWithTheFolderResolved)
{
    const TempFolder root("quenlo-resource-folder");
    root.write("file/placeholder", "");
    root.write("plain", "not a folder");
    root.write("partial/shaders/a.vs", "");
    fs::create_directories(root.path / "partial" / "models");
    root.write("complete/shaders/a.vs", "");
    root.write("complete/models/a.dae", "");
    const std::vector<ResourceSubfolder> needed = {{"shaders", ""}, {"models", " (the build makes them)"}};

    const struct {
        fs::path folder;
        std::string problem;
    } cases[] = {
        {root.path / "absent", "The resource folder " + (root.path / "absent").string() + " does not exist"},
        {root.path / "plain", "The resource folder " + (root.path / "plain").string() + " does not exist"},
        {root.path / "file", "The resource folder " + (root.path / "file").string() + " has no shaders"},
        {root.path / "partial",
         "The resource folder " + (root.path / "partial").string() + " has no models (the build makes them)"},
        {root.path / "complete", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(ResourceFolderProblem(c.folder, needed), c.problem);
    }

    // A relative folder is named as found from the working directory.
    const fs::path previous = fs::current_path();
    fs::current_path(root.path);
    EXPECT_EQ(ResourceFolderProblem("partial", {{"textures", ""}}),
              "The resource folder " + (fs::current_path() / "partial").string() + " has no textures");
    EXPECT_EQ(ResourceFolderProblem("complete", {}), "");
    fs::current_path(previous);
}
