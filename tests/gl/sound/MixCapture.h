#pragma once
// The live mix pulled the way the recorder pulls it: an update, then one video frame of sound.
#include "sound/QuenloSound.h"
#include "unit/sound/SoundFixture.h"

#include <cmath>
#include <vector>

namespace soundtest {

// Sound frames in a video frame at 30 frames per second.
constexpr int VideoFrame = 1600;

inline Mix Render(double seconds)
{
    Mix mix;
    std::vector<float> block(2 * VideoFrame);
    for (long done = 0; done < std::lround(seconds * MixRate); done += VideoFrame) {
        Sound::update();
        Sound::renderMix(block.data(), VideoFrame);
        mix.append(block);
    }
    return mix;
}

} // namespace soundtest
