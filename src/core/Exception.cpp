#include "core/Exception.h"

namespace quenlo {

namespace {

std::string Absolute(const std::filesystem::path& file)
{
    std::error_code unknown;
    const std::filesystem::path where = std::filesystem::absolute(file, unknown);
    return (unknown ? file : where).string();
}

} // namespace

std::string FileAdvice(const std::filesystem::path& file, const std::string& kind, const std::string& problem,
                       const std::string& fix)
{
    if (problem == "does not exist")
        return ResourceAdvice(file);
    return "The " + kind + " file " + Absolute(file) + " " + problem + ": " +
           (fix.empty() ? "replace it with an intact copy (the build writes the generated images, models and sounds anew "
                          "with cmake --build build --target regenerate-assets)"
                        : fix) +
           ".";
}

std::string ResourceAdvice(const std::filesystem::path& file)
{
    return "The file " + Absolute(file) +
           " is missing or cannot be read: rebuild the generated content (cmake --build build) and run from the "
           "repository root, or pass --resourceFolder with a complete resource folder.";
}

} // namespace quenlo
