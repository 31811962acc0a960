// Files changed on disk reported once each, whether written in place or replaced by a rename,
// with the folder's other files and unwatched folders left out.
#include "platform/FileWatcher.h"

#include <gtest/gtest.h>

#include <fstream>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Gives each test a fresh folder tree whose files exist before any watcher does, so a later poll
// reports only what the test itself changes. The process id in the root's name keeps test
// processes running at the same time apart.
class FileWatcherTest : public testing::Test {
protected:
    void SetUp() override
    {
        fs::remove_all(root);
        fs::create_directories(root / "programs");
        fs::create_directories(root / "elsewhere");
        Write(root / "script.json", "{}");
        Write(root / "other.txt", "x");
        Write(root / "programs" / "a.fs", "x");
    }
    void TearDown() override { fs::remove_all(root); }
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next poll.
    static void Write(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }

    const fs::path root = fs::temp_directory_path() / ("quenlo-watch-" + std::to_string(getpid()));
};

} // namespace

TEST_F(FileWatcherTest, ReportsWritesAndRenamesOfWatchedFilesOnly)
{
    FileWatcher watcher;
    watcher.watch(root / "script.json");
    watcher.watch(root / "programs");
    EXPECT_TRUE(watcher.poll().empty());

    Write(root / "script.json", "{ }");
    Write(root / "script.json", "{  }");
    Write(root / "other.txt", "y");
    Write(root / "elsewhere" / "script.json", "{}");
    EXPECT_EQ(watcher.poll(), std::vector<fs::path>{root / "script.json"}) << "twice written, reported once";
    EXPECT_TRUE(watcher.poll().empty());

    // An editor's save: a new file renamed over the old one, which keeps being watched.
    Write(root / "programs" / "a.fs.new", "y");
    fs::rename(root / "programs" / "a.fs.new", root / "programs" / "a.fs");
    Write(root / "script.json.new", "{}");
    fs::rename(root / "script.json.new", root / "script.json");
    // The paths come sorted, not in the order of the events. The watched folder also reports its
    // passing a.fs.new, while script.json.new stays out because only script.json is watched beside
    // it.
    EXPECT_EQ(watcher.poll(), (std::vector<fs::path>{root / "programs" / "a.fs", root / "programs" / "a.fs.new",
                                                     root / "script.json"}));
    // This write goes to the file the rename put in place; a watch tied to the replaced file would
    // miss it.
    Write(root / "script.json", "{}");
    EXPECT_EQ(watcher.poll(), std::vector<fs::path>{root / "script.json"});
}

TEST_F(FileWatcherTest, FollowsALinkToWhereTheFileIs)
{
    fs::create_symlink(root / "script.json", root / "elsewhere" / "linked.json");
    FileWatcher watcher;
    watcher.watch(root / "elsewhere" / "linked.json");
    // Nothing changes in the link's own folder, yet the report must name the path given to watch,
    // not the target.
    Write(root / "script.json", "{ }");
    EXPECT_EQ(watcher.poll(), std::vector<fs::path>{root / "elsewhere" / "linked.json"});
}
