#include "platform/Interrupt.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iostream>

#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// This is the type a handler may write while the interrupted code reads it.
volatile std::sig_atomic_t caught = 0;

// A file, folder or child of what is cut short. Written whole before it is linked in and never
// freed, so that a signal handler can read every entry it reaches; dropping one only clears `active`.
struct Entry {
    Entry(std::string p, int child, Entry* after) : path(std::move(p)), pid(child), next(after) {}
    const std::string path; // "" for a child
    const int pid;          // 0 for a path
    std::atomic<bool> active{true};
    Entry* const next;
};
std::atomic<Entry*> entries{nullptr};

// The run's words, and the second signal's line in two halves around the signal's name, made
// before the handler may need them.
std::string subject = "The program", outcome, secondStart = "WARN: The program ended at once by a second ",
                                              secondEnd = "\n";

Entry* Find(const std::string& path, int pid)
{
    for (Entry* e = entries.load(std::memory_order_acquire); e; e = e->next)
        if (e->pid == pid && e->path == path)
            return e;
    return nullptr;
}

void Add(const std::string& path, int pid)
{
    if (Entry* e = Find(path, pid))
        e->active = true;
    else
        entries.store(new Entry(path, pid, entries.load(std::memory_order_relaxed)), std::memory_order_release);
}

void Drop(const std::string& path, int pid)
{
    if (Entry* e = Find(path, pid))
        e->active = false;
}

void Write(const char* text) { (void)!write(STDERR_FILENO, text, std::strlen(text)); }

// The folder's files and then the folder, with system calls alone. A few passes, since removing
// entries while reading the folder may skip some.
void RemoveFolder(const char* path)
{
    for (int pass = 0; pass < 3 && rmdir(path) != 0 && errno == ENOTEMPTY; ++pass) {
        const int folder = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0)
            return;
        alignas(dirent64) char buffer[4096];
        for (ssize_t n; (n = getdents64(folder, buffer, sizeof buffer)) > 0;)
            for (ssize_t at = 0; at < n;) {
                const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
                if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                    unlinkat(folder, entry->d_name, 0);
                at += entry->d_reclen;
            }
        close(folder);
    }
}

// Async-signal-safe: the writers first, so that nothing is written into what is removed.
void RemoveWhatIsCutShort()
{
    Entry* const first = entries.load(std::memory_order_acquire);
    for (Entry* e = first; e; e = e->next)
        if (e->active && e->pid > 0)
            kill(e->pid, SIGKILL);
    for (Entry* e = first; e; e = e->next)
        if (e->active && e->pid > 0)
            waitpid(e->pid, nullptr, 0);
    for (Entry* e = first; e; e = e->next)
        if (e->active && !e->path.empty() && unlink(e->path.c_str()) != 0 && errno == EISDIR)
            RemoveFolder(e->path.c_str());
}

const char* SignalName(int signal)
{
    switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "signal";
    }
}

void Remember(int signal)
{
    if (caught == 0) {
        caught = signal;
        return;
    }
    // A second one: no waiting for the frame loop, but nothing half made stays.
    RemoveWhatIsCutShort();
    Write(secondStart.c_str());
    Write(SignalName(signal));
    Write(secondEnd.c_str());
    _exit(128 + signal);
}

} // namespace

void CatchInterrupts()
{
    struct sigaction action = {};
    action.sa_handler = Remember;
    // One at a time: the second waits until the first has been noted.
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&action.sa_mask, signal);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
}

int InterruptSignal() { return caught; }

const char* InterruptName(int signal)
{
    switch (signal) {
    case SIGINT:
    case SIGTERM:
    case SIGHUP: return SignalName(signal);
    default: {
        static char number[16];
        std::snprintf(number, sizeof number, "signal %d", signal);
        return number;
    }
    }
}

void DescribeRun(const std::string& what, const std::string& leaves)
{
    subject = what;
    outcome = leaves;
    secondStart = "WARN: " + subject + " ended at once by a second ";
    secondEnd = (outcome.empty() ? "" : ": " + outcome) + "\n";
}

std::string InterruptedLine(int signal)
{
    return subject + " interrupted by " + InterruptName(signal) + (outcome.empty() ? "" : ": " + outcome);
}

void RemoveIfCutShort(const std::string& path) { Add(path, 0); }
void KeepIfCutShort(const std::string& path) { Drop(path, 0); }
void StopIfCutShort(int pid) { Add("", pid); }
void ForgetChild(int pid) { Drop("", pid); }

void EndCutShort(const std::string& why)
{
    RemoveWhatIsCutShort();
    std::cout.flush();
    if (const int signal = caught) {
        std::cerr << "WARN: " << InterruptedLine(signal) << std::endl;
        _exit(128 + signal);
    }
    std::cerr << "ERROR: " << subject << " stopped because " << why << (outcome.empty() ? "" : ": " + outcome)
              << std::endl;
    _exit(1);
}
