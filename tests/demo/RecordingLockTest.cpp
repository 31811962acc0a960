// The lock a recording holds on its target: a file beside it while held, gone afterwards, also
// where the file system has no locks to give.
#include "Recorder.h"
#include "gl/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Set, this process's file systems give no locks, as some network file systems do not.
bool locksRefused = false;

std::vector<std::string> FilesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

} // namespace

// Taken before the C library's own: the recorder's calls land here.
extern "C" int flock(int fd, int operation) noexcept
{
    if (locksRefused) {
        errno = ENOLCK;
        return -1;
    }
    return int(syscall(SYS_flock, fd, operation));
}

TEST(RecordingLock, IsAFileBesideTheTargetWhileHeldAndNoneWhereLocksAreRefused)
{
    TempFolder folder("quenlo-lock");
    const std::string target = (folder.path / "show.mp4").string();
    std::string problem;
    {
        const auto lock = RecordingLock::Take(target, "process 1: ondrevia", problem);
        ASSERT_NE(lock, nullptr);
        EXPECT_EQ(problem, "");
        EXPECT_EQ(FilesIn(folder.path), std::vector<std::string>{".show.mp4.lock"});
        std::string again;
        EXPECT_EQ(RecordingLock::Take(target, "process 2: ondrevia", again), nullptr);
        EXPECT_NE(again.find("another run is recording to it (process 1: ondrevia)"), std::string::npos) << again;
    }
    EXPECT_TRUE(FilesIn(folder.path).empty());

    // Without locks the run goes on unguarded, and leaves no lock file behind.
    locksRefused = true;
    EXPECT_EQ(RecordingLock::Take(target, "process 3: ondrevia", problem), nullptr);
    EXPECT_EQ(problem, "");
    EXPECT_TRUE(FilesIn(folder.path).empty());

    // A lock file that was there already is not this run's to remove.
    folder.write(".show.mp4.lock", "process 4: ondrevia\n");
    EXPECT_EQ(RecordingLock::Take(target, "process 5: ondrevia", problem), nullptr);
    EXPECT_EQ(problem, "");
    EXPECT_EQ(FilesIn(folder.path), std::vector<std::string>{".show.mp4.lock"});
    locksRefused = false;
}
