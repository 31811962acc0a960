#pragma once
// Three log operations, one per severity. Every message goes to the console at once and is kept,
// with its time and level, in a ring of the latest 20 for the on-screen console.
#include <boost/format.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <string>


enum class LogLevel : int { Info = 0, Warning = 1, Error = 2 };

struct LogEntry {
    std::string message;
    double time = 0.0;
    LogLevel level = LogLevel::Info;
    std::uint64_t sequence = 0; // 1 for the ring's first entry, then counting: tells a slot's entries apart
};

constexpr int LogRingSize = 20;
using LogRing = std::array<LogEntry, LogRingSize>;

// The ring is process-wide: it exists from the first statement of main until the frame loop ends.
// Outside that span logging still reaches the console but stores nothing.
void CreateLogRing();
void DestroyLogRing();
LogRing* GetLogRing();
int LogNewestIndex();
int LogCount();

// The clock that stamps log entries: the window library's, installed by the window once the
// library is up. Until then entries are stamped 0, as that clock reads before initialisation.
using LogClock = double (*)();
void SetLogClock(LogClock clock);

void LogInfo(const std::string& text);
void LogInfo(const boost::format& text);
void LogWarning(const std::string& text);
void LogWarning(const boost::format& text);
void LogError(const std::string& text);
void LogError(const boost::format& text);
