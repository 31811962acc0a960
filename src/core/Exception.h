#pragma once
// Failures that stop a component are thrown through QUENLO_THROW: the exception carries the
// message plus the throwing function's signature, file and line, and the entry point prints the
// whole diagnostic text.
#include <boost/exception/all.hpp>
#include <boost/format.hpp>
#include <boost/throw_exception.hpp>

#include <stdexcept>
#include <string>

namespace quenlo {

struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace quenlo

#define QUENLO_THROW(message) BOOST_THROW_EXCEPTION(::quenlo::Error(::quenlo::ErrorText(message)))

namespace quenlo {
inline std::string ErrorText(const std::string& text) { return text; }
inline std::string ErrorText(const boost::format& text) { return text.str(); }
} // namespace quenlo
