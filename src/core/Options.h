#pragma once
// Reads an application's options from the command line and a configuration file into a map, with
// the help text, and refuses what cannot be read or cannot work with a line saying why.
#include "core/FSUtils.h"

#include <boost/program_options.hpp>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

enum class OptionsOutcome { Run, Help, Error };

// A group of options laid out as the help text lays out every group.
boost::program_options::options_description OptionGroup(const char* caption);

// The line that refuses a value which parses but cannot work: "--key value is not allowed: it must
// be <allowed>".
template <class T>
std::string RefusedValue(const char* key, const T& value, const std::string& allowed)
{
    std::ostringstream shown;
    shown << value;
    return "--" + std::string(key) + " " + Excerpt(shown.str()) + " is not allowed: it must be " + allowed;
}

// The check of one option's value: what is wrong with it in `map` (a RefusedValue line), or "".
struct ValueRule {
    const char* key;
    std::string (*problem)(const boost::program_options::variables_map& map);
};

// The options an application reads. Those of `configuration` may stand in the configuration file as
// well as on the command line, those of `commands` on the command line only; `rules` are checked in
// their order once everything is read. `configurationFile` is the file read when -c/--config names
// none (a warning says so when it is missing); a program that keeps no configuration file leaves it
// empty, and then takes no -c either.
struct OptionSet {
    boost::program_options::options_description configuration = OptionGroup("Configuration");
    boost::program_options::options_description commands;
    std::vector<ValueRule> rules;
    std::string configurationFile = "quenlo.cfg";
    // Printed after the options by --help (the program's keys, say).
    std::string helpEpilogue;
};

// Fills `map` from the command line and the configuration file it names, writing the help text,
// progress and error lines to `out` and `err`. The caller decides what the outcome means.
OptionsOutcome ReadOptions(boost::program_options::variables_map& map, int argc, const char* const argv[],
                           std::ostream& out, std::ostream& err, const OptionSet& options);

// ReadOptions on the console streams; ends the process with status 0 after the help and with
// status 1 after an error.
void ParseOptions(boost::program_options::variables_map& map, int argc, const char* const argv[],
                  const OptionSet& options);
