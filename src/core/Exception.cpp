/*
 * Turns a resource path into one line of advice; when no absolute path can be formed, the path is
 * shown as it was given.
 */
#include "core/Exception.h"

namespace quenlo {

std::string ResourceAdvice(const std::filesystem::path& file)
{
    std::error_code unknown;
    const std::filesystem::path where = std::filesystem::absolute(file, unknown);
    return "The file " + (unknown ? file : where).string() +
           " is missing or cannot be read: rebuild the generated content (cmake --build build) and run from the "
           "repository root, or pass --resourceFolder with a complete resource folder.";
}

} // namespace quenlo
