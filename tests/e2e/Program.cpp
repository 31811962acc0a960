#include "Program.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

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

ProgramRun RunProgram(const ProgramOptions& options)
{
    const fs::path scratch = fs::temp_directory_path() / ("quenlo-e2e-" + std::to_string(getpid()));
    fs::create_directories(scratch);
    const fs::path directory = options.workingDirectory.empty() ? scratch : options.workingDirectory;
    const fs::path outPath = scratch / "stdout.txt", errPath = scratch / "stderr.txt";

    const pid_t child = fork();
    if (child == 0) {
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        if (chdir(directory.c_str()) != 0)
            _exit(127);
        for (const auto& name : options.unsetEnvironment)
            unsetenv(name.c_str());
        for (const auto& [name, value] : options.setEnvironment)
            setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> argv{const_cast<char*>(QUENLO_BINARY)};
        for (const auto& a : options.args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(QUENLO_BINARY, argv.data());
        _exit(127);
    }

    if (options.whileRunning)
        options.whileRunning(outPath);

    ProgramRun run;
    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            status = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (status != -1 && WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    run.out = ReadFile(outPath);
    run.err = ReadFile(errPath);
    fs::remove_all(scratch);
    return run;
}

std::string ShowResources()
{
    static const fs::path folder = [] {
        const fs::path path = fs::temp_directory_path() / ("quenlo-e2e-resources-" + std::to_string(getpid()));
        fs::remove_all(path);
        fs::create_directories(path);
        fs::create_directory_symlink(QUENLO_SOURCE_DIR "/resources/shaders", path / "shaders");
        for (const char* part : {"textures", "models", "sounds"})
            fs::create_directory_symlink(fs::path(QUENLO_CONTENT_DIR) / part, path / part);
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

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

bool WaitForText(const fs::path& file, const std::string& text, std::chrono::seconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (ReadFile(file).find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

void PressKeyInWindow(const std::string& windowName, const std::string& key)
{
    const std::string command = "xdotool search --sync --onlyvisible --name '" + windowName +
                                "' windowfocus --sync keydown " + key + " sleep 1 keyup " + key + " >/dev/null 2>&1";
    [[maybe_unused]] const int status = std::system(command.c_str());
}

void ClickInWindow(const std::string& windowName)
{
    const std::string command = "xdotool search --sync --onlyvisible --name '" + windowName +
                                "' windowfocus --sync mousemove --window %1 200 200 mousedown 1 sleep 1 mouseup 1"
                                " >/dev/null 2>&1";
    [[maybe_unused]] const int status = std::system(command.c_str());
}
