#pragma once
// What the show is set up with beyond the engine's settings: where its sound goes, whether it
// draws everything at full detail (the light shafts at the window's size included), and the
// volume its music starts at.
#include "Soundtrack.h"

#include "sound/QuenloSound.h"

struct ShowSettings {
    Sound::Output soundOutput = Sound::Output::Device;
    bool drawAll = false;
    float musicVolume = Soundtrack::DefaultMusicVolume;
};
