#pragma once
// The show's ambience and effects: surf, bubbles, quacks (seamless loops) and the splash.
#include "Synth.h"

namespace assetgen {

synth::Stereo MakeWaves();    // ~10 s loop of surf on the shore
synth::Stereo MakeBubbles();  // ~4 s loop of rising bubbles under water
synth::Stereo MakeQuacks();   // ~3 s loop of a duck's quacking
synth::Stereo MakeSplash();   // ~1.5 s: plunging into the sea

} // namespace assetgen
