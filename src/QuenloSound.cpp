/*
 * Records sound calls in one state shared by the whole file, which the query functions read back.
 * Starting a track resets its pause, position and volume. The music setters take effect only after
 * a track has started, while waves, quacks, bubbles and filter settings are stored at once.
 * Loading and listener calls change nothing.
 */
#include "QuenloSound.h"

#include "Exception.h"

#include <boost/format.hpp>

#include <algorithm>
#include <cstring>

// Placeholder: keeps the state the show sets, plays nothing.
namespace {

struct State {
    bool initialised = false;
    // 0 means no track has started yet; the music setters test for it.
    int track = 0;
    int starts = 0;
    bool musicPaused = false;
    float musicVolume = 0.0f;
    float baseVolume = 0.3f;
    double musicPosition = 0.0;
    float wavesVolume = 0.0f;
    bool quacksPaused = true;
    bool bubblesPaused = true;
    bool filterActive = false;
    int splashes = 0;
} state;

} // namespace

std::string FmodErrorName(int) { return "UNKNOWN ERROR VALUE!"; }

std::string FmodErrorText(int code, const std::string& context)
{
    return (boost::format("FMOD ERROR %1% (%2%) while: %3%") % code % FmodErrorName(code) % context).str();
}

namespace Sound {

// A second call throws, as nothing here clears the flag; both arguments are ignored.
void Init(Output, int)
{
    if (state.initialised)
        QUENLO_THROW("Double initialization of Sound System!");
    state.initialised = true;
}
void loadMusic() {}
void loadMusic2() {}
void loadWaves() {}
void loadBubbles() {}
void loadQuacks() {}
void loadSplash() {}

static void Start(int track)
{
    state.track = track;
    // Restarts count too: playMusic, playMusic2, playMusic leaves track 1 with 3 starts.
    ++state.starts;
    state.musicPaused = false;
    state.musicPosition = 0.0;
    // A volume set during the previous track does not carry over; every start returns to 0.3.
    state.musicVolume = state.baseVolume;
}
void playMusic() { Start(1); }
void playMusic2() { Start(2); }
void update() {}
void setListener(const glm::vec3&, const glm::vec3&, const glm::vec3&) {}
void setMusicPaused(bool paused)
{
    if (state.track)
        state.musicPaused = paused;
}
void setMusicVolume(float volume)
{
    if (state.track)
        state.musicVolume = volume;
}
void setMusicPosition(double seconds)
{
    if (state.track)
        state.musicPosition = seconds;
}
// The base volume, which setMusicVolume does not touch; currentMusicVolume returns the one that it
// sets.
float musicVolume() { return state.baseVolume; }
void setWavesVolume(float volume) { state.wavesVolume = volume; }
void setQuackPosition(const glm::vec3&) {}
void setQuacksPaused(bool paused) { state.quacksPaused = paused; }
void setBubblesPaused(bool paused) { state.bubblesPaused = paused; }
void setFilterActive(bool active) { state.filterActive = active; }
void playSplash() { ++state.splashes; }
// Writes two floats per frame, so 256 frames need room for 512 floats.
void renderMix(float* samples, int frames) { std::fill(samples, samples + size_t(frames) * 2, 0.0f); }

int currentMusicTrack() { return state.track; }
int musicStartCount() { return state.starts; }
bool musicPaused() { return state.musicPaused; }
float currentMusicVolume() { return state.musicVolume; }
double musicPosition() { return state.musicPosition; }
float wavesVolume() { return state.wavesVolume; }
bool quacksPaused() { return state.quacksPaused; }
bool bubblesPaused() { return state.bubblesPaused; }
bool filterActive() { return state.filterActive; }
int splashCount() { return state.splashes; }

} // namespace Sound
