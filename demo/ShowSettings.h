#pragma once
// What the show is set up with beyond the engine's settings: where its sound goes, whether it
// draws everything at full detail (the light shafts at the window's size included), the volume its
// music starts at, how it smooths its edges, and whether live frames may draw it smaller.
#include "Soundtrack.h"

#include "sound/QuenloSound.h"

// How the scene's edges are kept from stair-stepping: not at all; by the fronds blended by their
// share of each pixel and the finished image's edges smoothed by their luma; or by four samples a
// pixel, the cut-outs' edges by their alpha's coverage of them.
enum class Antialiasing { Off, Edges, Multisample };

struct ShowSettings {
    Sound::Output soundOutput = Sound::Output::Device;
    bool drawAll = false;
    float musicVolume = Soundtrack::DefaultMusicVolume;
    Antialiasing antialiasing = Antialiasing::Edges;
    // Live, late frames may draw the 3D scene at a reduced resolution.
    bool adaptiveResolution = true;
};
