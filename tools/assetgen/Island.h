#pragma once
// The island heightmap: 512 x 512 grey, rows bottom first (row 0 at the smallest z).
#include "AssetGen.h"

namespace assetgen {

Image MakeIslandHeightmap();

// Top-down picture for people: heights coloured and shaded, with the flight, the duck's path, the
// ring of figures, the volcano and the planted palms drawn on it.
Image MakeIslandPreview(const Image& heightmap);

} // namespace assetgen
