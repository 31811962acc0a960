#include "SegmentJobs.h"

#include "Recorder.h"
#include "core/Log.h"
#include "core/Process.h"
#include "platform/Interrupt.h"

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// A piece that fails (killed, out of memory, a lost display) is recorded again up to this often.
constexpr int Attempts = 3;

struct Segment {
    int number = 0;
    fs::path log;
    std::unique_ptr<ChildProcess> process;
    bool done = false;
    int attempt = 1;
    std::string retried; // why it is being recorded again, for the progress line
};

// Seconds of the piece recorded so far, from the last progress line in its log (a piece's last
// line says all of it).
double RecordedSeconds(const fs::path& log)
{
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    static const std::regex progress("Recording: +([0-9.]+) s of");
    double seconds = 0.0;
    const std::string all = text.str();
    for (auto it = std::sregex_iterator(all.begin(), all.end(), progress); it != std::sregex_iterator(); ++it)
        seconds = std::stod((*it)[1]);
    return seconds;
}

void ShowProgress(const std::vector<Segment>& segments, double seconds, Clock::time_point started, bool terminal)
{
    double done = 0.0;
    int running = 0;
    std::string again;
    for (const Segment& s : segments) {
        done += RecordedSeconds(s.log);
        running += s.done ? 0 : 1;
        if (!s.retried.empty())
            again += (again.empty() ? "; again: " : ", ") + s.retried;
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    char line[160];
    std::snprintf(line, sizeof line, "Recording in %zu segments: %6.1f s of %.1f s  %5.1f %%  %d running  %.0f s so far",
                  segments.size(), done, seconds, 100.0 * std::min(done / seconds, 1.0), running, elapsed);
    if (terminal)
        std::cout << '\r' << line << again << "    " << std::flush;
    else
        std::cout << line << again << std::endl;
}

// The process of the piece: this program with its own `arguments` and the piece's --segment.
std::unique_ptr<ChildProcess> StartSegment(const Segment& s, int jobs, std::vector<std::string> arguments)
{
    // This very program, even if its file was replaced since it started.
    arguments.insert(arguments.end(), {"--segment", std::to_string(s.number) + "/" + std::to_string(jobs)});
    return std::make_unique<ChildProcess>("/proc/self/exe", arguments, s.log.string());
}

// How a piece's process ended, for people.
std::string HowItEnded(int status) { return status < 0 ? "it was killed" : "exit status " + std::to_string(status); }

// Whether a piece that ended so is worth recording again: not when somebody asked it to stop.
bool Retriable(int status) { return status != 128 + SIGHUP && status != 128 + SIGINT && status != 128 + SIGTERM; }

// Waits for the descendants a killed piece left behind (its encoder, its virtual display), which
// this process adopted, so that nothing writes into a piece while it is removed.
void ReapOrphans()
{
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
        const pid_t ended = waitpid(-1, nullptr, WNOHANG);
        if (ended < 0 && errno != EINTR)
            return; // none left
        if (ended == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Asks every running piece to stop at once and gives them time to remove their partial files; what
// has not ended by then is killed.
void StopAll(std::vector<Segment>& segments)
{
    int running = 0;
    for (Segment& s : segments)
        if (!s.done) {
            s.process->requestStop();
            ++running;
        }
    if (running > 0)
        LogInfo(boost::format("Stopping %1% segments") % running);
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    for (Segment& s : segments) {
        while (!s.done && !s.process->poll() && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        s.process.reset(); // kills one that is still running
        s.done = true;
    }
    ReapOrphans();
}

} // namespace

void RemoveSegments(const std::string& record, int jobs)
{
    for (int k = 1; k <= jobs; ++k)
        Recorder::RemoveRecording(Recorder::PiecePath(record, k, jobs));
}

int RecordSegments(const std::string& record, int jobs, double seconds, const std::vector<std::string>& arguments)
{
    const bool terminal = isatty(STDOUT_FILENO) != 0;
    // Descendants of a piece that dies become this process's, to be waited for.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    std::vector<Segment> segments(static_cast<size_t>(jobs));
    for (int k = 1; k <= jobs; ++k) {
        Segment& s = segments[size_t(k - 1)];
        s.number = k;
        // Among the piece's partial files: removed with them whatever happens.
        s.log = Recorder::PartialFile(Recorder::PiecePath(record, k, jobs), "log");
        // A piece is the caller's to remove, even when this process is cut short.
        RemoveIfCutShort(Recorder::PiecePath(record, k, jobs).string());
        RemoveIfCutShort(s.log.string());
        s.process = StartSegment(s, jobs, arguments);
    }
    LogInfo(boost::format("Recording %1% segments at once") % jobs);

    const auto started = Clock::now();
    auto lastProgress = started;
    int status = 0;
    std::string failure;
    for (int left = jobs; left > 0 && status == 0;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (const int signal = InterruptSignal()) {
            status = 128 + signal;
            failure = InterruptedLine(signal);
            break;
        }
        bool retriedNow = false;
        for (Segment& s : segments) {
            const auto ended = s.done ? std::nullopt : s.process->poll();
            if (!ended)
                continue;
            if (*ended == 0) {
                s.done = true;
                --left;
                continue;
            }
            const std::string which = "Segment " + std::to_string(s.number) + " of " + std::to_string(jobs);
            if (s.attempt < Attempts && Retriable(*ended)) {
                LogWarning(which + " failed (" + HowItEnded(*ended) + "): recording it again, attempt " +
                           std::to_string(s.attempt + 1) + " of " + std::to_string(Attempts) + "; its last lines:\n" +
                           LastLines(s.log.string(), 3));
                s.retried = "segment " + std::to_string(s.number) + " (" + HowItEnded(*ended) + ")";
                ++s.attempt;
                // Whatever the failed attempt left beside its piece goes; the next one starts afresh.
                Recorder::RemoveRecording(Recorder::PiecePath(record, s.number, jobs));
                s.process = StartSegment(s, jobs, arguments);
                retriedNow = true;
                continue;
            }
            s.done = true;
            --left;
            if (status == 0) {
                status = 1;
                failure = which + " failed (" + HowItEnded(*ended) + "); its last lines:\n" +
                          LastLines(s.log.string(), 6) + "Nothing was written.";
            }
        }
        if (retriedNow || Clock::now() - lastProgress > (terminal ? std::chrono::milliseconds(500) : std::chrono::milliseconds(10000))) {
            lastProgress = Clock::now();
            ShowProgress(segments, seconds, started, terminal);
        }
    }
    if (terminal)
        std::cout << std::endl;
    StopAll(segments);
    std::error_code ignored;
    for (const Segment& s : segments)
        fs::remove(s.log, ignored);
    if (status != 0) {
        // An interruption is the person's wish, as in a recording in one piece; the caller removes the pieces.
        if (status > 128)
            LogWarning(failure);
        else
            LogError(failure);
        return status;
    }
    LogInfo(boost::format("Recorded %1% segments in %2$.1f s") % jobs %
            std::chrono::duration<double>(Clock::now() - started).count());
    return 0;
}
