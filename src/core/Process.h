#pragma once
// Other programs run by this one (the video encoder, a virtual display, pieces of a recording):
// started directly, never through a shell, so no file name can change what runs; their output goes
// to a log file for error messages. None outlives this program.
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The full path of `program` found on the PATH (or `program` itself when it is a path to a program),
// or "" when it is not there.
std::string FindProgram(const std::string& program);

class ChildProcess {
public:
    // Starts `program` (found on the PATH) with `arguments`; its standard input is a pipe this
    // process writes to, its output and errors go to `logFile` (to this process's own streams when
    // it is ""). Throws when it cannot start.
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments, const std::string& logFile);
    // Kills a child that is still running.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // False when the child no longer reads (it ended or failed).
    bool write(const void* data, size_t bytes);
    // Closes the pipe and waits; the exit status, or -1 when the child did not exit normally.
    int wait();
    // As wait(), but when `stopAsked` turns true meanwhile (it is asked every few milliseconds), the
    // child is stopped and there is no status.
    std::optional<int> waitUnless(const std::function<bool()>& stopAsked);
    // The exit status (as wait()) once the child has ended, nothing while it runs.
    std::optional<int> poll();
    // Asks the child to end (SIGTERM), so that it can clean up, and waits for it.
    void stop();
    // Asks the child to end (SIGTERM) without waiting.
    void requestStop();
    // The child's process id while it has not been waited for, else -1.
    int id() const { return pid; }

private:
    int pid = -1;
    int input = -1;
};

// How a program run by RunCapturing ended, and what it wrote.
struct CapturedRun {
    int status = -1;         // its exit status; -1 when it did not exit by itself
    int signal = 0;          // the signal that ended it; 0 when none did
    bool timedOut = false;   // killed for running longer than allowed
    bool overflowed = false; // killed for writing more than allowed
    std::string out;         // its standard output
    std::string err;         // the end of its standard error
};

// Runs the program at `path` with `arguments` and no input until it ends, taking in what it writes;
// kills it once it has run `seconds` or written more than `outputLimit` bytes. Like every child
// of this program it never outlives it. Throws when it cannot start.
CapturedRun RunCapturing(const std::string& path, const std::vector<std::string>& arguments, double seconds,
                         size_t outputLimit);

// The last `lines` lines of a text file, for error messages.
std::string LastLines(const std::string& file, int lines);

// While it lives, whatever this process writes to its standard error (at the descriptor, so a
// library's own diagnostics too) is discarded. For libraries that report on the terminal what the
// program handles itself: the audio stack probing for a sound card that is not there. It silences
// every thread, so it is for brief spans of start-up only.
class QuietStandardError {
public:
    QuietStandardError();
    ~QuietStandardError();
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

private:
    int saved = -1;
};
