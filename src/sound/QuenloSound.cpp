#include "sound/QuenloSound.h"

#include "core/Exception.h"
#include "core/Log.h"
#include "core/ResourceFolder.h"
#include "sound/Mixer.h"

#include <boost/format.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>

// A failed call raises its error text from the function that made it; a file that could not be
// loaded is named for the person running the program.
#define QUENLO_SOUND_CHECK_ADVISED(call, context, advice)                                                    \
    do {                                                                                                     \
        const ::audio::Result result_ = (call);                                                              \
        if (result_ != ::audio::Result::Ok)                                                                  \
            QUENLO_THROW_ADVISED(FmodErrorText(int(result_), context), advice);                              \
    } while (false)
#define QUENLO_SOUND_CHECK(call, context) QUENLO_SOUND_CHECK_ADVISED(call, context, "")
// Loads `sound` from `file`; a file that cannot be loaded is named with what is wrong with it.
#define QUENLO_SOUND_LOAD(sound, file, logLine, placement, stream, context)                                 \
    do {                                                                                                     \
        std::string problem_;                                                                                \
        QUENLO_SOUND_CHECK_ADVISED(Load(sound, file, logLine, placement, stream, problem_), context,         \
                                   ::quenlo::FileAdvice(SoundPath(file), "sound", problem_));                \
    } while (false)

namespace {

// The version of this sound layer and the least the show works with.
constexpr unsigned SoundVersion = 0x00010000;
constexpr unsigned RequiredSoundVersion = 0x00010000;
// The underwater low-pass's cut-off.
constexpr float UnderwaterCutoff = 1000.0f;

using audio::Placement;
using audio::Rolloff;

// What the show set, readable with or without an output.
struct State {
    int track = 0;
    int starts = 0;
    bool musicPaused = false;
    float musicVolume = 0.0f;
    float baseVolume = Sound::DefaultMusicVolume;
    double musicPosition = 0.0;
    float wavesVolume = 0.0f;
    bool quacksPaused = true;
    bool bubblesPaused = true;
    bool filterActive = false;
    int splashes = 0;
} state;
float startVolume = Sound::DefaultMusicVolume;

std::unique_ptr<audio::Mixer> mixer;
audio::Sound* musicSound = nullptr;
audio::Sound* music2Sound = nullptr;
audio::Sound* wavesSound = nullptr;
audio::Sound* bubblesSound = nullptr;
audio::Sound* quacksSound = nullptr;
audio::Sound* splashSound = nullptr;
audio::Voice musicChannel, music2Channel, currentMusicChannel;
audio::Voice wavesChannel, bubblesChannel, quacksChannel;

std::filesystem::path SoundPath(const char* file)
{
    return ResourceFolder() / "sounds" / file;
}

// Loads `sound` from the sounds folder unless it is loaded already; `problem` says what is wrong
// with a file that cannot be loaded.
audio::Result Load(audio::Sound*& sound, const char* file, const char* logLine, Placement placement, bool stream,
                   std::string& problem)
{
    const std::filesystem::path path = SoundPath(file);
    LogInfo(boost::format(logLine) % path.string());
    return sound ? audio::Result::Ok : mixer->load(path, placement, stream, sound, &problem);
}

// A looping spatial sound, paused at a stand-in place; the show moves it every frame.
audio::Result PlayLoop(audio::Sound* sound, audio::Voice& voice, const glm::vec3& at, Rolloff rolloff, float maximum)
{
    const audio::Result played = mixer->play(sound, true, true, voice);
    mixer->place(voice, at);
    mixer->setRolloff(voice, rolloff, 100.0f, maximum);
    return played;
}

// The first step of a loader that failed, with its context; none when the result is Ok.
struct Failure {
    audio::Result result = audio::Result::Ok;
    const char* context = "";
    std::string advice;
};

Failure LoadLoop(audio::Sound*& sound, audio::Voice& voice, const char* file, Rolloff rolloff, float maximum)
{
    std::string problem;
    if (const audio::Result loaded = Load(sound, file, "Loading sound: %1%", Placement::Spatial, false, problem);
        loaded != audio::Result::Ok)
        return {loaded, "loading sound file", quenlo::FileAdvice(SoundPath(file), "sound", problem)};
    return {PlayLoop(sound, voice, {0.0f, 400.0f, 0.0f}, rolloff, maximum), "playing sound file", ""};
}

// The sound of the track started last (the first before any).
const audio::Sound* CurrentTrack() { return state.track == 2 ? music2Sound : musicSound; }

void SetLoopTime(audio::Voice voice, const audio::Sound* sound, double seconds)
{
    std::int64_t length = 0;
    if (!mixer || !sound || mixer->length(sound, length) != audio::Result::Ok || length <= 0)
        return;
    mixer->setPosition(voice, std::llround(std::max(0.0, seconds) * sound->rate()) % length);
}

void StartTrack(int track, audio::Sound* sound, audio::Voice& voice)
{
    state.track = track;
    ++state.starts;
    state.musicPaused = false;
    state.musicPosition = 0.0;
    if (mixer && sound) {
        mixer->stop(currentMusicChannel);
        mixer->play(sound, false, false, voice);
        mixer->setVolume(voice, state.baseVolume);
        currentMusicChannel = voice;
    }
    state.musicVolume = state.baseVolume;
}

} // namespace

std::string FmodErrorName(int code) { return audio::ResultName(code); }

std::string FmodErrorText(int code, const std::string& context)
{
    return (boost::format("FMOD ERROR %1% (%2%) while: %3%") % code % FmodErrorName(code) % context).str();
}

namespace Sound {

void setMusicStartVolume(float volume) { startVolume = volume; }

void Init(Output output, int loopbackSampleRate)
{
    if (mixer)
        QUENLO_THROW("Double initialization of Sound System!");
    if (SoundVersion < RequiredSoundVersion)
        QUENLO_THROW(boost::format("Error! You are using a wrong version of FMOD %08x.  This program requires %08x)") %
                     SoundVersion % RequiredSoundVersion);
    mixer = std::make_unique<audio::Mixer>(output == Output::Loopback ? audio::Output::Loopback : audio::Output::Device,
                                           loopbackSampleRate);
    musicSound = music2Sound = wavesSound = bubblesSound = quacksSound = splashSound = nullptr;
    state = State{};
    state.baseVolume = startVolume;
    LogInfo(boost::format("Sound initialized: %1%.") % mixer->description());
    LogInfo(audio::Attribution());
    mixer->setLowpass(false, UnderwaterCutoff);

    loadMusic();
    loadMusic2();
    loadWaves();
    loadBubbles();
    loadQuacks();
    loadSplash();
}

void Shutdown()
{
    mixer.reset();
    musicSound = music2Sound = wavesSound = bubblesSound = quacksSound = splashSound = nullptr;
}

void loadMusic()
{
    QUENLO_SOUND_LOAD(musicSound, "music.mp3", "Loading music: %1%", Placement::Direct, true, "loading music file");
    QUENLO_SOUND_CHECK(mixer->play(musicSound, true, false, musicChannel), "playing music file");
}

void loadMusic2()
{
    QUENLO_SOUND_LOAD(music2Sound, "music2.mp3", "Loading music: %1%", Placement::Direct, true, "loading music file");
    QUENLO_SOUND_CHECK(mixer->play(music2Sound, true, false, music2Channel), "playing music file");
}

void loadWaves()
{
    QUENLO_SOUND_LOAD(wavesSound, "waves.ogg", "Loading sound: %1%", Placement::Spatial, true, "loading waves");
    // The surf plays from the start at the flight's first place, silent until the intro fades in.
    const audio::Result played = PlayLoop(wavesSound, wavesChannel, {1929.0f, 380.0f, -1371.0f}, Rolloff::LinearSquare, 500.0f);
    mixer->setVolume(wavesChannel, 0.0f);
    mixer->setPaused(wavesChannel, false);
    QUENLO_SOUND_CHECK(played, "playing waves file");
}

// Raised here, the error names the operation, not the helper that failed for it.
void loadBubbles()
{
    const Failure failure = LoadLoop(bubblesSound, bubblesChannel, "bubbles.ogg", Rolloff::LinearSquare, 1500.0f);
    QUENLO_SOUND_CHECK_ADVISED(failure.result, failure.context, failure.advice);
}

void loadQuacks()
{
    const Failure failure = LoadLoop(quacksSound, quacksChannel, "quacking.wav", Rolloff::Linear, 1000.0f);
    QUENLO_SOUND_CHECK_ADVISED(failure.result, failure.context, failure.advice);
}

void loadSplash()
{
    QUENLO_SOUND_LOAD(splashSound, "splash.wav", "Loading sound: %1%", Placement::Direct, false, "loading sound file");
}

void playMusic() { StartTrack(1, musicSound, musicChannel); }
void playMusic2() { StartTrack(2, music2Sound, music2Channel); }

void stopMusic()
{
    if (mixer)
        mixer->stop(currentMusicChannel);
    state.track = 0;
    state.musicPaused = false;
}

void update()
{
    if (mixer)
        mixer->update();
}

void setListener(const glm::vec3& position, const glm::vec3& forward, const glm::vec3& up)
{
    if (mixer)
        mixer->setListener(position, forward, up);
}

void setMusicPaused(bool paused)
{
    if (!state.track)
        return;
    state.musicPaused = paused;
    mixer->setPaused(currentMusicChannel, paused);
}

void setMusicVolume(float volume)
{
    if (!state.track)
        return;
    state.musicVolume = volume;
    mixer->setVolume(currentMusicChannel, volume);
}

void setMusicPosition(double seconds)
{
    if (!state.track)
        return;
    state.musicPosition = seconds;
    const audio::Sound* track = CurrentTrack();
    if (track)
        mixer->setPosition(currentMusicChannel, std::llround(std::max(0.0, seconds) * track->rate()));
}

float musicVolume() { return state.baseVolume; }

void setWavesVolume(float volume)
{
    state.wavesVolume = volume;
    if (mixer)
        mixer->setVolume(wavesChannel, volume);
}

void setWavesTime(double seconds) { SetLoopTime(wavesChannel, wavesSound, seconds); }
void setQuacksTime(double seconds) { SetLoopTime(quacksChannel, quacksSound, seconds); }
void setBubblesTime(double seconds) { SetLoopTime(bubblesChannel, bubblesSound, seconds); }

void setQuackPosition(const glm::vec3& position)
{
    if (mixer)
        mixer->place(quacksChannel, position);
}

void setQuacksPaused(bool paused)
{
    state.quacksPaused = paused;
    if (mixer)
        mixer->setPaused(quacksChannel, paused);
}

void setBubblesPaused(bool paused)
{
    state.bubblesPaused = paused;
    if (mixer)
        mixer->setPaused(bubblesChannel, paused);
}

void setFilterActive(bool active)
{
    state.filterActive = active;
    if (mixer)
        mixer->setLowpass(active, UnderwaterCutoff);
}

void playSplash()
{
    ++state.splashes;
    audio::Voice voice;
    if (mixer && splashSound)
        mixer->play(splashSound, false, false, voice);
}

void enterWater()
{
    setFilterActive(true);
    setBubblesPaused(false);
    playSplash();
}

void leaveWater()
{
    setBubblesPaused(true);
    setFilterActive(false);
}

void renderMix(float* samples, int frames)
{
    if (!mixer || mixer->renderMix(samples, frames) != audio::Result::Ok)
        std::fill(samples, samples + size_t(std::max(0, frames)) * 2, 0.0f);
}

int currentMusicTrack() { return state.track; }
int musicStartCount() { return state.starts; }
bool musicPaused() { return state.musicPaused; }
float currentMusicVolume() { return state.musicVolume; }
double musicPosition() { return state.musicPosition; }

double musicPlayedPosition()
{
    std::int64_t frame = 0;
    const audio::Sound* track = CurrentTrack();
    if (!mixer || !track || mixer->position(currentMusicChannel, frame) != audio::Result::Ok)
        return 0.0;
    return double(frame) / track->rate();
}

float wavesVolume() { return state.wavesVolume; }
bool quacksPaused() { return state.quacksPaused; }
bool bubblesPaused() { return state.bubblesPaused; }
bool filterActive() { return state.filterActive; }
int splashCount() { return state.splashes; }

} // namespace Sound
