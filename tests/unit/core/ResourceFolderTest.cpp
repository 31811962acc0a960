// Where a program reads its files from: the folder it is given, or the one installed with it.
#include "core/ResourceFolder.h"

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
