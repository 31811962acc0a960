#pragma once
// Surface textures of the island (sand, stone, a brick wall) and the particle sprites.
// The surface textures tile seamlessly in both directions.
#include "AssetGen.h"

namespace assetgen {

struct MaterialMaps {
    Image diffuse;  // RGB colour
    Image specular; // RGB, grey: how shiny each texel is
};

MaterialMaps MakeSand(int size);
MaterialMaps MakeStone(int size);
Image MakeBrickWall(int size); // RGB, running bond, tiles
Image MakeEmberPuff(int size); // RGBA, glowing core in a smoke puff, transparent border
Image MakeBubble(int size);    // RGBA, faint body, bright rim and highlight, transparent outside

} // namespace assetgen
