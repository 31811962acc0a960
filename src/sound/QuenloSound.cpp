#include "sound/QuenloSound.h"

#include "core/Exception.h"
#include "core/Log.h"
#include "core/Options.h"
#include "sound/SoundLayer.h"

#include <boost/format.hpp>

#include <algorithm>
#include <filesystem>
#include <memory>

// A failed library call raises its error text from the function that made it; a file that could
// not be loaded is named for the person running the program.
#define QUENLO_SOUND_CHECK_ADVISED(call, context, advice)                                                    \
    do {                                                                                                     \
        const ::audio::Result result_ = (call);                                                              \
        if (result_ != ::audio::Result::Ok)                                                                  \
            QUENLO_THROW_ADVISED(FmodErrorText(int(result_), context), advice);                              \
    } while (false)
#define QUENLO_SOUND_CHECK(call, context) QUENLO_SOUND_CHECK_ADVISED(call, context, "")
#define QUENLO_SOUND_LOAD_CHECK(call, context, file)                                                         \
    QUENLO_SOUND_CHECK_ADVISED(call, context, ::quenlo::ResourceAdvice(SoundPath(file)))

namespace {

constexpr unsigned RequiredSoundVersion = 0x00010000;
const char* const Unspecified = "<unspecified>";

// What the show set, readable with or without a system and an output.
struct State {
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

std::unique_ptr<audio::System> soundSystem;
audio::Sound* musicSound = nullptr;
audio::Sound* music2Sound = nullptr;
audio::Sound* wavesSound = nullptr;
audio::Sound* bubblesSound = nullptr;
audio::Sound* quacksSound = nullptr;
audio::Sound* splashSound = nullptr;
audio::Channel musicChannel, music2Channel, currentMusicChannel;
audio::Channel wavesChannel, bubblesChannel, quacksChannel;
audio::Dsp* underwaterFilter = nullptr;

const glm::vec3 NoVelocity(0.0f);

std::filesystem::path SoundPath(const char* file)
{
    return std::filesystem::path(Option<std::string>("resourceFolder")) / "sounds" / file;
}

// Creates `sound` from the sounds folder unless it exists already.
audio::Result Create(audio::Sound*& sound, const char* file, const char* logLine, bool stream, unsigned mode)
{
    const std::filesystem::path path = SoundPath(file);
    LogInfo(boost::format(logLine) % path.string());
    if (sound)
        return audio::Result::Ok;
    return stream ? soundSystem->createStream(path, mode, sound) : soundSystem->createSound(path, mode, sound);
}

// A music track's sound, with the configured volume as the one its channel starts with.
audio::Result CreateTrack(audio::Sound*& sound, const char* file)
{
    const audio::Result result = Create(sound, file, "Loading music: %1%", true, audio::Software);
    if (result != audio::Result::Ok)
        return result;
    float frequency = 0.0f, volume = 0.0f, pan = 0.0f;
    int priority = 0;
    sound->getDefaults(frequency, volume, pan, priority);
    state.baseVolume = Option<float>("music_volume");
    sound->setDefaults(frequency, state.baseVolume, pan, priority);
    return audio::Result::Ok;
}

void Place(audio::Channel& channel, const glm::vec3& position, unsigned rolloff, float minDistance, float maxDistance)
{
    channel.set3DAttributes(position, NoVelocity);
    channel.setMode(rolloff);
    channel.set3DMinMaxDistance(minDistance, maxDistance);
}

void StartTrack(int track, audio::Sound* sound, audio::Channel& channel)
{
    state.track = track;
    ++state.starts;
    state.musicPaused = false;
    state.musicPosition = 0.0;
    if (soundSystem && sound) {
        currentMusicChannel.stop();
        soundSystem->playSound(audio::ChannelReuse, sound, true, channel);
        currentMusicChannel = channel;
        currentMusicChannel.setPosition(0, audio::TimeUnit::Pcm);
        currentMusicChannel.setPaused(false);
        currentMusicChannel.getVolume(state.baseVolume);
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

void Init(Output output, int loopbackSampleRate)
{
    if (soundSystem)
        QUENLO_THROW("Double initialization of Sound System!");
    QUENLO_SOUND_CHECK(audio::System::Create(soundSystem), Unspecified);

    unsigned version = 0;
    QUENLO_SOUND_CHECK(soundSystem->getVersion(version), Unspecified);
    if (version < RequiredSoundVersion)
        QUENLO_THROW(boost::format("Error! You are using a wrong version of FMOD %08x.  This program requires %08x)") %
                     version % RequiredSoundVersion);

    if (output == Output::Loopback) {
        QUENLO_SOUND_CHECK(soundSystem->setOutput(audio::OutputType::Loopback), Unspecified);
        QUENLO_SOUND_CHECK(soundSystem->setSoftwareFormat(loopbackSampleRate, audio::SampleFormat::PcmFloat, 0, 0,
                                                          audio::Resampler::Linear),
                           Unspecified);
    } else {
        int drivers = 0;
        QUENLO_SOUND_CHECK(soundSystem->getNumDrivers(drivers), Unspecified);
        if (drivers == 0) {
            QUENLO_SOUND_CHECK(soundSystem->setOutput(audio::OutputType::NoSound), Unspecified);
        } else {
            unsigned caps = 0;
            audio::SpeakerMode speakerMode = audio::SpeakerMode::Stereo;
            QUENLO_SOUND_CHECK(soundSystem->getDriverCaps(0, caps, speakerMode), Unspecified);
            QUENLO_SOUND_CHECK(soundSystem->setSpeakerMode(speakerMode), Unspecified);
            if (caps & audio::CapsHardwareEmulated)
                QUENLO_SOUND_CHECK(soundSystem->setDSPBufferSize(1024, 10), Unspecified);
            std::string name;
            QUENLO_SOUND_CHECK(soundSystem->getDriverName(0, name), Unspecified);
            if (name.substr(0, 255).find("SigmaTel") != std::string::npos)
                QUENLO_SOUND_CHECK(soundSystem->setSoftwareFormat(48000, audio::SampleFormat::PcmFloat, 0, 0,
                                                                  audio::Resampler::Linear),
                                   Unspecified);
        }
    }
    QUENLO_SOUND_CHECK(soundSystem->set3DSettings(1.0f, 30.0f, 10.0f), Unspecified);

    audio::Result result = soundSystem->init(100, audio::Init3DRightHanded);
    if (result == audio::Result::OutputCreateBuffer) {
        QUENLO_SOUND_CHECK(soundSystem->setSpeakerMode(audio::SpeakerMode::Stereo), Unspecified);
        result = soundSystem->init(100, audio::Init3DRightHanded);
    }
    QUENLO_SOUND_CHECK(result, Unspecified);

    musicSound = music2Sound = wavesSound = bubblesSound = quacksSound = splashSound = nullptr;
    LogInfo(boost::format("Sound initialized: %1%.") % soundSystem->outputDescription());
    LogInfo(audio::Attribution());

    QUENLO_SOUND_CHECK(soundSystem->createDSPByType(audio::DspType::LowpassSimple, underwaterFilter), Unspecified);
    QUENLO_SOUND_CHECK(soundSystem->addDSP(underwaterFilter), Unspecified);
    QUENLO_SOUND_CHECK(underwaterFilter->setBypass(true), Unspecified);
    QUENLO_SOUND_CHECK(underwaterFilter->setParameter(0, 1000.0f), Unspecified);

    loadMusic();
    loadMusic2();
    loadWaves();
    loadBubbles();
    loadQuacks();
    loadSplash();
}

void loadMusic()
{
    QUENLO_SOUND_LOAD_CHECK(CreateTrack(musicSound, "music.mp3"), "loading music file", "music.mp3");
    QUENLO_SOUND_CHECK(soundSystem->playSound(audio::ChannelFree, musicSound, true, musicChannel),
                       "playing music file");
}

void loadMusic2()
{
    QUENLO_SOUND_LOAD_CHECK(CreateTrack(music2Sound, "music2.mp3"), "loading music file", "music2.mp3");
    QUENLO_SOUND_CHECK(soundSystem->playSound(audio::ChannelFree, music2Sound, true, music2Channel),
                       "playing music file");
}

void loadWaves()
{
    using namespace audio;
    QUENLO_SOUND_LOAD_CHECK(Create(wavesSound, "waves.ogg", "Loading sound: %1%", true, LoopNormal | Mode3D | Software),
                            "loading waves", "waves.ogg");
    const Result played = soundSystem->playSound(ChannelFree, wavesSound, true, wavesChannel);
    Place(wavesChannel, {1929.0f, 380.0f, -1371.0f}, LinearSquareRolloff3D, 100.0f, 500.0f);
    wavesChannel.setVolume(0.0f);
    wavesChannel.setPaused(false);
    QUENLO_SOUND_CHECK(played, "playing waves file");
}

namespace {

// The first step of a loader that failed, with its context; none when the result is Ok.
struct Failure {
    audio::Result result = audio::Result::Ok;
    const char* context = "";
    std::string advice;
};

// A looping 3D sound on a paused channel at a stand-in place; the show moves it every frame.
Failure LoadLoop3D(audio::Sound*& sound, audio::Channel& channel, const char* file, unsigned rolloff, float maxDistance)
{
    using namespace audio;
    if (const Result created = Create(sound, file, "Loading sound: %1%", false, LoopNormal | Mode3D | Software);
        created != Result::Ok)
        return {created, "loading sound file", quenlo::ResourceAdvice(SoundPath(file))};
    const Result played = soundSystem->playSound(ChannelFree, sound, true, channel);
    channel.setLoopCount(-1);
    Place(channel, {0.0f, 400.0f, 0.0f}, rolloff, 100.0f, maxDistance);
    return {played, "playing sound file"};
}

} // namespace

// Raised here, the error names the operation, not the helper that failed for it.
void loadBubbles()
{
    const Failure failure = LoadLoop3D(bubblesSound, bubblesChannel, "bubbles.ogg", audio::LinearSquareRolloff3D, 1500.0f);
    QUENLO_SOUND_CHECK_ADVISED(failure.result, failure.context, failure.advice);
}

void loadQuacks()
{
    const Failure failure = LoadLoop3D(quacksSound, quacksChannel, "quacking.wav", audio::LinearRolloff3D, 1000.0f);
    QUENLO_SOUND_CHECK_ADVISED(failure.result, failure.context, failure.advice);
}

void loadSplash()
{
    using namespace audio;
    QUENLO_SOUND_LOAD_CHECK(Create(splashSound, "splash.wav", "Loading sound: %1%", false, LoopOff | Mode2D | Software),
                            "loading sound file", "splash.wav");
}

void playMusic() { StartTrack(1, musicSound, musicChannel); }
void playMusic2() { StartTrack(2, music2Sound, music2Channel); }

void update()
{
    if (soundSystem)
        soundSystem->update();
}

void setListener(const glm::vec3& position, const glm::vec3& forward, const glm::vec3& up)
{
    if (soundSystem)
        soundSystem->set3DListenerAttributes(0, position, NoVelocity, forward, up);
}

void setMusicPaused(bool paused)
{
    if (!state.track)
        return;
    state.musicPaused = paused;
    currentMusicChannel.setPaused(paused);
}

void setMusicVolume(float volume)
{
    if (!state.track)
        return;
    state.musicVolume = volume;
    currentMusicChannel.setVolume(volume);
}

void setMusicPosition(double seconds)
{
    if (!state.track)
        return;
    state.musicPosition = seconds;
    currentMusicChannel.setPosition(unsigned(std::max(0.0, seconds) * 1000.0 + 0.5), audio::TimeUnit::Ms);
}

float musicVolume() { return state.baseVolume; }

void setWavesVolume(float volume)
{
    state.wavesVolume = volume;
    wavesChannel.setVolume(volume);
}

void setQuackPosition(const glm::vec3& position) { quacksChannel.set3DAttributes(position, NoVelocity); }

void setQuacksPaused(bool paused)
{
    state.quacksPaused = paused;
    quacksChannel.setPaused(paused);
}

void setBubblesPaused(bool paused)
{
    state.bubblesPaused = paused;
    bubblesChannel.setPaused(paused);
}

void setFilterActive(bool active)
{
    state.filterActive = active;
    if (underwaterFilter)
        underwaterFilter->setBypass(!active);
}

void playSplash()
{
    ++state.splashes;
    if (soundSystem && splashSound) {
        audio::Channel channel;
        soundSystem->playSound(audio::ChannelFree, splashSound, false, channel);
    }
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
    if (!soundSystem || soundSystem->renderMix(samples, frames) != audio::Result::Ok)
        std::fill(samples, samples + size_t(std::max(0, frames)) * 2, 0.0f);
}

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
