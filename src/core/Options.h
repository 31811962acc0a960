#pragma once
// The one process-wide option map. It is filled from the command line and the configuration file
// before anything else starts, and only read afterwards.
#include "core/FSUtils.h"

#include <boost/program_options.hpp>

#include <sstream>
#include <string>
#include <string_view>

extern boost::program_options::variables_map Options;

// Reads an option with its declared type; a wrong type or an unknown key throws bad_any_cast.
template <class T>
const T& Option(const char* key)
{
    return Options[key].as<T>();
}

enum class OptionsOutcome { Run, Help, Error };

// The line that refuses a value which parses but cannot work: "--key value is not allowed: it must
// be <allowed>".
template <class T>
std::string RefusedValue(const char* key, const T& value, const std::string& allowed)
{
    std::ostringstream shown;
    shown << value;
    return "--" + std::string(key) + " " + Excerpt(shown.str()) + " is not allowed: it must be " + allowed;
}

// Fills `map` from the command line and the configuration file it names, writing the help text,
// progress and error lines to `out` and `err`. An application adds its own command-line-only
// options with `commands`. The caller decides what the outcome means.
OptionsOutcome ReadOptions(boost::program_options::variables_map& map, int argc, const char* const argv[],
                           std::ostream& out, std::ostream& err,
                           const boost::program_options::options_description* commands = nullptr);

// ReadOptions into `Options` on the console streams; ends the process with status 0 after the help
// and with status 1 after an error.
void ParseOptions(int argc, const char* const argv[],
                  const boost::program_options::options_description* commands = nullptr);
