#include "core/Process.h"

#include "core/Exception.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

std::string FindProgram(const std::string& program)
{
    if (program.find('/') != std::string::npos)
        return access(program.c_str(), X_OK) == 0 ? program : "";
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "";
    for (size_t start = 0; start <= folders.size();) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        const std::filesystem::path candidate = std::filesystem::path(folders.substr(start, end - start)) / program;
        if (end > start && access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
        start = end + 1;
    }
    return "";
}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& logFile)
{
    const std::string executable = FindProgram(program);
    if (executable.empty())
        QUENLO_THROW("The program '" + program + "' was not found on the PATH");
    // Close-on-exec, so no later child holds this pipe open and keeps the encoder from seeing its end.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        QUENLO_THROW("Could not create a pipe to '" + program + "'");
    // A child that stops reading must not end this process with SIGPIPE; write() reports it instead.
    std::signal(SIGPIPE, SIG_IGN);

    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    const pid_t parent = getpid();
    // No signal handler of this program may run in the child before it becomes the other program:
    // signals wait until the child has set them back to their defaults.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    pid = fork();
    if (pid == 0) {
        for (int signal = 1; signal < NSIG; ++signal) {
            struct sigaction action = {};
            if (sigaction(signal, nullptr, &action) == 0 && action.sa_handler != SIG_IGN && action.sa_handler != SIG_DFL) {
                action.sa_handler = SIG_DFL;
                action.sa_flags = 0;
                sigaction(signal, &action, nullptr);
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        // A group of its own: a Ctrl+C at the terminal is this program's to handle, and it stops
        // the child in an orderly way instead of the child dying mid-frame.
        setpgid(0, 0);
        // Nor does it outlive this program, however this program ends: a virtual display or a piece
        // of a recording left running would hold on to the machine.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(127);
        // A parent started without standard input got the pipe's end there: it only has to stay open.
        if (fds[0] != STDIN_FILENO)
            dup2(fds[0], STDIN_FILENO);
        else
            fcntl(STDIN_FILENO, F_SETFD, 0);
        const int log = logFile.empty() ? -1 : open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (log >= 0) {
            dup2(log, STDOUT_FILENO);
            dup2(log, STDERR_FILENO);
        }
        if (fds[0] != STDIN_FILENO)
            close(fds[0]);
        close(fds[1]);
        execv(executable.c_str(), argv.data());
        _exit(127);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    close(fds[0]);
    if (pid < 0) {
        close(fds[1]);
        QUENLO_THROW("Could not start '" + program + "'");
    }
    input = fds[1];
}

ChildProcess::~ChildProcess()
{
    if (input >= 0)
        close(input);
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

bool ChildProcess::write(const void* data, size_t bytes)
{
    const char* at = static_cast<const char*>(data);
    while (bytes > 0) {
        const ssize_t written = ::write(input, at, bytes);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        at += written;
        bytes -= size_t(written);
    }
    return true;
}

std::optional<int> ChildProcess::poll()
{
    if (pid <= 0)
        return -1;
    int status = 0;
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == 0 || (ended < 0 && errno == EINTR))
        return std::nullopt;
    pid = -1;
    return ended > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ChildProcess::stop()
{
    requestStop();
    wait();
}

void ChildProcess::requestStop()
{
    if (pid > 0)
        kill(pid, SIGTERM);
}

int ChildProcess::wait()
{
    if (input >= 0) {
        close(input);
        input = -1;
    }
    if (pid <= 0)
        return -1; // waited for already
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

// Reads what is there on `fd` into `into`, keeping at most `keep` bytes (the last ones when
// `keepEnd`); false once the writer has closed its end.
bool Drain(int fd, std::string& into, size_t keep, bool keepEnd, size_t& total)
{
    char buffer[65536];
    const ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n < 0)
        return errno == EINTR || errno == EAGAIN;
    if (n == 0)
        return false;
    total += size_t(n);
    into.append(buffer, size_t(n));
    if (into.size() > keep)
        into.erase(keepEnd ? 0 : keep, into.size() - keep);
    return true;
}

} // namespace

CapturedRun RunCapturing(const std::string& path, const std::vector<std::string>& arguments, double seconds,
                         size_t outputLimit)
{
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        QUENLO_THROW("Could not create a pipe to '" + path + "'");
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        QUENLO_THROW("Could not create a pipe to '" + path + "'");
    }
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    // Spawned rather than forked: a copy of this process's page tables (a GL driver's included)
    // costs more than the program's whole run. A group of its own keeps Ctrl+C this program's.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    if (spawned != 0) {
        close(out[0]);
        close(err[0]);
        QUENLO_THROW("Could not start '" + path + "': " + std::strerror(spawned));
    }

    CapturedRun run;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    bool outOpen = true, errOpen = true;
    size_t outTotal = 0, errTotal = 0;
    while ((outOpen || errOpen) && !run.timedOut && !run.overflowed) {
        pollfd fds[2] = {{outOpen ? out[0] : -1, POLLIN, 0}, {errOpen ? err[0] : -1, POLLIN, 0}};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            run.timedOut = true;
            break;
        }
        if (::poll(fds, 2, int(std::min<long long>(left.count(), 1000))) < 0 && errno != EINTR)
            break;
        if (outOpen && fds[0].revents)
            outOpen = Drain(out[0], run.out, outputLimit + 1, false, outTotal);
        if (errOpen && fds[1].revents)
            errOpen = Drain(err[0], run.err, 16384, true, errTotal);
        run.overflowed = outTotal > outputLimit;
    }
    close(out[0]);
    close(err[0]);
    // A program may close its output and still run: it gets what is left of its time.
    int status = 0;
    for (pid_t ended = 0; ended != pid;) {
        if (!run.timedOut && std::chrono::steady_clock::now() >= deadline)
            run.timedOut = true;
        if (run.timedOut || run.overflowed)
            kill(pid, SIGKILL);
        ended = waitpid(pid, &status, run.timedOut || run.overflowed ? 0 : WNOHANG);
        if (ended == 0)
            usleep(1000);
        else if (ended < 0 && errno != EINTR)
            break;
    }
    if (WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        run.signal = WTERMSIG(status);
    if (run.overflowed)
        run.out.clear();
    return run;
}

std::optional<int> ChildProcess::waitUnless(const std::function<bool()>& stopAsked)
{
    if (input >= 0) {
        close(input);
        input = -1;
    }
    for (;;) {
        if (const std::optional<int> status = poll())
            return status;
        if (stopAsked()) {
            stop();
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string LastLines(const std::string& file, int lines)
{
    std::ifstream in(file);
    std::deque<std::string> last;
    for (std::string line; std::getline(in, line);) {
        last.push_back(line);
        if (int(last.size()) > lines)
            last.pop_front();
    }
    std::string text;
    for (const std::string& line : last)
        text += line + "\n";
    return text;
}

QuietStandardError::QuietStandardError()
{
    std::fflush(stderr);
    std::cerr.flush();
    const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nowhere < 0)
        return;
    saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    if (saved >= 0)
        dup2(nowhere, STDERR_FILENO);
    close(nowhere);
}

QuietStandardError::~QuietStandardError()
{
    if (saved < 0)
        return;
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
}
