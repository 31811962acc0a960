/*
 * Prints each message to the console, then copies it into a fixed ring; the three severities share
 * one writer, which advances the position and count that readers fetch through the getters.
 */
#include "core/Log.h"

#include <iostream>

namespace {

std::unique_ptr<LogRing> ring;
int newestIndex = -1;
int count = 0;
std::uint64_t entries = 0;
LogClock logClock = nullptr;

void AddToRing(const std::string& text, LogLevel level)
{
    if (!ring)
        return;
    const double t = logClock ? logClock() : 0.0;
    // Index 19 wraps to 0 and the initial -1 also leads to 0, so a full ring overwrites its oldest
    // entry.
    const int i = (newestIndex + 1 == LogRingSize) ? 0 : newestIndex + 1;
    if (count < LogRingSize)
        ++count;
    LogEntry& entry = (*ring)[static_cast<size_t>(i)];
    entry.message = text;
    entry.sequence = ++entries;
    entry.time = t;
    entry.level = level;
    newestIndex = i;
}

} // namespace

void CreateLogRing()
{
    ring = std::make_unique<LogRing>();
    newestIndex = -1;
    count = 0;
    entries = 0;
}

// The index and count keep their last values, so check GetLogRing() for null before using them.
void DestroyLogRing() { ring.reset(); }
LogRing* GetLogRing() { return ring.get(); }
int LogNewestIndex() { return newestIndex; }
int LogCount() { return count; }
void SetLogClock(LogClock clock) { logClock = clock; }

void LogInfo(const std::string& text)
{
    std::cout << text << std::endl;
    AddToRing(text, LogLevel::Info);
}

void LogWarning(const std::string& text)
{
    std::cerr << "WARN: " << text << std::endl;
    AddToRing(text, LogLevel::Warning);
}

void LogError(const std::string& text)
{
    std::cerr << "ERROR: " << text << std::endl;
    AddToRing(text, LogLevel::Error); // this platform has no debugger output channel to feed
}

// str() throws if arguments are still missing, before anything is printed or stored.
void LogInfo(const boost::format& text) { LogInfo(text.str()); }
void LogWarning(const boost::format& text) { LogWarning(text.str()); }
void LogError(const boost::format& text) { LogError(text.str()); }
