#pragma once
// The sound library beneath `Sound`: a system with one output, sounds decoded whole or streamed in
// chunks, channels that play them (paused, looped, placed in 3D), one listener and a low-pass DSP,
// on OpenAL Soft and libsndfile. Every call answers with a result code; the codes keep the numbers
// and names of the error table the program reports with.
//
// Everything runs on the calling thread except OpenAL's own mixer: streams are refilled by update()
// (one chunk per stream and call) and, on the loopback output, while renderMix() pulls the mix.
// One system at a time per process: it makes its OpenAL context current.
#include <glm/vec3.hpp>

#include <filesystem>
#include <memory>
#include <string>

namespace audio {

enum class Result : int {
    Ok = 0,
    ChannelAlloc = 10,
    FileBad = 19,
    FileNotFound = 23,
    Format = 25,
    Initialized = 32,
    InvalidHandle = 36,
    InvalidParam = 37,
    InvalidPosition = 38,
    OutputCreateBuffer = 56,
    OutputFormat = 59,
    OutputInit = 60,
    Uninitialized = 79,
    Unsupported = 80,
};

// The name of a result code ("FMOD_ERR_FILE_NOTFOUND" for 23), or "UNKNOWN ERROR VALUE!".
const char* ResultName(int code);

// This layer's version, as 0xMMmmpp.
constexpr unsigned Version = 0x00010000;

// Credits for the libraries beneath, with the decoder's version.
std::string Attribution();

// Mode bits of sounds and channels. A channel's setMode replaces only the groups it names
// (loop, dimension, roll-off).
enum Mode : unsigned {
    LoopOff = 0x1,
    LoopNormal = 0x2,
    Mode2D = 0x8,
    Mode3D = 0x10,
    Software = 0x40,
    LogRolloff3D = 0x100000,
    LinearRolloff3D = 0x200000,
    LinearSquareRolloff3D = 0x400000,
};

enum InitFlags : unsigned { InitNormal = 0, Init3DRightHanded = 2 };
enum Caps : unsigned { CapsNone = 0, CapsHardwareEmulated = 2 };

// AutoDetect opens the default device and runs silent when there is none; Loopback renders only
// when renderMix asks.
enum class OutputType { AutoDetect = 0, NoSound = 2, Loopback = 100 };
enum class SpeakerMode { Raw = 0, Mono = 1, Stereo = 2, Quad = 3, Surround = 4, FivePointOne = 5, SevenPointOne = 6 };
enum class SampleFormat { None = 0, Pcm8 = 1, Pcm16 = 2, Pcm24 = 3, Pcm32 = 4, PcmFloat = 5 };
enum class Resampler { NoInterpolation = 0, Linear = 1, Cubic = 2, Spline = 3 };
enum class TimeUnit { Ms = 1, Pcm = 2 };
enum class DspType { LowpassSimple = 18 };

// Channel indices for playSound besides a fixed index.
constexpr int ChannelFree = -1;
constexpr int ChannelReuse = -2;

struct SystemState;

// A sound file, decoded whole into memory or opened as a stream. Owned by its system. Sounds
// created in 3D are mixed down to mono, since only mono sources are placed in space.
class Sound {
public:
    ~Sound();
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;

    // For a stream the length comes from the file's header until its end has been read once.
    Result getLength(unsigned& length, TimeUnit unit) const;
    // The channel count as played and the file's sample rate.
    Result getFormat(int& channels, int& sampleRate) const;
    // What a channel starts with: frequency in Hz, volume 0..1, pan −1..1, priority 0..256.
    Result getDefaults(float& frequency, float& volume, float& pan, int& priority) const;
    Result setDefaults(float frequency, float volume, float pan, int priority);

    struct Data;

private:
    friend struct SystemState;
    friend class Channel;
    explicit Sound(std::unique_ptr<Data> decoded);
    std::unique_ptr<Data> data;
};

// The effect every source passes through while it is connected and not bypassed. Parameter 0 of
// the low-pass is its cut-off frequency in Hz (10 to 22000; 5000 at first).
class Dsp {
public:
    Result setBypass(bool bypass);
    Result getBypass(bool& bypass) const;
    Result setParameter(int index, float value);
    Result getParameter(int index, float& value) const;

private:
    friend struct SystemState;
    friend class System;
    explicit Dsp(SystemState* system) : owner(system) {}
    SystemState* owner;
    bool bypass = false;
    bool connected = false;
    float cutoff = 5000.0f;
};

// A handle on a playing (or paused) sound. It becomes invalid (InvalidHandle) when the channel is
// stopped, when its sound ends, or when another play takes the channel over.
class Channel {
public:
    Result stop();
    Result setPaused(bool paused);
    Result getPaused(bool& paused) const;
    Result setVolume(float volume);
    Result getVolume(float& volume) const;
    Result set3DAttributes(const glm::vec3& position, const glm::vec3& velocity);
    Result get3DAttributes(glm::vec3& position, glm::vec3& velocity) const;
    Result setMode(unsigned mode);
    Result getMode(unsigned& mode) const;
    Result set3DMinMaxDistance(float minDistance, float maxDistance);
    Result get3DMinMaxDistance(float& minDistance, float& maxDistance) const;
    // −1 loops forever, 0 plays once, n repeats n times; only for sounds whose mode loops.
    Result setLoopCount(int count);
    Result getLoopCount(int& count) const;
    Result setPosition(unsigned position, TimeUnit unit);
    Result getPosition(unsigned& position, TimeUnit unit) const;
    // True while the channel holds its sound, paused or not.
    Result isPlaying(bool& playing) const;

private:
    friend struct SystemState;
    SystemState* owner = nullptr;
    int index = -1;
    unsigned generation = 0;
};

class System {
public:
    static Result Create(std::unique_ptr<System>& system);
    ~System();
    System(const System&) = delete;
    System& operator=(const System&) = delete;

    Result getVersion(unsigned& version) const;
    // Driver 0 is the default device.
    Result getNumDrivers(int& count) const;
    Result getDriverCaps(int driver, unsigned& caps, SpeakerMode& speakerMode) const;
    Result getDriverName(int driver, std::string& name) const;

    // Before init.
    Result setOutput(OutputType output);
    Result setSpeakerMode(SpeakerMode speakerMode);
    Result setDSPBufferSize(unsigned length, int count);
    Result setSoftwareFormat(int sampleRate, SampleFormat format, int outputChannels, int inputChannels,
                             Resampler resampler);

    // Doppler scale, units per metre (for the speed of sound), and the scale of the logarithmic
    // roll-off; the linear roll-offs go from full volume at the minimum distance to silence at the
    // maximum.
    Result set3DSettings(float dopplerScale, float distanceFactor, float rolloffScale);
    Result get3DSettings(float& dopplerScale, float& distanceFactor, float& rolloffScale) const;

    // Opens the output. An automatic output whose device cannot be opened runs with no output: every
    // call then keeps its state and nothing is heard.
    Result init(int maxChannels, unsigned flags);
    // "OpenAL Soft 1.19.1 on "device"", "... loopback at 48000 Hz" or "no output".
    std::string outputDescription() const;
    // Stereo frames per second of the mix, 0 with no output.
    int outputRate() const;

    // Once per frame: moves the listener, recomputes every 3D channel's volume and refills streams.
    Result update();

    Result createSound(const std::filesystem::path& path, unsigned mode, Sound*& sound);
    Result createStream(const std::filesystem::path& path, unsigned mode, Sound*& sound);
    // `channelIndex` is ChannelFree, ChannelReuse (takes over `channel` if it is still valid) or an
    // index below init's maxChannels.
    Result playSound(int channelIndex, Sound* sound, bool paused, Channel& channel);

    Result createDSPByType(DspType type, Dsp*& dsp);
    Result addDSP(Dsp* dsp);

    Result set3DListenerAttributes(int listener, const glm::vec3& position, const glm::vec3& velocity,
                                   const glm::vec3& forward, const glm::vec3& up);
    Result get3DListenerAttributes(int listener, glm::vec3& position, glm::vec3& velocity, glm::vec3& forward,
                                   glm::vec3& up) const;

    // Loopback output only: the next `frames` frames of the mix, interleaved floats, one value per
    // speaker (two for stereo).
    Result renderMix(float* samples, int frames);

private:
    System();
    std::unique_ptr<SystemState> state;
};

} // namespace audio
