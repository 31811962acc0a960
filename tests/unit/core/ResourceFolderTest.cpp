#include "core/ResourceFolder.h"
#include "gl/TempFolder.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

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
