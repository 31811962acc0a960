#pragma once
// The sound output on OpenAL Soft: sounds decoded whole or streamed from their files, voices that
// play them (paused, looped, placed in space with a linear or linear-squared roll-off), one listener
// and an EFX low-pass over everything.
//
// Streams are decoded ahead by a streaming thread of the mixer's own, which keeps every playing
// stream queued StreamAhead seconds ahead whatever the frame rate. The mixer's state is owned here
// and guarded by one mutex; the streaming thread decodes outside it, and the calling thread never
// waits longer than a queue operation. A loopback mixer (recording) has no thread: renderMix pulls
// the mix, and the streams are decoded as it goes, in lock-step, so the same calls give the same
// samples. Without a device the mixer is silent, and every call still works and keeps its state.
#include <glm/vec3.hpp>

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace audio {

// Result codes keep the numbers and names of the table the program reports errors with.
enum class Result : int {
    Ok = 0,
    ChannelAlloc = 10,
    FileBad = 19,
    FileNotFound = 23,
    Format = 25,
    InvalidHandle = 36,
    InvalidParam = 37,
    InvalidPosition = 38,
    OutputCreateBuffer = 56,
    OutputInit = 60,
    Unsupported = 80,
};

// The name of a result code ("FMOD_ERR_FILE_NOTFOUND" for 23), or "UNKNOWN ERROR VALUE!".
const char* ResultName(int code);
// The libraries beneath, named with the decoder's version.
std::string Attribution();

enum class Output { Device, Loopback };
// Direct sounds play their channels straight to the speakers; spatial ones are mixed down to mono,
// placed, and fall off with distance.
enum class Placement { Direct, Spatial };
// From full volume at the minimum distance to silence at the maximum: linearly, or its square.
enum class Rolloff { Linear, LinearSquare };

// Seconds of sound every playing stream is kept queued ahead: no frame rate, and no stall of the
// calling thread up to this long, is heard as a gap.
constexpr double StreamAhead = 2.0;

struct SoundData;
struct VoiceSlot;

// A loaded file; owned by its mixer.
class Sound {
public:
    explicit Sound(std::unique_ptr<SoundData> loaded);
    ~Sound();
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;

    int rate() const;
    std::unique_ptr<SoundData> data;
};

// A handle on a playing (or paused) sound. It goes stale (InvalidHandle) when the voice is stopped,
// when its sound ends, or when its stream starts on another voice.
struct Voice {
    int index = -1;
    unsigned generation = 0;
};

class Mixer {
public:
    // Opens the default device (silent without one) or a loopback device at `loopbackRate`.
    Mixer(Output output, int loopbackRate = 48000);
    // Stops and joins the streaming thread, then closes the device.
    ~Mixer();
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    // "OpenAL Soft 1.19.1 on "device"", "OpenAL Soft 1.19.1 loopback at 48000 Hz" or "no output".
    std::string description() const;
    // Frames per second of the mix; 0 without output.
    int rate() const;

    // Decodes the file whole (sounds) or opens it to be streamed as it plays. FileNotFound, Format
    // (not a sound file libsndfile reads) or FileBad (no sound in it).
    // When the load fails, `problem` says why in words that follow the file's name.
    Result load(const std::filesystem::path& path, Placement placement, bool stream, Sound*& sound,
                std::string* problem = nullptr);
    // The most a sound decoded whole may hold: ten minutes at 48 kHz, as long at other rates as these
    // frames last (longer ones are streamed).
    static constexpr std::int64_t MaxWholeFrames = 48000 * 600;

    // Starts `sound` from its beginning on a free voice; a stream already playing elsewhere moves.
    Result play(Sound* sound, bool paused, bool loop, Voice& voice);
    Result stop(Voice voice);
    Result setPaused(Voice voice, bool paused);
    Result setVolume(Voice voice, float volume);
    Result setLooping(Voice voice, bool loop);
    // Where a spatial voice is, and how it falls off between `minimum` and `maximum` distance.
    Result place(Voice voice, const glm::vec3& position);
    Result setRolloff(Voice voice, Rolloff rolloff, float minimum, float maximum);
    // Moves the voice to `frame` of its file, exactly. A voice that is sounding fades in over a few
    // milliseconds there instead of clicking; a paused or waiting one starts on that very sample.
    Result setPosition(Voice voice, std::int64_t frame);
    // The frame of its file the voice plays now.
    Result position(Voice voice, std::int64_t& frame) const;
    // Frames in the file: exact for a sound, from the header for a stream until its end is met.
    Result length(const Sound* sound, std::int64_t& frames) const;
    bool isPlaying(Voice voice) const;

    void setListener(const glm::vec3& position, const glm::vec3& forward, const glm::vec3& up);
    // The low-pass over everything at `cutoff` Hz, or no filter.
    void setLowpass(bool active, float cutoff);

    // Once per frame, on the calling thread: moves the listener, sets every voice's volume from its
    // distance, frees voices that have ended and logs what the streaming thread found.
    void update();
    // Loopback only: the next `frames` stereo frames of the mix, interleaved.
    Result renderMix(float* samples, int frames);

private:
    struct Job;
    struct Chunk;
    void openDevice();
    void openLoopback(int sampleRate);
    void finishContext(const std::string& where);
    VoiceSlot* find(Voice voice);
    const VoiceSlot* find(Voice voice) const;
    void release(VoiceSlot& slot);
    void restartStream(VoiceSlot& slot, std::int64_t frame, bool fadeIn);
    void applyVolume(VoiceSlot& slot) const;
    void applyPlace(VoiceSlot& slot) const;
    void applyFilter();
    float attenuation(const VoiceSlot& slot) const;
    void recycle(VoiceSlot& slot);
    void service();
    bool nextJob(Job& job);
    void decode(Job& job) const;
    void deliver(const Job& job);
    bool topUp();
    void streamAhead();

    mutable std::mutex lock;
    std::condition_variable wake;
    bool quitting = false;
    std::thread streamer;

    struct Device;
    std::unique_ptr<Device> device;
    std::string outputName = "no output";
    int mixRate = 0;
    std::vector<std::unique_ptr<Sound>> sounds;
    std::vector<VoiceSlot> slots;
    glm::vec3 listenerPosition{0.0f}, listenerForward{0.0f, 0.0f, -1.0f}, listenerUp{0.0f, 1.0f, 0.0f};
    bool lowpassActive = false;
    float lowpassCutoff = 5000.0f;
    std::vector<std::string> messages; // found by the streaming thread, logged by update()
};

} // namespace audio
