/*
 * Gives the engine a set of free functions over one mixer held for the whole program. Init creates
 * it and Shutdown destroys it; load, between the two, turns a file into a SoundId, and play fills
 * a Channel that the later calls translate back into a mixer voice. Failures are handled in two
 * ways: Init, load and check throw, while the calls on a playing channel drop the mixer's result,
 * so a stale channel raises no error.
 */
#include "sound/QuenloSound.h"

#include "core/Exception.h"
#include "core/Log.h"
#include "core/ResourceFolder.h"
#include "sound/Mixer.h"

#include <boost/format.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// The version of this sound layer and the least the engine works with.
constexpr unsigned SoundVersion = 0x00010000;
constexpr unsigned RequiredSoundVersion = 0x00010000;
// The underwater low-pass's cut-off.
constexpr float UnderwaterCutoff = 1000.0f;

// Null before Init and after Shutdown, which is why the functions below test it first.
std::unique_ptr<audio::Mixer> mixer;
// What load gave out since Init, by SoundId; owned by the mixer.
std::vector<audio::Sound*> sounds;

// An id is a bare index into the table, so it is meaningful only until the next Shutdown. Without
// a mixer, or with an index that is negative or past the end, the result is null.
audio::Sound* Find(Sound::SoundId sound)
{
    return mixer && sound.index >= 0 && size_t(sound.index) < sounds.size() ? sounds[size_t(sound.index)] : nullptr;
}

audio::Voice VoiceOf(const Sound::Channel& channel) { return {channel.voice, channel.generation}; }

} // namespace

std::string FmodErrorName(int code) { return audio::ResultName(code); }

std::string FmodErrorText(int code, const std::string& context)
{
    // Code 23 with the context "loading door" gives "FMOD ERROR 23 (FMOD_ERR_FILE_NOTFOUND) while:
    // loading door".
    return (boost::format("FMOD ERROR %1% (%2%) while: %3%") % code % FmodErrorName(code) % context).str();
}

namespace Sound {

void Init(Output output, int loopbackSampleRate)
{
    if (mixer)
        QUENLO_THROW("Double initialization of Sound System!");
    if (SoundVersion < RequiredSoundVersion)
        QUENLO_THROW(boost::format("Error! You are using a wrong version of FMOD %08x.  This program requires %08x)") %
                     SoundVersion % RequiredSoundVersion);
    mixer = std::make_unique<audio::Mixer>(output == Output::Loopback ? audio::Output::Loopback : audio::Output::Device,
                                           loopbackSampleRate);
    sounds.clear();
    LogInfo(boost::format("Sound initialized: %1%.") % mixer->description());
    LogInfo(audio::Attribution());
    mixer->setLowpass(false, UnderwaterCutoff);
}

void Shutdown()
{
    // The mixer owns the sounds, so the table's pointers dangle from here until it is cleared;
    // Find tests the mixer before it reads the table.
    mixer.reset();
    sounds.clear();
}

std::string description() { return mixer ? mixer->description() : "no output"; }

std::filesystem::path path(const std::string& name)
{
    return ResourceFolder() / "sounds" / name;
}

SoundId load(const std::string& name, Placement placement, Loading loading, const std::string& context)
{
    if (!mixer)
        QUENLO_THROW("The sound system is not initialized");
    const std::filesystem::path file = path(name);
    audio::Sound* sound = nullptr;
    std::string problem;
    const audio::Result loaded =
        mixer->load(file, placement == Placement::Spatial ? audio::Placement::Spatial : audio::Placement::Direct,
                    loading == Loading::Streamed, sound, &problem);
    // Throwing before the push means a failed load uses up no id.
    if (loaded != audio::Result::Ok)
        QUENLO_THROW_ADVISED(FmodErrorText(int(loaded), context), quenlo::FileAdvice(file, "sound", problem));
    sounds.push_back(sound);
    return {int(sounds.size()) - 1};
}

int play(SoundId sound, Start start, Channel& channel)
{
    if (!mixer)
        return int(audio::Result::InvalidParam);
    audio::Voice voice = VoiceOf(channel);
    const audio::Result played = mixer->play(Find(sound), start.paused, start.loop, voice);
    // On failure the channel keeps its former sound and voice.
    if (played == audio::Result::Ok)
        channel = {sound, start.loop, voice.index, voice.generation};
    return int(played);
}

void check(int result, const std::string& context)
{
    if (result != int(audio::Result::Ok))
        QUENLO_THROW(FmodErrorText(result, context));
}

// The voice handle is dropped on return, so the caller can't stop or adjust the sound, and a
// failed start goes unreported.
void playOnce(SoundId sound)
{
    audio::Voice voice;
    if (audio::Sound* found = Find(sound))
        mixer->play(found, false, false, voice);
}

void stop(const Channel& channel)
{
    if (mixer)
        mixer->stop(VoiceOf(channel));
}

void setPaused(const Channel& channel, bool paused)
{
    if (mixer)
        mixer->setPaused(VoiceOf(channel), paused);
}

void setVolume(const Channel& channel, float volume)
{
    if (mixer)
        mixer->setVolume(VoiceOf(channel), volume);
}

void setPosition(const Channel& channel, double seconds)
{
    // A sound is found only while the mixer exists, so this one test covers the mixer calls below
    // too.
    const audio::Sound* sound = Find(channel.sound);
    if (!sound)
        return;
    // Negative times become the start; 2.5 seconds at 48000 Hz is frame 120000.
    std::int64_t frame = std::llround(std::max(0.0, seconds) * sound->rate());
    if (channel.loop) {
        std::int64_t length = 0;
        if (mixer->length(sound, length) != audio::Result::Ok || length <= 0)
            return;
        // A looping channel wraps: frame 120000 of a 96000-frame sound becomes 24000. The length
        // check above also prevents a division by zero.
        frame %= length;
    }
    mixer->setPosition(VoiceOf(channel), frame);
}

double position(const Channel& channel)
{
    std::int64_t frame = 0;
    const audio::Sound* sound = Find(channel.sound);
    // A stale channel reads as 0.0, the same as one at its very start.
    if (!sound || mixer->position(VoiceOf(channel), frame) != audio::Result::Ok)
        return 0.0;
    return double(frame) / sound->rate();
}

void place(const Channel& channel, const glm::vec3& position)
{
    if (mixer)
        mixer->place(VoiceOf(channel), position);
}

void setRolloff(const Channel& channel, Rolloff rolloff, float minimum, float maximum)
{
    if (mixer)
        mixer->setRolloff(VoiceOf(channel),
                          rolloff == Rolloff::LinearSquare ? audio::Rolloff::LinearSquare : audio::Rolloff::Linear,
                          minimum, maximum);
}

void setListener(const glm::vec3& position, const glm::vec3& forward, const glm::vec3& up)
{
    if (mixer)
        mixer->setListener(position, forward, up);
}

void setUnderwaterFilter(bool active)
{
    if (mixer)
        mixer->setLowpass(active, UnderwaterCutoff);
}

void update()
{
    if (mixer)
        mixer->update();
}

void renderMix(float* samples, int frames)
{
    // On failure the buffer is filled with silence, two floats per frame, so 480 frames clear 960.
    // Clamping first stops a negative count from turning into a huge unsigned size.
    if (!mixer || mixer->renderMix(samples, frames) != audio::Result::Ok)
        std::fill(samples, samples + size_t(std::max(0, frames)) * 2, 0.0f);
}

} // namespace Sound
