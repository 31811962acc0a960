/*
 * Runs real programs through ChildProcess and compares their exit status and logged output with
 * what was passed in. The log is read only after wait() returns, because until the program has
 * ended its output may be incomplete.
 */
#include "gl/TempFolder.h"
#include "core/Process.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <unistd.h>

namespace {

std::string Contents(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST(ChildProcess, ArgumentsAndInputReachTheProgramUnchangedAndItsStatusComesBack)
{
    const TempFolder folder("quenlo-process");
    const std::string log = (folder.path / "log").string();
    const std::string shellLike = "a b; $(echo no) `echo no` > x";

    // The format puts a bar after each argument, so one split at its spaces would show up as
    // "a|b;|" and so on.
    ChildProcess echo("printf", {"%s|", shellLike}, log);
    EXPECT_EQ(echo.wait(), 0);
    EXPECT_EQ(Contents(log), shellLike + "|") << "the argument went through a shell";
    EXPECT_FALSE(std::filesystem::exists(folder.path / "x"));

    // The same log is used again, and the check below expects cat's output alone: a new child
    // replaces the old contents.
    ChildProcess copy("cat", {}, log);
    ASSERT_TRUE(copy.write(shellLike.data(), shellLike.size()));
    // cat stops only at the end of its input, so the pipe's writing end must be closed before
    // waiting, or this would hang.
    EXPECT_EQ(copy.wait(), 0);
    EXPECT_EQ(Contents(log), shellLike);

    ChildProcess failing("false", {}, log);
    EXPECT_EQ(failing.wait(), 1);
    EXPECT_EQ(failing.wait(), -1) << "a second wait must not wait for some other child";
}

TEST(ChildProcess, InputReachesTheProgramWhenThisProcessHasNoStandardInput)
{
    // Started without one (a job scheduler, a service), the pipe to the child lands on descriptor 0.
    const TempFolder folder("quenlo-process-stdin");
    const std::string log = (folder.path / "log").string();
    // The lowest free descriptor is handed out first, so this has to happen before the child's
    // pipe is made.
    close(STDIN_FILENO);
    ChildProcess copy("cat", {}, log);
    ASSERT_TRUE(copy.write("frames", 6));
    EXPECT_EQ(copy.wait(), 0);
    EXPECT_EQ(Contents(log), "frames");
}

TEST(ChildProcess, AProgramNotOnThePathIsNotStarted)
{
    EXPECT_EQ(FindProgram("quenlo-no-such-program"), "");
    EXPECT_FALSE(FindProgram("cat").empty());
    EXPECT_THROW(ChildProcess("quenlo-no-such-program", {}, "/dev/null"), std::exception);
}

TEST(LastLines, KeepsOnlyTheEndOfTheFile)
{
    const TempFolder folder("quenlo-lastlines");
    // The final newline ends "four" and does not begin a fifth, empty line.
    folder.write("log", "one\ntwo\nthree\nfour\n");
    EXPECT_EQ(LastLines((folder.path / "log").string(), 2), "three\nfour\n");
    EXPECT_EQ(LastLines((folder.path / "missing").string(), 2), "");
}
