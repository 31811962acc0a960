#include "core/Options.h"

#include <cstdlib>
#include <fstream>
#include <iostream>

namespace po = boost::program_options;

boost::program_options::variables_map Options;

namespace {

constexpr unsigned LineLength = 80;
constexpr unsigned MinDescriptionLength = 40;

po::options_description ConfigurationGroup()
{
    po::options_description group("Configuration", LineLength, MinDescriptionLength);
    group.add_options()
        ("resourceFolder", po::value<std::string>()->default_value("resources"), "Folder for resources")
        ("winX", po::value<int>()->default_value(800), "X Resolution (windowed)")
        ("winY", po::value<int>()->default_value(600), "Y Resolution (windowed)")
        ("fullX", po::value<int>()->default_value(-1), "X Resolution (fullscreen, -1 for desktop resolution)")
        ("fullY", po::value<int>()->default_value(-1), "Y Resolution (fullscreen, -1 for desktop resolution)")
        ("fullscreen", po::bool_switch(), "Enable fullscreen")
        ("vsync", po::bool_switch(), "Enable vsync")
        ("fovY", po::value<float>()->default_value(45.0f), "Vertical field-of-view")
        ("nearZ", po::value<float>()->default_value(1.0f), "Near Z clipping plane")
        ("farZ", po::value<float>()->default_value(10000.0f), "Far Z clipping plane")
        ("sm_size", po::value<int>()->default_value(4096), "Shadowmap size")
        ("sm_farz_scale", po::value<float>()->default_value(0.125f, "0.125"), "Shadowmap Far Z Scaling")
        ("ls_samples", po::value<int>()->default_value(50), "Light scattering postprocess samples")
        ("music_volume", po::value<float>()->default_value(0.3f, "0.3"), "Music volume (linear)")
        ("anisotropy", po::value<float>()->default_value(-1.0f, "-1"),
         "Anisotropic texture filtering (-1: the driver's largest, off on software rasterizers)");
    return group;
}

// Parses, stores and notifies; a failure is reported with its message and a pointer to the help.
template <class Parse>
bool Store(po::variables_map& map, Parse parse, std::ostream& out, std::ostream& err)
{
    try {
        po::store(parse(), map);
        po::notify(map);
        return true;
    } catch (const std::exception& e) {
        err << e.what() << std::endl;
        out << "use --help for help" << std::endl;
        return false;
    }
}

} // namespace

OptionsOutcome ReadOptions(po::variables_map& map, int argc, const char* const argv[], std::ostream& out,
                           std::ostream& err, const po::options_description* applicationCommands)
{
    std::string configFile;
    const po::options_description configuration = ConfigurationGroup();
    po::options_description commands("Commands", LineLength, MinDescriptionLength);
    commands.add_options()
        ("help,?", "show help")
        ("config,c", po::value<std::string>(&configFile)->default_value("quenlo.cfg"),
         "name of a file of a configuration.");
    if (applicationCommands)
        commands.add(*applicationCommands);
    commands.add(configuration);

    if (!Store(map, [&] { return po::parse_command_line(argc, argv, commands); }, out, err))
        return OptionsOutcome::Error;

    if (map.count("help")) {
        out << commands << std::endl;
        return OptionsOutcome::Help;
    }

    out << "Loading config from " << configFile << std::endl;
    std::ifstream file(configFile);
    if (!file) {
        err << "WARNING: CONFIG FILE '" << configFile << "' NOT FOUND, USING DEFAULTS!" << std::endl;
        return OptionsOutcome::Run;
    }
    const bool stored = Store(map, [&] { return po::parse_config_file(file, configuration, false); }, out, err);
    return stored ? OptionsOutcome::Run : OptionsOutcome::Error;
}

void ParseOptions(int argc, const char* const argv[], const po::options_description* commands)
{
    switch (ReadOptions(Options, argc, argv, std::cout, std::cerr, commands)) {
    case OptionsOutcome::Run:
        return;
    case OptionsOutcome::Help:
        std::exit(0);
    case OptionsOutcome::Error:
        std::exit(1);
    }
}
