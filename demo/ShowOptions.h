#pragma once
// The show's options: its configuration, which a file may also hold, and its own commands, with
// the checks of their values; and the engine's settings as they say.
#include "ShowSettings.h"
#include "core/Options.h"
#include "platform/QuenloWindow.h"
#include "render/QuenloRenderer.h"

#include <optional>
#include <string>
#include <vector>

OptionSet ShowOptions();

// The show's keys as --help lists them: the key, and what it does.
struct KeyHelp {
    const char* key;
    const char* action;
};
const std::vector<KeyHelp>& ShowKeys();

// The words of --antialiasing ("off", "edges", "msaa"), and back.
const char* AntialiasingName(Antialiasing method);
std::optional<Antialiasing> AntialiasingNamed(const std::string& name);

WindowSettings WindowSettingsFrom(const boost::program_options::variables_map& options);
RendererSettings RendererSettingsFrom(const boost::program_options::variables_map& options);
// The show's own settings as its options say (its sound output is the run's to choose).
ShowSettings ShowSettingsFrom(const boost::program_options::variables_map& options);
// The setting every loader takes from the process: the resource folder (the one installed with the
// show when none is given and the working directory has none), logged.
void UseProcessSettings(const boost::program_options::variables_map& options);
