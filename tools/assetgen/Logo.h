#pragma once
// The title card of the intro: lettering rendered with FreeType from a system font.
#include "AssetGen.h"

#include <filesystem>
#include <string>

namespace assetgen {

// The font file fontconfig picks for a pattern such as "DejaVu Sans:bold". Throws when none.
std::filesystem::path FindFont(const std::string& pattern);

// RGBA, 1024 x 512: "ONDREVIA" over the line "a QuenloEngine demo", on transparent.
Image MakeLogo();

} // namespace assetgen
