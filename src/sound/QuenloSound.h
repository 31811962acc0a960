#pragma once
// Music, surf, quacks, bubbles and the splash: process-wide sound state, with 3D positions, a
// listener and a low-pass filter for the underwater sound. The tracks and the surf are streamed by
// the sound system's own thread, so they play on whatever the frame rate.
#include <glm/vec3.hpp>

#include <string>

// The name of a sound result code ("FMOD_ERR_FILE_NOTFOUND" for 23), or "UNKNOWN ERROR VALUE!".
std::string FmodErrorName(int code);
// "FMOD ERROR %1% (%2%) while: %3%" with the code, its name and what was being done.
std::string FmodErrorText(int code, const std::string& context);

namespace Sound {

// Where the mix goes: the default output device (silent when there is none), or a loopback
// device that renders the mix only when asked (recording in lock-step with the frames), at the
// sound files' own rate unless told otherwise, so that nothing is resampled.
enum class Output { Device, Loopback };

constexpr float DefaultMusicVolume = 0.3f;
// The volume every track starts at (linear, 0 to 1), from the next Init on.
void setMusicStartVolume(float volume);

// Creates the system, the filter and all six sounds. Throws on a second call, or when a sound
// file is missing or cannot be decoded.
void Init(Output output = Output::Device, int loopbackSampleRate = 44100);
// Stops every sound and the streaming, and closes the output (a later Init starts afresh).
void Shutdown();

void loadMusic();
void loadMusic2();
void loadWaves();
void loadBubbles();
void loadQuacks();
void loadSplash();

// Stops the playing track and starts this one from its beginning.
void playMusic();
void playMusic2();
// Stops the playing track: no music at all.
void stopMusic();

// Once per frame, after the listener and the channels were set.
void update();
void setListener(const glm::vec3& position, const glm::vec3& forward, const glm::vec3& up);

// The current music channel (the track started last); nothing happens before the first start.
void setMusicPaused(bool paused);
void setMusicVolume(float volume);
void setMusicPosition(double seconds);
// The volume the current track had when it started: the base of the closing fade.
float musicVolume();

void setWavesVolume(float volume);
// Where the loops play: `seconds` into the surf, the quacking or the bubbles (taken round their length).
void setWavesTime(double seconds);
void setQuacksTime(double seconds);
void setBubblesTime(double seconds);
void setQuackPosition(const glm::vec3& position);
void setQuacksPaused(bool paused);
void setBubblesPaused(bool paused);
// The underwater low-pass filter: active muffles everything, inactive bypasses it.
void setFilterActive(bool active);
// Plays the splash once on a free channel.
void playSplash();
// Going under water: the filter muffles everything, the bubbles play and the splash sounds once.
void enterWater();
// Coming up: the bubbles stop and the filter is bypassed.
void leaveWater();

// Loopback output only: renders the next `frames` stereo frames of the mix (interleaved floats).
void renderMix(float* samples, int frames);

// What the show set, for tests and the recorder: 0 before any track, else 1 or 2.
int currentMusicTrack();
int musicStartCount();
bool musicPaused();
float currentMusicVolume();
double musicPosition();
// Where the current track is playing now, in seconds of its file.
double musicPlayedPosition();
float wavesVolume();
bool quacksPaused();
bool bubblesPaused();
bool filterActive();
int splashCount();

} // namespace Sound
