/*
 * Checks the log ring's slot order and wraparound, the stream and prefix of each level, the time
 * stamps, and logging without a ring. The ring and the clock are shared by the whole process, so
 * each test creates its own ring and destroys it, and console output is captured around the log
 * calls.
 */
#include "core/Log.h"

#include <gtest/gtest.h>

TEST(LogRing, KeepsTheLatestTwentyMessagesInSlotOrder)
{
    CreateLogRing();
    EXPECT_EQ(LogNewestIndex(), -1);
    EXPECT_EQ(LogCount(), 0);

    testing::internal::CaptureStdout();
    LogInfo("message 0");
    EXPECT_EQ(LogNewestIndex(), 0);
    EXPECT_EQ(LogCount(), 1);
    // Message i goes to slot i % 20, so 1 to 19 fill the remaining slots and 20 wraps round to
    // slot 0.
    for (int i = 1; i <= 20; ++i)
        LogInfo(boost::format("message %1%") % i);
    testing::internal::GetCapturedStdout();

    // The 21st message overwrote slot 0; the count stays at the ring size.
    EXPECT_EQ(LogNewestIndex(), 0);
    EXPECT_EQ(LogCount(), 20);
    const LogRing& ring = *GetLogRing();
    EXPECT_EQ(ring[0].message, "message 20");
    EXPECT_EQ(ring[1].message, "message 1");
    EXPECT_EQ(ring[19].message, "message 19");
    DestroyLogRing();
}

TEST(LogRing, EachLevelGoesToItsStreamWithItsPrefix)
{
    struct Case {
        // Lambdas without captures convert to this pointer type, which lets the rows reach both
        // the string and the boost::format form.
        void (*log)(const std::string&);
        LogLevel level;
        std::string out, err;
    };
    const Case cases[] = {
        {[](const std::string& t) { LogInfo(t); }, LogLevel::Info, "text\n", ""},
        {[](const std::string& t) { LogWarning(boost::format("%1%") % t); }, LogLevel::Warning, "", "WARN: text\n"},
        {[](const std::string& t) { LogError(t); }, LogLevel::Error, "", "ERROR: text\n"},
    };
    for (const Case& c : cases) {
        // A new ring for each level puts its entry in slot 0.
        CreateLogRing();
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        c.log("text");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
        const LogEntry& entry = (*GetLogRing())[0];
        EXPECT_EQ(entry.message, "text"); // stored without prefix or line end
        EXPECT_EQ(entry.level, c.level);
        DestroyLogRing();
    }
}

TEST(LogRing, EntriesAreStampedByTheInstalledClock)
{
    CreateLogRing();
    testing::internal::CaptureStdout();
    LogInfo("before the clock");
    SetLogClock([] { return 12.5; });
    LogInfo("with the clock");
    // Takes the clock out again, since it would otherwise stay installed after this test.
    SetLogClock(nullptr);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ((*GetLogRing())[0].time, 0.0);
    EXPECT_EQ((*GetLogRing())[1].time, 12.5);
    DestroyLogRing();
}

TEST(LogRing, LoggingAfterTheRingIsGoneStillReachesTheConsole)
{
    CreateLogRing();
    testing::internal::CaptureStdout();
    LogInfo("kept");
    DestroyLogRing();
    EXPECT_EQ(GetLogRing(), nullptr);
    testing::internal::CaptureStderr();
    LogError("after the ring");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: after the ring\n");
    testing::internal::GetCapturedStdout();
    // Index and count outlive the ring, and the error logged without one is not counted.
    EXPECT_EQ(LogNewestIndex(), 0);
    EXPECT_EQ(LogCount(), 1);
}
