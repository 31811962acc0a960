/*
 * Words failures for two readers: the builders tell the person running the program what to do
 * about a bad file, and the reporter logs an escaped exception in full and hands back the advice
 * it carried. Files are named by absolute path, so a message does not depend on knowing the
 * working folder.
 */
#include "core/Exception.h"

#include "core/Log.h"

#include <boost/exception/diagnostic_information.hpp>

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
    // These exact words come from OpenReason in src/core/FSUtils.cpp, so the two must change
    // together.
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

std::string ReportUncaught(const std::exception_ptr& failure)
{
    std::string advice;
    try {
        // The boost handler has to come first: an exception from QUENLO_THROW is also a
        // std::exception, whose handler would log only its message and lose the advice.
        std::rethrow_exception(failure);
    } catch (const boost::exception& e) {
        LogError(boost::format("UNCAUGHT EXCEPTION: %1%") % boost::diagnostic_information(e));
        if (const auto* error = dynamic_cast<const Error*>(&e))
            advice = error->advice;
    } catch (const std::exception& e) {
        LogError(boost::format("UNCAUGHT EXCEPTION: %1%") % e.what());
    } catch (...) {
        LogError("!!BIG OUCH!! UNKNOWN EXCEPTION OCCURRED");
    }
    return advice;
}

} // namespace quenlo
