#pragma once
// Process-wide sound: sounds loaded by name from the resource folder's sounds/ folder, played on
// channels that can be paused, faded, moved in time and placed in space, one-shot effects, a
// listener and a low-pass filter for the sound under water. Long sounds are streamed by the sound
// system's own thread, so they play on whatever the frame rate.
#include <glm/vec3.hpp>

#include <filesystem>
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
// Direct sounds play their channels straight to the speakers; spatial ones are mixed down to mono,
// placed in space, and fall off with their distance from the listener.
enum class Placement { Direct, Spatial };
// Decoded whole when loaded (loops and effects), or streamed from the file as it plays (long sounds).
enum class Loading { Whole, Streamed };
// From full volume at the minimum distance to silence at the maximum: linearly, or its square.
enum class Rolloff { Linear, LinearSquare };

// A loaded sound, valid until Shutdown; a default one is none.
struct SoundId {
    int index = -1;
    explicit operator bool() const { return index >= 0; }
};

// A sound playing (or paused) on a channel, looping or not as it was started. The channel goes stale
// when it is stopped, when its sound ends, or when its stream starts on another channel; calls on a
// stale channel, on a default one or before Init do nothing.
struct Channel {
    SoundId sound;
    bool loop = false;
    int voice = -1;
    unsigned generation = 0;
};

// How a channel starts: looping or once, paused (to be let go later) or sounding.
struct Start {
    bool loop = false;
    bool paused = false;
};

// Creates the system and the filter (bypassed) and logs the output. Throws on a second call.
void Init(Output output = Output::Device, int loopbackSampleRate = 44100);
// Stops every sound and the streaming, and closes the output (a later Init starts afresh).
void Shutdown();
// The output: "OpenAL Soft 1.19.1 on "device"", "… loopback at 48000 Hz" or "no output".
std::string description();

// The file a sound of that name is loaded from.
std::filesystem::path path(const std::string& name);
// Loads the sound file `name` of the sounds folder (after Init). Throws its error text with
// `context` and advice that names the file when it is missing or cannot be decoded.
SoundId load(const std::string& name, Placement placement, Loading loading,
             const std::string& context = "loading sound file");
// Starts `sound` from its beginning on a free channel, which `channel` then holds (a stream that was
// playing elsewhere moves here). Returns the result code, 0 when it plays; on failure `channel` is
// left as it was.
int play(SoundId sound, Start start, Channel& channel);
// Throws the error text of a result code other than 0 with what was being done.
void check(int result, const std::string& context);
// Plays `sound` once on a free channel of its own, as it is.
void playOnce(SoundId sound);

void stop(const Channel& channel);
void setPaused(const Channel& channel, bool paused);
void setVolume(const Channel& channel, float volume);
// Moves the channel to `seconds` into its sound (the start for less than 0), to the very sample; a
// looping channel is taken round its sound's length.
void setPosition(const Channel& channel, double seconds);
// Where the channel plays now, in seconds of its file; 0 for a stale channel.
double position(const Channel& channel);
// Where a spatial channel is, and how it falls off between `minimum` and `maximum` distance.
void place(const Channel& channel, const glm::vec3& position);
void setRolloff(const Channel& channel, Rolloff rolloff, float minimum, float maximum);

void setListener(const glm::vec3& position, const glm::vec3& forward, const glm::vec3& up);
// The underwater low-pass filter: active muffles everything, inactive bypasses it.
void setUnderwaterFilter(bool active);
// Once per frame, after the listener and the channels were set.
void update();

// Loopback output only: renders the next `frames` stereo frames of the mix (interleaved floats);
// silence without it.
void renderMix(float* samples, int frames);

} // namespace Sound
