#pragma once
// Failures that stop a component are thrown through QUENLO_THROW: the exception carries the
// message plus the throwing function's signature, file and line, and the entry point prints the
// whole diagnostic text. QUENLO_THROW_ADVISED adds one plain line for the person running the
// program: what went wrong in their terms and what to do about it.
#include <boost/exception/all.hpp>
#include <boost/format.hpp>
#include <boost/throw_exception.hpp>

#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace quenlo {

struct Error : std::runtime_error {
    explicit Error(const std::string& message, std::string whatToDo = {})
        : std::runtime_error(message), advice(std::move(whatToDo))
    {
    }
    std::string advice; // empty when there is nothing to add to the message
};

inline std::string ErrorText(const std::string& text) { return text; }
inline std::string ErrorText(const boost::format& text) { return text.str(); }

// The advice for a resource file that is missing or cannot be read.
std::string ResourceAdvice(const std::filesystem::path& file);

// The advice for a resource file of `kind` ("image", "model") with a `problem`, in words that follow
// its name ("is damaged (…)", "is a named pipe, not a regular file"), and what to do about it
// (by default: replace it, as the build can for the generated content); a missing file gets
// ResourceAdvice.
std::string FileAdvice(const std::filesystem::path& file, const std::string& kind, const std::string& problem,
                       const std::string& fix = {});

// Logs a failure that reached the program's entry point, as an error with its whole diagnostic
// (the throwing function, file and line); returns the failure's advice, the plain line to say last
// for the person running the program, or "" when it has none.
std::string ReportUncaught(const std::exception_ptr& failure);

} // namespace quenlo

#define QUENLO_THROW(message) BOOST_THROW_EXCEPTION(::quenlo::Error(::quenlo::ErrorText(message)))
#define QUENLO_THROW_ADVISED(message, advice) \
    BOOST_THROW_EXCEPTION(::quenlo::Error(::quenlo::ErrorText(message), ::quenlo::ErrorText(advice)))
