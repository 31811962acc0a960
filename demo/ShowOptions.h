#pragma once
// The show's options: its configuration, which a file may also hold, and its own commands, with
// the checks of their values; and the engine's settings as they say.
#include "core/Options.h"
#include "platform/QuenloWindow.h"
#include "render/QuenloRenderer.h"

OptionSet ShowOptions();

WindowSettings WindowSettingsFrom(const boost::program_options::variables_map& options);
RendererSettings RendererSettingsFrom(const boost::program_options::variables_map& options);
// The settings every loader and the sound take from the process: the resource folder and the
// music's volume.
void UseProcessSettings(const boost::program_options::variables_map& options);
