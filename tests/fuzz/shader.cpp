// Program sources with their includes and defines. An input is a program's file followed by the
// files it may include, each after a line "//@@ NAME"; the show's own include files are there too
// unless the input replaces them.
#include "FuzzInput.h"

#include "core/Exception.h"
#include "gpu/QuenloShader.h"

#include <map>
#include <string_view>

namespace {

std::filesystem::path Folder() { return FuzzFolder() / "shaders"; }

// The show's includes, by name, so that the seeds' includes resolve as they do in the program.
std::map<std::string, std::string>& ShowIncludes()
{
    static std::map<std::string, std::string> includes;
    return includes;
}

void Write(const std::string& name, std::string_view text)
{
    WriteInput("shaders/" + name, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* shaders = std::getenv("QUENLO_FUZZ_SHADERS"))
        for (const auto& entry : std::filesystem::directory_iterator(shaders))
            if (entry.path().extension() == ".glsl") {
                std::ifstream file(entry.path(), std::ios::binary);
                ShowIncludes()[entry.path().filename().string()].assign(std::istreambuf_iterator<char>(file), {});
            }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Every input starts from the same folder.
    std::filesystem::remove_all(Folder());
    std::filesystem::create_directories(Folder());
    for (const auto& [name, text] : ShowIncludes())
        Write(name, text);

    const std::string_view input(reinterpret_cast<const char*>(data), size);
    constexpr std::string_view Separator = "\n//@@ ";
    std::string name = "program.fs";
    for (size_t at = 0;;) {
        const size_t next = input.find(Separator, at);
        const std::string_view body = input.substr(at, next == std::string_view::npos ? next : next - at);
        // Only the plain names an include may take, as the engine checks them, and that a file may
        // have (no zero byte); others are left out.
        if (!name.empty() && name.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos && name != "." &&
            name != "..")
            Write(name, body);
        if (next == std::string_view::npos)
            break;
        const size_t end = std::min(input.find('\n', next + Separator.size()), input.size());
        name = std::string(input.substr(next + Separator.size(), end - next - Separator.size()));
        at = std::min(end + 1, input.size());
    }
    try {
        ReadShaderSource(Folder() / "program.fs", {"FUZZ_VARIANT"});
    } catch (const quenlo::Error&) {
    }
    return 0;
}
