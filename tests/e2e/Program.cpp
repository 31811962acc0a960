/*
 * Starts the program in a child process, with its output going to files, and returns its exit
 * status and everything it wrote. While the child runs, the test's callback gets the path of the
 * growing output file and the child's pid. With the first it polls for lines the program prints,
 * with the second it finds the program's window and sends it keys and clicks. Waiting for a line
 * between two inputs is what keeps them in order, as the senders do not check that an input had
 * any effect.
 */
#include "Program.h"
#include "XEvents.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <X11/Xlib.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace

// The child's status is collected only after `whileRunning` returns, so its pid cannot pass to
// another process during the callback. The timeout also starts counting only then.
ProgramRun RunProgram(const ProgramOptions& options)
{
    // A folder of each run's own, so that a run started while another one runs keeps its output.
    static int runs = 0;
    const fs::path scratch =
        fs::temp_directory_path() / ("quenlo-e2e-" + std::to_string(getpid()) + "-" + std::to_string(++runs));
    fs::create_directories(scratch);
    const fs::path directory = options.workingDirectory.empty() ? scratch : options.workingDirectory;
    const fs::path outPath = scratch / "stdout.txt", errPath = scratch / "stderr.txt";

    const pid_t child = fork();
    if (child == 0) {
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, STDOUT_FILENO);
        // Sharing one open file gives both streams a common write position, so their lines stay in
        // the order written and do not overwrite each other.
        dup2(options.errorsIntoOutput ? out : err, STDERR_FILENO);
        if (chdir(directory.c_str()) != 0)
            _exit(127);
        for (const auto& name : options.unsetEnvironment)
            unsetenv(name.c_str());
        for (const auto& [name, value] : options.setEnvironment)
            setenv(name.c_str(), value.c_str(), 1);
        if (options.ownSession)
            setsid();
        // A wrapper comes first and receives the program and its arguments as its own; without one
        // the program is argv[0]. The pointers lead into `options`, which lives until the exec.
        std::vector<char*> argv;
        for (const auto& w : options.wrapper)
            argv.push_back(const_cast<char*>(w.c_str()));
        argv.push_back(const_cast<char*>(options.program.c_str()));
        for (const auto& a : options.args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached only if the exec failed. `_exit` skips the exit handlers and buffered output
        // inherited from the test process.
        _exit(127);
    }

    if (options.whileRunning)
        options.whileRunning(outPath, int(child));

    ProgramRun run;
    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            // Collects the killed child, so that no zombie remains and its files are no longer
            // written to when they are read.
            waitpid(child, &status, 0);
            status = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A child that timed out or died of a signal leaves `run.status` at its initial value.
    if (status != -1 && WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    run.out = ReadFile(outPath);
    run.err = ReadFile(errPath);
    fs::remove_all(scratch);
    return run;
}

std::string ShowResources()
{
    // Built once per test process and shared by its runs.
    static const fs::path folder = [] {
        const fs::path path = fs::temp_directory_path() / ("quenlo-e2e-resources-" + std::to_string(getpid()));
        fs::remove_all(path);
        fs::create_directories(path);
        fs::create_directory_symlink(QUENLO_SOURCE_DIR "/resources/shaders", path / "shaders");
        fs::create_symlink(QUENLO_SOURCE_DIR "/resources/script.json", path / "script.json");
        for (const char* part : {"textures", "models", "sounds"})
            fs::create_directory_symlink(fs::path(QUENLO_CONTENT_DIR) / part, path / part);
        // The handler works the path out anew: `atexit` takes no captures, and `folder` is already
        // destroyed when it runs.
        std::atexit([] { fs::remove_all(fs::temp_directory_path() / ("quenlo-e2e-resources-" + std::to_string(getpid()))); });
        return path;
    }();
    return folder.string();
}

std::string CommandOutput(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
        for (int c; (c = fgetc(pipe)) != EOF;)
            out += char(c);
        pclose(pipe);
    }
    return out;
}

// A final newline adds no empty line: "a\nb\n" gives two lines, an empty text none.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// Counts from the start of the file at each poll, so `times` includes earlier occurrences: a
// second screenshot is awaited with 2, not 1.
bool WaitForText(const fs::path& file, const std::string& text, std::chrono::seconds timeout, int times)
{
    const auto count = [&] {
        const std::string content = ReadFile(file);
        int found = 0;
        for (size_t at = content.find(text); at != std::string::npos; at = content.find(text, at + text.size()))
            ++found;
        return found;
    };
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (count() < times) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

namespace {

// The window of process `pid`, once it is mapped; 0 if none shows up within half a minute.
Window WindowOf(int pid)
{
    const std::string search = "xdotool search --onlyvisible --pid " + std::to_string(pid) + " --all --name Ondrevia";
    for (int attempt = 0; attempt < 300; ++attempt) {
        const std::string found = CommandOutput(search);
        // Takes the first id printed; empty output or an error message parses as 0 and leads to
        // another attempt.
        if (const Window window = std::strtoul(found.c_str(), nullptr, 10))
            return window;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 0;
}

// A window that closes between press and release is no fault of the test.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// Sends a press, and a second later its release, straight to the window of process `pid`.
void SendPressAndRelease(int pid, int pressType, int releaseType, const std::function<unsigned(Display*)>& detail)
{
    const Window window = WindowOf(pid);
    Display* display = window ? XOpenDisplay(nullptr) : nullptr;
    if (!display)
        return;
    // Xlib's default handler would end the whole test process on an error.
    XSetErrorHandler(IgnoreXError);
    SendInputEvent(display, window, pressType, detail(display));
    // Without the flush the press could sit in Xlib's buffer through the pause and arrive together
    // with the release.
    XFlush(display);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    SendInputEvent(display, window, releaseType, detail(display));
    // Waits until the server has handled the release, so that an error it causes still reaches the
    // handler.
    XSync(display, False);
    XCloseDisplay(display);
}

} // namespace

// `key` is an X keysym name, such as "bracketleft" or "Next", turned into the keycode the server's
// keyboard mapping gives it.
void PressKeyInWindow(int pid, const std::string& key)
{
    SendPressAndRelease(pid, KeyPress, KeyRelease, [&key](Display* display) {
        return unsigned(XKeysymToKeycode(display, XStringToKeysym(key.c_str())));
    });
}

void ClickInWindow(int pid)
{
    SendPressAndRelease(pid, ButtonPress, ButtonRelease, [](Display*) { return unsigned(Button1); });
}
