#pragma once
// The morning sky around the island, as six cube-map faces.
#include "AssetGen.h"
#include "TextureNoise.h"

namespace assetgen {

// World direction through texel coordinates (s, t) in [0, 1] of cube face `face` (0..5 = +X, -X,
// +Y, -Y, +Z, -Z), following the cube-map convention of OpenGL: t runs along the rows as they are
// uploaded, that is bottom row of the stored image first.
tex::Vec3 SkyFaceDirection(int face, double s, double t);

// Linear-light colour of the sky (or the sea below the horizon) in unit direction `d`, with the
// angular size `pixel` of one texel (radians) to keep the clouds free of aliasing.
tex::Vec3 SkyColour(tex::Vec3 d, double pixel);

// One face, `size` texels square, RGB.
Image MakeSkyFace(int face, int size);

// Equirectangular view of the whole sky (azimuth across, elevation up) for people to look at.
Image MakeSkyPanorama(int width, int height);

} // namespace assetgen
