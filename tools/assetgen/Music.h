#pragma once
// The show's two music tracks. Each track is rendered as a few independent parts (groups of
// instruments) so that several jobs can share the work; MasterMusic mixes the parts in a fixed
// order, so the result does not depend on which part finished first.
#include "Synth.h"

#include <vector>

namespace assetgen {

// Instruments of one part, summed into the dry signal and the effect sends.
struct MusicBus {
    synth::Stereo dry, reverb, echo;
};

// Track 1: "music.mp3", calm and building. Track 2: "music2.mp3", rising to an eruption and
// ending gently.
int MusicPartCount(int track);
MusicBus RenderMusicPart(int track, int part);
// Runs the effects, sums the parts and brings the level to the master ceiling.
synth::Stereo MasterMusic(int track, const std::vector<MusicBus>& parts);

} // namespace assetgen
