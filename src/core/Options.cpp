#include "core/Options.h"

#include "core/FSUtils.h"

#include <boost/algorithm/string/trim.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>

#include <sys/stat.h>

namespace po = boost::program_options;

namespace {

constexpr unsigned LineLength = 80;
constexpr unsigned MinDescriptionLength = 40;

// A message of the option parser with every quoted value cut to an excerpt: a binary file or a
// megabyte-long value must not reach the terminal whole.
std::string ShownMessage(const std::string& message)
{
    constexpr size_t Most = 300;
    std::string shown;
    bool quoted = false;
    for (size_t start = 0; start <= message.size(); quoted = !quoted) {
        const size_t quote = std::min(message.find('\'', start), message.size());
        const std::string_view part = std::string_view(message).substr(start, quote - start);
        shown += quoted ? Excerpt(part) : Excerpt(part, Most);
        if (quote < message.size())
            shown += '\'';
        start = quote + 1;
    }
    return shown.size() > Most ? shown.substr(0, Most) + "..." : shown;
}

// Words on the command line that belong to no option; they are refused, not silently dropped.
constexpr const char* StrayWords = "stray words";

// A configuration file holds a few lines; anything much larger is no configuration.
constexpr std::uintmax_t MaxConfigurationBytes = 16u << 20;

struct ValueProblem {
    std::string key, message; // both empty when every value can work
};

// The first option whose value parses but cannot work.
ValueProblem FindValueProblem(const po::variables_map& map, const std::vector<ValueRule>& rules)
{
    for (const ValueRule& rule : rules)
        if (map.count(rule.key))
            if (std::string problem = rule.problem(map); !problem.empty())
                return {rule.key, problem};
    return {};
}

// A word that is no option's value, with a hint when it follows a switch ("--vsync false").
std::string StrayWordProblem(const po::variables_map& map, int argc, const char* const argv[],
                             const po::options_description& options)
{
    const std::string word = map[StrayWords].as<std::vector<std::string>>().front();
    std::string line = "Unexpected word '" + Excerpt(word) + "' on the command line";
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string previous = argv[i];
        if (argv[i + 1] != word || !previous.starts_with("--"))
            continue;
        const po::option_description* option = options.find_nothrow(previous.substr(2), false);
        if (option && option->semantic()->max_tokens() == 0)
            return line + ": " + previous + " is a switch and takes no value (give " + previous + " alone to turn it on)";
    }
    return line + ": every value belongs to an option, as in --winX 1024";
}

// The key of a configuration line ("key = value"), or "" for a comment or a line without one.
std::string KeyOf(const std::string& line)
{
    // The first equals sign ends the key: " winX = 800" gives winX, while "# winX = 800" gives
    // nothing.
    const size_t equals = line.find('=');
    if (equals == std::string::npos)
        return "";
    std::string key = line.substr(0, equals);
    boost::algorithm::trim(key);
    return key.starts_with("#") ? "" : key;
}

std::string LineOfTheFile(const std::string& path, int number, const std::string& key)
{
    std::error_code unknown;
    const std::string where = std::filesystem::absolute(path, unknown).string();
    return "In the configuration file " + where + ", line " + std::to_string(number) +
           (key.empty() ? std::string() : " (" + Excerpt(key) + ")") + ": mend or remove that line";
}

// Where a configuration file that failed to load went wrong: the first line that fails on its
// own, or the second line of a key given twice. "" when no single line is to blame.
std::string FaultyLine(const std::string& path, const std::string& content, const po::options_description& group)
{
    std::istringstream file(content);
    std::set<std::string> keys;
    std::string text;
    for (int number = 1; std::getline(file, text); ++number) {
        const std::string key = KeyOf(text);
        bool fails = false;
        try {
            std::istringstream line(text);
            po::variables_map scratch;
            po::store(po::parse_config_file(line, group, false), scratch);
        } catch (const std::exception&) {
            fails = true;
        }
        if (fails || (!key.empty() && !keys.insert(key).second))
            return LineOfTheFile(path, number, key);
    }
    return "";
}

// The line of the configuration file that set `key`, when the command line did not; "" otherwise.
std::string LineSetting(const std::string& key, const std::string& path, const std::string& content, int argc,
                        const char* const argv[])
{
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--" + key || word.starts_with("--" + key + "="))
            return "";
    }
    std::istringstream file(content);
    std::string text;
    for (int number = 1; std::getline(file, text); ++number)
        if (KeyOf(text) == key)
            return LineOfTheFile(path, number, key);
    return "";
}

// The option parser's messages put the offending value, option and word in place of "%value%" and
// the like, and go on replacing for as long as such a word is left: a value that holds one would
// never end. Each '%' of what is put in is written as the byte it is, "\x25", as Excerpt shows bytes.
struct Defused : po::error_with_option_name {
    static void In(po::error_with_option_name& error)
    {
        for (auto& [placeholder, value] : error.*(&Defused::m_substitutions))
            for (size_t at = 0; (at = value.find('%', at)) != std::string::npos; at += 4)
                value.replace(at, 1, "\\x25");
    }
};

// Parses, stores and notifies; a failure is reported with its message (and `where`, when it says
// more) and a pointer to the help.
template <class Parse>
bool Store(po::variables_map& map, Parse parse, std::ostream& out, std::ostream& err,
           const std::function<std::string()>& where = {})
{
    try {
        try {
            po::store(parse(), map);
            po::notify(map);
        } catch (po::error_with_option_name& e) {
            Defused::In(e);
            throw;
        }
        return true;
    } catch (const std::exception& e) {
        err << ShownMessage(e.what()) << std::endl;
        if (where)
            if (const std::string line = where(); !line.empty())
                err << line << std::endl;
        out << "use --help for help" << std::endl;
        return false;
    }
}

void Refuse(const std::string& problem, std::ostream& out, std::ostream& err)
{
    err << problem << std::endl;
    out << "use --help for help" << std::endl;
}

// Values that parse but cannot work end the run like parse errors; one from the configuration file
// is shown with its line.
OptionsOutcome Checked(const po::variables_map& map, const std::vector<ValueRule>& rules, std::ostream& out,
                       std::ostream& err, const std::string& configFile, const std::string& content, int argc,
                       const char* const argv[])
{
    const ValueProblem problem = FindValueProblem(map, rules);
    if (problem.message.empty())
        return OptionsOutcome::Run;
    err << problem.message << std::endl;
    if (const std::string line = LineSetting(problem.key, configFile, content, argc, argv); !line.empty())
        err << line << std::endl;
    out << "use --help for help" << std::endl;
    return OptionsOutcome::Error;
}

bool IsNullDevice(const std::string& path)
{
    struct stat file {}, null {};
    return stat(path.c_str(), &file) == 0 && stat("/dev/null", &null) == 0 && S_ISCHR(file.st_mode) &&
           file.st_rdev == null.st_rdev;
}

// The text of the configuration file, without a byte-order mark; nothing when it cannot be read, with
// the reason in `why`.
std::optional<std::string> ConfigurationText(const std::string& path, std::string& why)
{
    // Only a regular file is read, so that a named pipe or a device cannot hold the start-up; the
    // null device is the empty configuration it reads as.
    std::string content, problem;
    if (path.empty())
        why = "no file is named";
    else if (IsNullDevice(path))
        return content;
    else if (!ReadRegularFile(path, MaxConfigurationBytes, content, problem))
        why = "it " + problem;
    if (!why.empty())
        return std::nullopt;
    if (content.starts_with("\xEF\xBB\xBF"))
        content.erase(0, 3);
    return content;
}

} // namespace

po::options_description OptionGroup(const char* caption)
{
    return po::options_description(caption, LineLength, MinDescriptionLength);
}

OptionsOutcome ReadOptions(po::variables_map& map, int argc, const char* const argv[], std::ostream& out,
                           std::ostream& err, const OptionSet& options)
{
    std::string configFile;
    const po::options_description& configuration = options.configuration;
    po::options_description commands = OptionGroup("Commands");
    const bool withFile = !options.configurationFile.empty();
    commands.add_options()("help,?", "show help");
    if (withFile)
        commands.add_options()
            ("config,c", po::value<std::string>(&configFile)->default_value(options.configurationFile),
             "name of a file of a configuration.");
    if (!options.commands.options().empty())
        commands.add(options.commands);
    commands.add(configuration);

    // Every word that no option takes lands here, so that it can be refused by name.
    po::options_description hidden;
    hidden.add_options()(StrayWords, po::value<std::vector<std::string>>());
    po::options_description all;
    all.add(commands).add(hidden);
    po::positional_options_description words;
    words.add(StrayWords, -1);
    // Whole names only: a prefix is no option ("--startT" must not stand for --startTime).
    const auto parseCommandLine = [&] {
        return po::command_line_parser(argc, argv)
            .options(all)
            .positional(words)
            .style(po::command_line_style::default_style & ~po::command_line_style::allow_guessing)
            .run();
    };
    if (!Store(map, parseCommandLine, out, err))
        return OptionsOutcome::Error;

    if (map.count("help")) {
        out << commands << std::endl;
        if (withFile)
            out << "Only the Configuration options may also stand in the configuration file, one per line as\n"
                   "key = value (the name without --, switches as true or false); all others are read from the\n"
                   "command line only. The command line wins over the file, the file over the defaults."
                << std::endl;
        if (!options.helpEpilogue.empty())
            out << "\n" << options.helpEpilogue;
        return OptionsOutcome::Help;
    }
    if (map.count(StrayWords)) {
        Refuse(StrayWordProblem(map, argc, argv, commands), out, err);
        return OptionsOutcome::Error;
    }

    if (!withFile)
        return Checked(map, options.rules, out, err, "", "", argc, argv);
    out << "Loading config from " << configFile << std::endl;
    std::string why;
    const std::optional<std::string> content = ConfigurationText(configFile, why);
    if (!content) {
        // Only the default may be absent: a file the command line names is meant to be read.
        if (!map["config"].defaulted()) {
            Refuse("Cannot read the configuration file '" + Excerpt(configFile, 300) + "' (-c/--config): " + why +
                       "; name a readable file of key = value lines with -c, or leave -c out to read quenlo.cfg",
                   out, err);
            return OptionsOutcome::Error;
        }
        err << "WARNING: CONFIG FILE '" << configFile << "' NOT FOUND, USING DEFAULTS!" << std::endl;
        return Checked(map, options.rules, out, err, configFile, "", argc, argv);
    }
    std::istringstream file(*content);
    const bool stored = Store(
        map, [&] { return po::parse_config_file(file, configuration, false); }, out, err,
        [&] { return FaultyLine(configFile, *content, configuration); });
    if (!stored)
        return OptionsOutcome::Error;
    return Checked(map, options.rules, out, err, configFile, *content, argc, argv);
}

void ParseOptions(po::variables_map& map, int argc, const char* const argv[], const OptionSet& options)
{
    switch (ReadOptions(map, argc, argv, std::cout, std::cerr, options)) {
    case OptionsOutcome::Run:
        return;
    case OptionsOutcome::Help:
        std::exit(0);
    case OptionsOutcome::Error:
        std::exit(1);
    }
}
