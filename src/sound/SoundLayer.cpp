/*
 * Plays decoded sound files through OpenAL Soft, with 3D placement, roll-off, looping and a
 * low-pass filter, either on a device, into a loopback mix or silently. System, Sound, Dsp and
 * Channel check their arguments and pass the work to one SystemState, which owns the context, the
 * sounds, the filters and a fixed table of slots. libsndfile decodes short sounds whole into one
 * buffer, while streams refill a small queue of buffers from the calling thread. That refill
 * happens in update() or renderMix(), so one of them has to run regularly while a stream plays.
 * Settings of the output come first, then init(), then loading and playing; a Channel is only an
 * index and a generation that are looked up again on each call.
 */
#include "sound/SoundLayer.h"

#include "core/Process.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>
#include <sndfile.h>

#include <glm/geometric.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <vector>

namespace audio {

namespace {

// The position in this table is the result code, so entries may not be moved or left out: index
// 23, for instance, gives "FMOD_ERR_FILE_NOTFOUND". The array size is fixed at 96, and a missing
// entry would leave a null pointer at the end that the range check in ResultName does not catch.
constexpr std::array<const char*, 96> kResultNames = {
    "FMOD_OK", "FMOD_ERR_ALREADYLOCKED", "FMOD_ERR_BADCOMMAND", "FMOD_ERR_CDDA_DRIVERS", "FMOD_ERR_CDDA_INIT",
    "FMOD_ERR_CDDA_INVALID_DEVICE", "FMOD_ERR_CDDA_NOAUDIO", "FMOD_ERR_CDDA_NODEVICES", "FMOD_ERR_CDDA_NODISC",
    "FMOD_ERR_CDDA_READ", "FMOD_ERR_CHANNEL_ALLOC", "FMOD_ERR_CHANNEL_STOLEN", "FMOD_ERR_COM", "FMOD_ERR_DMA",
    "FMOD_ERR_DSP_CONNECTION", "FMOD_ERR_DSP_FORMAT", "FMOD_ERR_DSP_NOTFOUND", "FMOD_ERR_DSP_RUNNING",
    "FMOD_ERR_DSP_TOOMANYCONNECTIONS", "FMOD_ERR_FILE_BAD", "FMOD_ERR_FILE_COULDNOTSEEK",
    "FMOD_ERR_FILE_DISKEJECTED", "FMOD_ERR_FILE_EOF", "FMOD_ERR_FILE_NOTFOUND", "FMOD_ERR_FILE_UNWANTED",
    "FMOD_ERR_FORMAT", "FMOD_ERR_HTTP", "FMOD_ERR_HTTP_ACCESS", "FMOD_ERR_HTTP_PROXY_AUTH",
    "FMOD_ERR_HTTP_SERVER_ERROR", "FMOD_ERR_HTTP_TIMEOUT", "FMOD_ERR_INITIALIZATION", "FMOD_ERR_INITIALIZED",
    "FMOD_ERR_INTERNAL", "FMOD_ERR_INVALID_ADDRESS", "FMOD_ERR_INVALID_FLOAT", "FMOD_ERR_INVALID_HANDLE",
    "FMOD_ERR_INVALID_PARAM", "FMOD_ERR_INVALID_POSITION", "FMOD_ERR_INVALID_SPEAKER",
    "FMOD_ERR_INVALID_SYNCPOINT", "FMOD_ERR_INVALID_VECTOR", "FMOD_ERR_MAXAUDIBLE", "FMOD_ERR_MEMORY",
    "FMOD_ERR_MEMORY_CANTPOINT", "FMOD_ERR_MEMORY_SRAM", "FMOD_ERR_NEEDS2D", "FMOD_ERR_NEEDS3D",
    "FMOD_ERR_NEEDSHARDWARE", "FMOD_ERR_NEEDSSOFTWARE", "FMOD_ERR_NET_CONNECT", "FMOD_ERR_NET_SOCKET_ERROR",
    "FMOD_ERR_NET_URL", "FMOD_ERR_NET_WOULD_BLOCK", "FMOD_ERR_NOTREADY", "FMOD_ERR_OUTPUT_ALLOCATED",
    "FMOD_ERR_OUTPUT_CREATEBUFFER", "FMOD_ERR_OUTPUT_DRIVERCALL", "FMOD_ERR_OUTPUT_ENUMERATION",
    "FMOD_ERR_OUTPUT_FORMAT", "FMOD_ERR_OUTPUT_INIT", "FMOD_ERR_OUTPUT_NOHARDWARE", "FMOD_ERR_OUTPUT_NOSOFTWARE",
    "FMOD_ERR_PAN", "FMOD_ERR_PLUGIN", "FMOD_ERR_PLUGIN_INSTANCES", "FMOD_ERR_PLUGIN_MISSING",
    "FMOD_ERR_PLUGIN_RESOURCE", "FMOD_ERR_PRELOADED", "FMOD_ERR_PROGRAMMERSOUND", "FMOD_ERR_RECORD",
    "FMOD_ERR_REVERB_INSTANCE", "FMOD_ERR_SUBSOUND_ALLOCATED", "FMOD_ERR_SUBSOUND_CANTMOVE",
    "FMOD_ERR_SUBSOUND_MODE", "FMOD_ERR_SUBSOUNDS", "FMOD_ERR_TAGNOTFOUND", "FMOD_ERR_TOOMANYCHANNELS",
    "FMOD_ERR_UNIMPLEMENTED", "FMOD_ERR_UNINITIALIZED", "FMOD_ERR_UNSUPPORTED", "FMOD_ERR_UPDATE",
    "FMOD_ERR_VERSION", "FMOD_ERR_EVENT_FAILED", "FMOD_ERR_EVENT_INFOONLY", "FMOD_ERR_EVENT_INTERNAL",
    "FMOD_ERR_EVENT_MAXSTREAMS", "FMOD_ERR_EVENT_MISMATCH", "FMOD_ERR_EVENT_NAMECONFLICT",
    "FMOD_ERR_EVENT_NOTFOUND", "FMOD_ERR_EVENT_NEEDSSIMPLE", "FMOD_ERR_EVENT_GUIDCONFLICT",
    "FMOD_ERR_EVENT_ALREADY_LOADED", "FMOD_ERR_MUSIC_UNINITIALIZED", "FMOD_ERR_MUSIC_NOTFOUND",
    "FMOD_ERR_MUSIC_NOCALLBACK",
};

// Stream chunks: about 93 ms at 44.1 kHz each. A track starts with one chunk queued and every update
// adds one more, up to eight (0.74 s ahead, so a slow frame does not starve the device), so the
// frame thread never decodes more than a chunk at a time.
constexpr sf_count_t kChunkFrames = 4096;
// This is also the number of AL buffers that load() makes for a stream, so each buffer is either
// in the queue or among the spares and the two counts add up to eight.
constexpr size_t kQueueDepth = 8;
// At least one chunk has to be queued before the start, because a source played with an empty
// queue stops at once.
constexpr size_t kPrimeChunks = 1;
// The loopback mix is rendered in slices no longer than what a full queue holds for sure.
constexpr int kMixSliceFrames = 4096;

// Every play() starts with these two distances again, whatever was set on the channel before.
constexpr float kDefaultMinDistance = 1.0f;
constexpr float kDefaultMaxDistance = 10000.0f;
// apply3DSettings multiplies this by the distance factor to get the speed in world units.
constexpr float kSpeedOfSound = 343.3f; // metres per second

// The three masks name groups of mode bits that exclude each other; Channel::setMode replaces a
// whole group at a time.
constexpr unsigned kLoopBits = LoopOff | LoopNormal;
constexpr unsigned kDimensionBits = Mode2D | Mode3D;
constexpr unsigned kRolloffBits = LogRolloff3D | LinearRolloff3D | LinearSquareRolloff3D;

// EFX's low-pass is a high shelf at 5 kHz: give it the gain that a one-pole low-pass at `cutoff`
// has an octave above the shelf, where most of the damped energy lies.
float LowpassGainHF(float cutoff) { return 1.0f / std::sqrt(1.0f + std::pow(10000.0f / cutoff, 2.0f)); }

// A libsndfile reader that can mix its frames down to mono.
class Decoder {
public:
    // Sets `decoder` only on success. libsndfile gives one kind of failure for both cases, so the
    // file system is asked afterwards: an existing regular file that cannot be opened counts as a
    // format error, anything else as not found.
    static Result Open(const std::filesystem::path& path, std::unique_ptr<Decoder>& decoder)
    {
        // libsndfile wants the format field zeroed before opening a file for reading, hence the
        // braces.
        SF_INFO info{};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        if (!file) {
            // The overload with an error code keeps a failing file system query from throwing.
            std::error_code error;
            return std::filesystem::is_regular_file(path, error) ? Result::Format : Result::FileNotFound;
        }
        // The constructor is private, so std::make_unique cannot be used here.
        decoder.reset(new Decoder(file, info));
        return Result::Ok;
    }
    // The object owns the file handle; copying is deleted because two owners would close it twice.
    ~Decoder() { sf_close(file); }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    int channels() const { return info.channels; }
    int rate() const { return info.samplerate; }
    // May overstate an MP3's length: the end is where reading stops.
    sf_count_t headerFrames() const { return info.frames; }

    // Reads up to `frames` frames into `out` with `outChannels` values each (the file's own count or
    // 1); fewer only at the end of the file.
    sf_count_t read(float* out, sf_count_t frames, int outChannels)
    {
        // With equal channel counts libsndfile writes straight into `out` and no mixing is needed.
        if (outChannels == info.channels)
            return std::max<sf_count_t>(0, sf_readf_float(file, out, frames));
        // A count that differs from the file's is taken to be 1: the loop below writes one value
        // per frame. The scratch vector is kept between calls so that a stream does not allocate
        // for each chunk.
        scratch.resize(size_t(frames * info.channels));
        const sf_count_t got = std::max<sf_count_t>(0, sf_readf_float(file, scratch.data(), frames));
        for (sf_count_t i = 0; i < got; ++i) {
            float sum = 0.0f;
            for (int c = 0; c < info.channels; ++c)
                sum += scratch[size_t(i * info.channels + c)];
            // Averaging rather than summing keeps the mono signal in range: a stereo frame of 0.2
            // and 0.6 becomes 0.4.
            out[i] = sum / float(info.channels);
        }
        return got;
    }

    // A seek that fails or lands on another frame gives false, which queueChunk takes as the end
    // of the stream.
    bool seek(sf_count_t frame) { return sf_seek(file, frame, SEEK_SET) == frame; }

private:
    Decoder(SNDFILE* opened, const SF_INFO& header) : file(opened), info(header) {}
    SNDFILE* file;
    SF_INFO info;
    std::vector<float> scratch;
};

// Notes which part of the file a queued buffer holds, so that getPosition can turn an offset in
// the queue back into a place in the file. A chunk that wraps at the loop point keeps the start it
// had before the wrap.
struct Chunk {
    ALuint buffer;
    sf_count_t start; // file frame of its first sample
    sf_count_t frames;
};

// Rejects NaN and infinities before they reach the gain and position calculations.
bool Valid(float x) { return std::isfinite(x); }
bool Valid(const glm::vec3& v) { return Valid(v.x) && Valid(v.y) && Valid(v.z); }

} // namespace

// Codes outside the table, such as -1 or 96, get the fallback text instead of an out-of-range
// read.
const char* ResultName(int code)
{
    return code >= 0 && code < int(kResultNames.size()) ? kResultNames[size_t(code)] : "UNKNOWN ERROR VALUE!";
}

std::string Attribution() { return std::string("Sound output by OpenAL Soft, decoding by ") + sf_version_string(); }

// Everything behind a Sound. A static sound uses `samples` and `buffer`; a stream keeps its
// decoder open and uses the queue fields, which describe its single playback.
struct Sound::Data {
    unsigned mode = 0;
    bool stream = false;
    int channels = 0; // as played
    // Frames per second of the file, which is also what converts between frames and milliseconds.
    int rate = 0;
    sf_count_t frames = 0; // exact for sounds; for streams from the header until the end was read
    bool lengthKnown = false;
    float frequency = 0.0f, volume = 1.0f, pan = 0.0f;
    int priority = 128;

    // Sound: all samples, and their buffer once there is an output.
    std::vector<float> samples;
    // Zero means that no buffer was made, which the destructor of SystemState tests.
    ALuint buffer = 0;

    // Stream: the decoder, the chunks queued on the channel that plays it, spare buffers.
    std::unique_ptr<Decoder> decoder;
    // Kept in the same order as the queue of the AL source, oldest first, so that each unqueued
    // buffer matches the front entry.
    std::deque<Chunk> queued;
    std::vector<ALuint> spare;
    std::vector<float> chunk;
    // The file frame that the decoder delivers next; it goes back to 0 at a loop.
    sf_count_t nextFrame = 0;
    // Set once the decoder has no more to give and no loop is left; what is already queued still
    // plays out. Only restartStream clears it.
    bool ended = false;
    // Rewinds still to be made; -1 means without end and is not counted down.
    int loopsLeft = 0;
    // The index of the slot that plays this stream, or -1. play() uses it to stop the earlier
    // playback.
    int playingSlot = -1;

    // Two formats are enough because load() makes 3D sounds mono and refuses 2D files with more
    // than two channels.
    ALenum format() const { return channels == 1 ? AL_FORMAT_MONO_FLOAT32 : AL_FORMAT_STEREO_FLOAT32; }
    bool loops() const { return (mode & LoopNormal) != 0; }
};

Sound::Sound(std::unique_ptr<Data> decoded) : data(std::move(decoded)) {}
// Defaulted here because Data must be a complete type where the pointer to it is destroyed.
Sound::~Sound() = default;

namespace {

// One channel of the mixer. The AL source is made at the first play and stays with the slot for
// later ones, while the other fields are set anew by play().
struct Slot {
    // Starts at 1 and grows when the slot is released, so a Channel that still holds the old
    // number no longer matches.
    unsigned generation = 1;
    bool used = false;
    // Not owned: it points into the list of sounds in SystemState and is null while the slot is
    // free.
    Sound* sound = nullptr;
    ALuint source = 0;
    bool paused = false;
    bool started = false; // alSourcePlay was issued for what is queued
    float volume = 1.0f;
    unsigned mode = 0;
    glm::vec3 position{0.0f}, velocity{0.0f};
    float minDistance = kDefaultMinDistance, maxDistance = kDefaultMaxDistance;
    int loopCount = 0;
    sf_count_t offset = 0; // the position set last: what is reported until the source plays

    bool is3D() const { return (mode & Mode3D) != 0; }
};

// The default looks down the negative z axis with y up, which is also OpenAL's own default.
struct Listener {
    glm::vec3 position{0.0f}, velocity{0.0f}, forward{0.0f, 0.0f, -1.0f}, up{0.0f, 1.0f, 0.0f};
};

// Gives the output devices with the default one first, so that driver 0 is the default. The list
// is empty when OpenAL finds no device.
std::vector<std::string> DeviceNames()
{
    // Probing the audio stack without a sound card fills the terminal with its own errors.
    const QuietStandardError quiet;
    // With the extension the list holds every output device; without it there may be only one
    // entry per driver.
    const bool all = alcIsExtensionPresent(nullptr, "ALC_ENUMERATE_ALL_EXT");
    const ALCchar* list = alcGetString(nullptr, all ? ALC_ALL_DEVICES_SPECIFIER : ALC_DEVICE_SPECIFIER);
    const ALCchar* fallback =
        alcGetString(nullptr, all ? ALC_DEFAULT_ALL_DEVICES_SPECIFIER : ALC_DEFAULT_DEVICE_SPECIFIER);
    std::vector<std::string> names;
    // OpenAL returns the names one after the other, each ended by a zero byte, with an empty name
    // as the end of the list.
    for (const ALCchar* p = list; p && *p; p += std::strlen(p) + 1)
        names.emplace_back(p);
    const std::string first = fallback ? fallback : "";
    auto it = std::find(names.begin(), names.end(), first);
    // Moves the default to the front and keeps the others in order: A, B, C with default B becomes
    // B, A, C.
    if (it != names.end())
        std::rotate(names.begin(), it, it + 1);
    return names;
}

} // namespace

// The state and logic that System, Dsp and Channel share. Each slot with a source mirrors its
// settings into AL; without a context the same bookkeeping runs but no source is made, so the
// calls still succeed in silence.
struct SystemState {
    // Settings made before init.
    OutputType output = OutputType::AutoDetect;
    SpeakerMode speakerMode = SpeakerMode::Stereo;
    // Zero leaves the rate to the device; the loopback output then takes 48000.
    int sampleRate = 0;
    // Zero leaves the refresh rate to OpenAL.
    unsigned dspLength = 0;
    float dopplerScale = 1.0f, distanceFactor = 1.0f, rolloffScale = 1.0f;

    bool initialised = false;
    bool rightHanded = false;
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    bool loopback = false;
    int mixRate = 0;
    int mixChannels = 0;
    std::string description = "no output";

    // These entry points belong to extensions and stay null unless the loopback output or EFX is
    // set up.
    LPALCRENDERSAMPLESSOFT renderSamples = nullptr;
    LPALGENFILTERS genFilters = nullptr;
    LPALDELETEFILTERS deleteFilters = nullptr;
    LPALFILTERI filteri = nullptr;
    LPALFILTERF filterf = nullptr;
    // Stays zero without EFX, and applyFilters then does nothing.
    ALuint filter = 0;
    // What a newly made source must be given, so that it sounds like those that were there when
    // the filter last changed.
    ALuint activeFilter = AL_FILTER_NULL;

    // Held by pointer, so the raw pointers handed to callers stay valid when the vectors grow.
    std::vector<std::unique_ptr<Sound>> sounds;
    std::vector<std::unique_ptr<Dsp>> dsps;
    std::vector<Slot> slots;
    // `listener` is what was set last, `applied` what the last update passed on. Roll-off uses
    // `applied`, so that gain and AL's panning work from the same place.
    Listener listener, applied;

    ~SystemState()
    {
        // Without a context there is nothing to free: createContext closes the device itself when
        // it fails.
        if (!context)
            return;
        // Sources go before buffers, because OpenAL refuses to delete a buffer that is still
        // attached to a source.
        for (Slot& slot : slots)
            if (slot.source) {
                alSourceStop(slot.source);
                alSourcei(slot.source, AL_BUFFER, 0);
                alDeleteSources(1, &slot.source);
            }
        for (auto& sound : sounds) {
            Sound::Data& d = *sound->data;
            if (d.buffer)
                alDeleteBuffers(1, &d.buffer);
            // The queued buffers were detached with their sources above, so they can be deleted
            // together with the spares.
            for (const Chunk& chunk : d.queued)
                d.spare.push_back(chunk.buffer);
            if (!d.spare.empty())
                alDeleteBuffers(ALsizei(d.spare.size()), d.spare.data());
        }
        if (filter)
            deleteFilters(1, &filter);
        // A context must not be current when it is destroyed, and the device can only be closed
        // after its contexts are gone.
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(context);
        alcCloseDevice(device);
    }

    // OpenAL is right-handed. Left-handed input has its z axis turned round, so (1, 2, 3) becomes
    // (1, 2, -3); positions, velocities and directions all have to pass through here to stay
    // consistent.
    glm::vec3 toAL(const glm::vec3& v) const { return rightHanded ? v : glm::vec3(v.x, v.y, -v.z); }

    // Turns a handle into its slot, or null when it belongs to another system, is out of range, or
    // its sound has ended or been stopped. The generation tells an old handle from the present
    // user of the same slot.
    Slot* find(const Channel& channel)
    {
        if (channel.owner != this || channel.index < 0 || channel.index >= int(slots.size()))
            return nullptr;
        Slot& slot = slots[size_t(channel.index)];
        return slot.used && slot.generation == channel.generation ? &slot : nullptr;
    }

    // Has to be called after any release of the slot, since it copies the current generation.
    Channel handle(int index) const
    {
        Channel channel;
        channel.owner = const_cast<SystemState*>(this);
        channel.index = index;
        channel.generation = slots[size_t(index)].generation;
        return channel;
    }

    // Succeeds without a device too: `context` then stays null and the system runs silent. Only a
    // device that opens but yields no context is an error on this path.
    Result openOutput()
    {
        if (output == OutputType::NoSound)
            return Result::Ok;
        if (output == OutputType::Loopback)
            return openLoopback();
        {
            const QuietStandardError quiet; // the stack's errors; no device is reported as "no output"
            device = alcOpenDevice(nullptr);
        }
        if (!device)
            return Result::Ok; // no sound card: run silent, as with no driver at all
        std::vector<ALCint> attributes;
        if (sampleRate)
            attributes.insert(attributes.end(), {ALC_FREQUENCY, sampleRate});
        // OpenAL takes mixing updates per second, not a buffer length: 1024 frames at 48000 give
        // 46. The lower bound of 1 covers buffers longer than a second.
        if (dspLength)
            attributes.insert(attributes.end(),
                              {ALC_REFRESH, std::max(1, int((sampleRate ? sampleRate : 48000) / dspLength))});
        // The attribute list ends with a zero.
        attributes.push_back(0);
        return createContext(attributes, "on \"" + deviceName() + "\"");
    }

    Result openLoopback()
    {
        // The function addresses fetched below exist only with this extension.
        if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback"))
            return Result::OutputInit;
        auto open =
            reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
        auto supported = reinterpret_cast<LPALCISRENDERFORMATSUPPORTEDSOFT>(
            alcGetProcAddress(nullptr, "alcIsRenderFormatSupportedSOFT"));
        renderSamples = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
        device = open(nullptr);
        if (!device)
            return Result::OutputInit;
        struct Layout {
            SpeakerMode mode;
            ALCint channels;
            int count;
        };
        // The last number is the count of floats per frame, which renderMix needs to step through
        // the caller's memory.
        static constexpr Layout layouts[] = {{SpeakerMode::Mono, ALC_MONO_SOFT, 1},
                                             {SpeakerMode::Stereo, ALC_STEREO_SOFT, 2},
                                             {SpeakerMode::Quad, ALC_QUAD_SOFT, 4},
                                             {SpeakerMode::FivePointOne, ALC_5POINT1_SOFT, 6},
                                             {SpeakerMode::SevenPointOne, ALC_7POINT1_SOFT, 8}};
        const Layout* layout = nullptr;
        for (const Layout& l : layouts)
            if (l.mode == speakerMode)
                layout = &l;
        const int rate = sampleRate ? sampleRate : 48000;
        // Speaker modes outside the table and formats that OpenAL cannot render both end here,
        // with the device closed again.
        if (!layout || !supported(device, rate, layout->channels, ALC_FLOAT_SOFT)) {
            alcCloseDevice(device);
            device = nullptr;
            return Result::OutputFormat;
        }
        loopback = true;
        mixChannels = layout->count;
        // A loopback device has no hardware to take its format from, so channels, sample type and
        // rate must all be given. HRTF is switched off, so the mix is not processed for
        // headphones.
        const std::vector<ALCint> attributes = {ALC_FORMAT_CHANNELS_SOFT, layout->channels, ALC_FORMAT_TYPE_SOFT,
                                                ALC_FLOAT_SOFT, ALC_FREQUENCY, rate, ALC_HRTF_SOFT, ALC_FALSE, 0};
        return createContext(attributes, "loopback at " + std::to_string(rate) + " Hz");
    }

    std::string deviceName() const
    {
        const bool all = alcIsExtensionPresent(device, "ALC_ENUMERATE_ALL_EXT");
        const ALCchar* name = alcGetString(device, all ? ALC_ALL_DEVICES_SPECIFIER : ALC_DEVICE_SPECIFIER);
        return name ? name : "";
    }

    // Needs an open device. On failure it closes that device and resets the fields, so the state
    // is as before and the destructor has nothing to do.
    Result createContext(const std::vector<ALCint>& attributes, const std::string& where)
    {
        context = alcCreateContext(device, attributes.data());
        if (!context || !alcMakeContextCurrent(context)) {
            if (context)
                alcDestroyContext(context);
            context = nullptr;
            alcCloseDevice(device);
            device = nullptr;
            loopback = false;
            return Result::OutputCreateBuffer;
        }
        // The device may run at another rate than the one asked for, so the real one is read back.
        alcGetIntegerv(device, ALC_FREQUENCY, 1, &mixRate);
        if (!loopback)
            mixChannels = 2;
        alDistanceModel(AL_NONE); // the roll-off is computed here, per channel mode
        apply3DSettings();
        // Without EFX the sound still plays, only unfiltered.
        if (alcIsExtensionPresent(device, "ALC_EXT_EFX")) {
            genFilters = reinterpret_cast<LPALGENFILTERS>(alGetProcAddress("alGenFilters"));
            deleteFilters = reinterpret_cast<LPALDELETEFILTERS>(alGetProcAddress("alDeleteFilters"));
            filteri = reinterpret_cast<LPALFILTERI>(alGetProcAddress("alFilteri"));
            filterf = reinterpret_cast<LPALFILTERF>(alGetProcAddress("alFilterf"));
            genFilters(1, &filter);
            filteri(filter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
        }
        const char* version = alGetString(AL_VERSION); // "1.1 ALSOFT 1.19.1"
        // Skips the seven characters of "ALSOFT ", so the example above yields "1.19.1". If the
        // marker is absent, the whole version string is used.
        const char* soft = version ? std::strstr(version, "ALSOFT ") : nullptr;
        description = "OpenAL Soft " + std::string(soft ? soft + 7 : version ? version : "") + " " + where;
        // Clears any error left from the setup, so that later checks see only their own.
        alGetError();
        return Result::Ok;
    }

    // Runs from createContext for values set before init, and from set3DSettings for later
    // changes. A distance factor of 2 gives a speed of sound of 686.6 units per second.
    void apply3DSettings()
    {
        if (!context)
            return;
        alDopplerFactor(dopplerScale);
        alSpeedOfSound(kSpeedOfSound * distanceFactor);
    }

    // The EFX filter of every connected, active low-pass; AL_FILTER_NULL when none is.
    void applyFilters()
    {
        if (!filter)
            return;
        // Several low-passes share one EFX filter by multiplying their gains: a cutoff of 5000
        // gives about 0.447, and two of them give 0.2.
        float gain = 1.0f;
        for (const auto& dsp : dsps)
            if (dsp->connected && !dsp->bypass)
                gain *= LowpassGainHF(dsp->cutoff);
        // With no active low-pass the product stays exactly 1, and the null filter then takes the
        // filtering off every source.
        activeFilter = AL_FILTER_NULL;
        if (gain < 1.0f) {
            filterf(filter, AL_LOWPASS_GAIN, 1.0f);
            filterf(filter, AL_LOWPASS_GAINHF, gain);
            activeFilter = filter;
        }
        // A source copies the filter's settings when it is attached, so every change re-attaches.
        for (const Slot& slot : slots)
            if (slot.source)
                alSourcei(slot.source, AL_DIRECT_FILTER, ALint(activeFilter));
    }

    // The distance gain of a channel: 1 for 2D sounds and within the minimum distance, falling
    // from there by the curve in the slot's mode.
    float attenuation(const Slot& slot) const
    {
        if (!slot.is3D())
            return 1.0f;
        const float d = glm::distance(slot.position, applied.position);
        const float lo = slot.minDistance, hi = slot.maxDistance;
        if (d <= lo)
            return 1.0f;
        if (slot.mode & (LinearRolloff3D | LinearSquareRolloff3D)) {
            // Returning here also avoids a division by zero below when both distances are equal.
            if (d >= hi)
                return 0.0f;
            // Falls from 1 at the minimum to 0 at the maximum: with 1 and 11, a distance of 6
            // gives 0.5, or 0.25 with the square curve.
            const float t = (hi - d) / (hi - lo);
            return (slot.mode & LinearSquareRolloff3D) ? t * t : t;
        }
        // With a minimum of 1 and a roll-off scale of 1, a distance of 4 gives 1 / (1 + 3) = 0.25.
        // Past the maximum the gain stays where it is instead of falling to zero.
        return lo / (lo + rolloffScale * (std::min(d, hi) - lo));
    }

    // Volume, place and roll-off of one channel's source.
    void applySpatial(Slot& slot)
    {
        if (!slot.source)
            return;
        // AL's own distance model is off, so the gain carries the roll-off and has to be set again
        // when the listener or the channel moves.
        alSourcef(slot.source, AL_GAIN, slot.volume * attenuation(slot));
        if (slot.is3D()) {
            const glm::vec3 p = toAL(slot.position), v = toAL(slot.velocity);
            alSourcei(slot.source, AL_SOURCE_RELATIVE, AL_FALSE);
            alSource3f(slot.source, AL_POSITION, p.x, p.y, p.z);
            alSource3f(slot.source, AL_VELOCITY, v.x, v.y, v.z);
        } else {
            // A 2D sound sits exactly at the listener and moves with it, so it gets neither
            // panning nor Doppler shift.
            alSourcei(slot.source, AL_SOURCE_RELATIVE, AL_TRUE);
            alSource3f(slot.source, AL_POSITION, 0.0f, 0.0f, 0.0f);
            alSource3f(slot.source, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
        }
    }

    void applyListener()
    {
        // Copied even without a context, so that the state follows the same path when silent.
        applied = listener;
        if (!context)
            return;
        const glm::vec3 p = toAL(listener.position), v = toAL(listener.velocity);
        const glm::vec3 f = toAL(listener.forward), u = toAL(listener.up);
        // A vector of length zero is passed on as it is, since normalising it would give NaN.
        const auto unit = [](const glm::vec3& x) { return glm::length(x) > 0.0f ? glm::normalize(x) : x; };
        const glm::vec3 fn = unit(f), un = unit(u);
        // OpenAL expects the forward vector first and the up vector after it.
        const ALfloat orientation[6] = {fn.x, fn.y, fn.z, un.x, un.y, un.z};
        alListener3f(AL_POSITION, p.x, p.y, p.z);
        alListener3f(AL_VELOCITY, v.x, v.y, v.z);
        alListenerfv(AL_ORIENTATION, orientation);
    }

    // Stops the channel. Its handles die, unless the channel is taken over by a reuse.
    void release(Slot& slot, bool keepHandle = false)
    {
        // The source is stopped and emptied but not deleted, so the next play on this slot can use
        // it again.
        if (slot.source) {
            alSourceStop(slot.source);
            alSourcei(slot.source, AL_BUFFER, 0); // also drops a stream's queue
        }
        // A stream gets all its buffers back here; otherwise its next playback would find too few
        // spares to queue.
        if (slot.sound && slot.sound->data->stream) {
            Sound::Data& d = *slot.sound->data;
            for (const Chunk& chunk : d.queued)
                d.spare.push_back(chunk.buffer);
            d.queued.clear();
            d.playingSlot = -1;
        }
        slot.used = false;
        slot.sound = nullptr;
        slot.started = false;
        // The step that makes old handles invalid. A reuse skips it, so copies of the handle go on
        // to control the new sound.
        if (!keepHandle)
            ++slot.generation;
    }

    // A static sound's buffer on its source: looping forever, or queued once per play.
    void attachBuffer(Slot& slot)
    {
        const Sound::Data& d = *slot.sound->data;
        // A source must be stopped before its buffers can be exchanged.
        alSourceStop(slot.source);
        alSourcei(slot.source, AL_BUFFER, 0);
        const bool forever = d.loops() && slot.loopCount < 0;
        alSourcei(slot.source, AL_LOOPING, forever ? AL_TRUE : AL_FALSE);
        // The count means repeats after the first pass: 2 queues the same buffer three times.
        // Endless looping is left to AL_LOOPING with a single entry.
        const int plays = d.loops() && slot.loopCount > 0 ? slot.loopCount + 1 : 1;
        for (int i = 0; i < plays; ++i)
            alSourceQueueBuffers(slot.source, 1, &d.buffer);
    }

    // Decodes one chunk of a stream onto its channel's queue, looping at the end as the channel asks.
    // False when there was nothing left to queue.
    bool queueChunk(Slot& slot)
    {
        Sound::Data& d = *slot.sound->data;
        // No spare means that all eight buffers are queued, so there is no room yet.
        if (d.ended || d.spare.empty())
            return false;
        std::vector<float>& pcm = d.chunk;
        pcm.resize(size_t(kChunkFrames * d.channels));
        // Taken before reading, because a wrap inside the loop resets the read position.
        const sf_count_t start = d.nextFrame;
        sf_count_t got = 0;
        bool rewound = false;
        // Fills one chunk across the loop point, so the loop has no gap. In a file of 10000 frames
        // the third chunk starts at 8192, takes the last 1808 frames, rewinds and takes 2288 from
        // the beginning.
        while (got < kChunkFrames) {
            const sf_count_t n = d.decoder->read(pcm.data() + got * d.channels, kChunkFrames - got, d.channels);
            got += n;
            d.nextFrame += n;
            if (got == kChunkFrames)
                break;
            // A short read is the real end of the file, so the length from the header is replaced
            // by the one counted.
            if (!d.lengthKnown) {
                d.frames = d.nextFrame;
                d.lengthKnown = true;
            }
            // An empty file, or one that reads nothing after a rewind, ends instead of spinning.
            if (!d.loops() || d.loopsLeft == 0 || (n == 0 && rewound) || !d.decoder->seek(0)) {
                d.ended = true;
                break;
            }
            // An empty read is normal once, when the previous chunk ended exactly at the end of
            // the file. Only a second one directly after the rewind means that there is nothing to
            // play.
            rewound = n == 0;
            if (d.loopsLeft > 0)
                --d.loopsLeft;
            d.nextFrame = 0;
        }
        // No spare has been taken yet, so nothing has to be given back.
        if (got == 0)
            return false;
        const ALuint buffer = d.spare.back();
        d.spare.pop_back();
        // alBufferData copies the samples, so the chunk memory is free for the next call. At the
        // end of a stream `got` may be less than a full chunk.
        alBufferData(buffer, d.format(), pcm.data(), ALsizei(got * d.channels * sizeof(float)), d.rate);
        alSourceQueueBuffers(slot.source, 1, &buffer);
        d.queued.push_back({buffer, start, got});
        return true;
    }

    // Puts a stream's decoder at `frame` and queues its first chunks.
    void restartStream(Slot& slot, sf_count_t frame)
    {
        // Used for the first start, for seeking and for a new loop count before the start. It
        // leaves the stream not started, so the caller has to call start() if it is to sound.
        Sound::Data& d = *slot.sound->data;
        if (slot.source) {
            alSourceStop(slot.source);
            alSourcei(slot.source, AL_BUFFER, 0);
        }
        // The source let go of these buffers just above, so they can be filled again.
        for (const Chunk& chunk : d.queued)
            d.spare.push_back(chunk.buffer);
        d.queued.clear();
        d.decoder->seek(frame);
        d.nextFrame = frame;
        d.ended = false;
        // The full number of loops applies again after every restart, including a seek.
        d.loopsLeft = slot.loopCount;
        slot.started = false;
        if (slot.source) {
            // Loops are made by queueChunk. The flag may still be set from a static sound on the
            // same source, and would make AL repeat the queue instead of using it up.
            alSourcei(slot.source, AL_LOOPING, AL_FALSE);
            for (size_t i = 0; i < kPrimeChunks; ++i)
                queueChunk(slot);
        }
    }

    // Marks the slot as started even without a source, so pausing and resuming take the same path
    // when silent.
    void start(Slot& slot)
    {
        slot.started = true;
        if (slot.source)
            alSourcePlay(slot.source);
    }

    // Unqueues what a stream has played, tops its queue up (one chunk, or full when `fill`),
    // restarts it after an underrun and releases channels whose sound has ended.
    void service(Slot& slot, bool fill)
    {
        if (!slot.used || !slot.source)
            return;
        // Read before the queue is touched, so that it shows whether playback had stopped by
        // itself.
        ALint state = AL_INITIAL;
        alGetSourcei(slot.source, AL_SOURCE_STATE, &state);
        // A source that has not been started or is paused on purpose must not be taken for a
        // finished one.
        const bool halted = state == AL_STOPPED && slot.started && !slot.paused;
        // For a static sound a stop means that all its plays are over.
        if (!slot.sound->data->stream) {
            if (halted)
                release(slot);
            return;
        }
        Sound::Data& d = *slot.sound->data;
        ALint processed = 0;
        alGetSourcei(slot.source, AL_BUFFERS_PROCESSED, &processed);
        // The local queue drops its front with each buffer, as AL hands them back oldest first.
        for (ALint i = 0; i < processed && !d.queued.empty(); ++i) {
            ALuint buffer = 0;
            alSourceUnqueueBuffers(slot.source, 1, &buffer);
            d.spare.push_back(buffer);
            d.queued.pop_front();
        }
        // With `fill` false the loop ends after the first chunk, which bounds the decoding done in
        // one frame; with `fill` true it goes on until the queue is full or the stream has ended.
        while (d.queued.size() < kQueueDepth && queueChunk(slot) && fill) {
        }
        // If the source stopped and there is data again, decoding was merely late and playback
        // goes on. An empty queue at this point means that the stream is over.
        if (halted) {
            if (d.queued.empty())
                release(slot);
            else
                alSourcePlay(slot.source);
        }
    }

    // Starts a sound on a given slot, on the caller's own channel or on the first free one.
    // `channel` is replaced by the new handle only on success.
    Result play(int channelIndex, Sound* sound, bool paused, Channel& channel)
    {
        if (!initialised)
            return Result::Uninitialized;
        if (!sound)
            return Result::InvalidParam;
        int index = -1;
        // Values from zero up name a slot directly, and whatever plays there is stopped further
        // down. ChannelReuse takes the slot of a handle that is still valid, and otherwise any
        // free one.
        if (channelIndex >= 0) {
            if (channelIndex >= int(slots.size()))
                return Result::InvalidParam;
            index = channelIndex;
        } else if (channelIndex == ChannelReuse && find(channel)) {
            index = channel.index;
        } else if (channelIndex == ChannelFree || channelIndex == ChannelReuse) {
            for (size_t i = 0; i < slots.size() && index < 0; ++i)
                if (!slots[i].used)
                    index = int(i);
            if (index < 0)
                return Result::ChannelAlloc;
        } else {
            return Result::InvalidParam;
        }
        Sound::Data& d = *sound->data;
        if (d.stream && d.playingSlot >= 0) // a stream has one read position: it plays once at a time
            release(slots[size_t(d.playingSlot)]);
        Slot& slot = slots[size_t(index)];
        if (slot.used)
            release(slot, channelIndex == ChannelReuse);
        // Sources are made at the first use of a slot, since a device may offer fewer than the
        // table has entries. The error is cleared first so that the check sees only this call.
        if (context && !slot.source) {
            alGetError();
            alGenSources(1, &slot.source);
            if (alGetError() != AL_NO_ERROR) {
                slot.source = 0;
                return Result::ChannelAlloc;
            }
            // applyFilters reached only the sources that existed then, so a new one has to be
            // given the current filter.
            alSourcei(slot.source, AL_DIRECT_FILTER, ALint(activeFilter));
        }
        slot.used = true;
        slot.sound = sound;
        slot.paused = paused;
        slot.started = false;
        slot.volume = d.volume;
        slot.mode = d.mode;
        // A sound loaded without a roll-off gets the logarithmic curve.
        if (!(slot.mode & kRolloffBits))
            slot.mode |= LogRolloff3D;
        slot.position = slot.velocity = glm::vec3(0.0f);
        slot.minDistance = kDefaultMinDistance;
        slot.maxDistance = kDefaultMaxDistance;
        // A looping sound repeats without end until setLoopCount says otherwise.
        slot.loopCount = d.loops() ? -1 : 0;
        slot.offset = 0;
        // The sound's frequency is turned into a factor on the file's rate: 22050 for a file at
        // 44100 plays at half speed. It is read here, so a changed default takes effect at the
        // next play.
        if (slot.source)
            alSourcef(slot.source, AL_PITCH, d.rate > 0 ? d.frequency / float(d.rate) : 1.0f);
        // Gain and place are set before the start, so the first samples do not sound with the
        // previous settings of the source.
        applySpatial(slot);
        if (d.stream) {
            d.playingSlot = index;
            restartStream(slot, 0);
        } else if (slot.source) {
            attachBuffer(slot);
        }
        // A paused channel is fully prepared but not started, which lets the caller set its
        // position and volume before it is heard.
        if (!paused)
            start(slot);
        channel = handle(index);
        return Result::Ok;
    }

    // Opens and checks the file, then either prepares a stream or decodes everything. `sound` is
    // set only on success.
    Result load(const std::filesystem::path& path, unsigned mode, bool stream, Sound*& sound)
    {
        if (!initialised)
            return Result::Uninitialized;
        // Clears older errors, so the check near the end concerns only the buffers made here.
        if (context)
            alGetError();
        auto data = std::make_unique<Sound::Data>();
        if (const Result r = Decoder::Open(path, data->decoder); r != Result::Ok)
            return r;
        Decoder& decoder = *data->decoder;
        // 3D sounds accept any number of channels because they are mixed down; 2D sounds are
        // played as they are and may have one or two.
        if (decoder.channels() < 1 || (!(mode & Mode3D) && decoder.channels() > 2))
            return Result::Format;
        data->mode = mode;
        data->stream = stream;
        // OpenAL places only mono buffers in space, so 3D sounds are reduced to one channel.
        data->channels = (mode & Mode3D) ? 1 : decoder.channels();
        data->rate = decoder.rate();
        data->frequency = float(decoder.rate());
        if (stream) {
            // Provisional, until queueChunk reaches the end of the file.
            data->frames = decoder.headerFrames();
            if (context) {
                data->spare.resize(kQueueDepth);
                alGenBuffers(ALsizei(kQueueDepth), data->spare.data());
            }
        } else {
            // Read until the decoder runs dry: the header may promise more frames than there are.
            std::vector<float> block(size_t(kChunkFrames * data->channels));
            sf_count_t n;
            while ((n = decoder.read(block.data(), kChunkFrames, data->channels)) > 0)
                data->samples.insert(data->samples.end(), block.begin(), block.begin() + n * data->channels);
            data->frames = sf_count_t(data->samples.size()) / data->channels;
            data->lengthKnown = true;
            // Everything has been read, so the file is closed at once.
            data->decoder.reset();
            if (data->frames == 0)
                return Result::FileBad;
            if (context) {
                alGenBuffers(1, &data->buffer);
                alBufferData(data->buffer, data->format(), data->samples.data(),
                             ALsizei(data->samples.size() * sizeof(float)), data->rate);
                // The AL buffer holds its own copy, so the samples are kept only in a silent
                // system.
                data->samples = {};
            }
        }
        if (context && alGetError() != AL_NO_ERROR)
            return Result::Format;
        sounds.push_back(std::unique_ptr<Sound>(new Sound(std::move(data))));
        sound = sounds.back().get();
        return Result::Ok;
    }
};

// ---- System ----

System::System() : state(std::make_unique<SystemState>()) {}
// Defined where SystemState is complete; it releases the AL objects, so sounds, filters and
// channels of this system must not be used afterwards.
System::~System() = default;

Result System::Create(std::unique_ptr<System>& system)
{
    system.reset(new System());
    return Result::Ok;
}

Result System::getVersion(unsigned& version) const
{
    version = Version;
    return Result::Ok;
}

// Devices are listed only for the automatic output; the other kinds have no drivers to choose
// from.
Result System::getNumDrivers(int& count) const
{
    count = state->output == OutputType::AutoDetect ? int(DeviceNames().size()) : 0;
    return Result::Ok;
}

Result System::getDriverCaps(int driver, unsigned& caps, SpeakerMode& speakerMode) const
{
    int count = 0;
    getNumDrivers(count);
    if (driver < 0 || driver >= count)
        return Result::InvalidParam;
    caps = CapsNone; // OpenAL Soft mixes in software everywhere; stereo until a device is open
    speakerMode = SpeakerMode::Stereo;
    return Result::Ok;
}

// The names are asked for anew on each call, so an index can mean another device once one has been
// plugged in or removed.
Result System::getDriverName(int driver, std::string& name) const
{
    const std::vector<std::string> names =
        state->output == OutputType::AutoDetect ? DeviceNames() : std::vector<std::string>{};
    if (driver < 0 || driver >= int(names.size()))
        return Result::InvalidParam;
    name = names[size_t(driver)];
    return Result::Ok;
}

// The output is chosen when init opens it, so a later change is refused rather than ignored.
Result System::setOutput(OutputType output)
{
    if (state->initialised)
        return Result::Initialized;
    state->output = output;
    return Result::Ok;
}

Result System::setSpeakerMode(SpeakerMode speakerMode)
{
    if (state->initialised)
        return Result::Initialized;
    state->speakerMode = speakerMode;
    return Result::Ok;
}

Result System::setDSPBufferSize(unsigned length, int count)
{
    if (state->initialised)
        return Result::Initialized;
    // The number of buffers is only checked; the length alone goes into the refresh rate.
    if (length == 0 || count < 1)
        return Result::InvalidParam;
    state->dspLength = length;
    return Result::Ok;
}

Result System::setSoftwareFormat(int sampleRate, SampleFormat, int, int, Resampler)
{
    if (state->initialised)
        return Result::Initialized;
    if (sampleRate < 8000 || sampleRate > 192000)
        return Result::InvalidParam;
    state->sampleRate = sampleRate;
    return Result::Ok;
}

// May be called before or after init. The negated comparisons also reject NaN, for which every
// comparison is false.
Result System::set3DSettings(float dopplerScale, float distanceFactor, float rolloffScale)
{
    if (!(dopplerScale >= 0.0f) || !(distanceFactor > 0.0f) || !(rolloffScale >= 0.0f))
        return Result::InvalidParam;
    state->dopplerScale = dopplerScale;
    state->distanceFactor = distanceFactor;
    state->rolloffScale = rolloffScale;
    state->apply3DSettings();
    // The roll-off scale is part of each gain, so channels that are playing are recalculated at
    // once.
    for (Slot& slot : state->slots)
        if (slot.used)
            state->applySpatial(slot);
    return Result::Ok;
}

Result System::get3DSettings(float& dopplerScale, float& distanceFactor, float& rolloffScale) const
{
    dopplerScale = state->dopplerScale;
    distanceFactor = state->distanceFactor;
    rolloffScale = state->rolloffScale;
    return Result::Ok;
}

// Opens the output first, so a failure leaves the system uninitialised and init can be tried
// again. The slot table gets its size here once.
Result System::init(int maxChannels, unsigned flags)
{
    if (state->initialised)
        return Result::Initialized;
    if (maxChannels < 1 || maxChannels > 4093)
        return Result::InvalidParam;
    if (const Result r = state->openOutput(); r != Result::Ok)
        return r;
    // Has to be set before applyListener below, which converts its vectors by it.
    state->rightHanded = (flags & Init3DRightHanded) != 0;
    state->slots.resize(size_t(maxChannels));
    state->initialised = true;
    state->applyListener();
    return Result::Ok;
}

std::string System::outputDescription() const { return state->description; }
int System::outputRate() const { return state->mixRate; }

// The listener goes first because the roll-off of every channel is measured from it.
Result System::update()
{
    if (!state->initialised)
        return Result::Uninitialized;
    state->applyListener();
    for (Slot& slot : state->slots)
        if (slot.used) {
            state->service(slot, false);
            // service may have released the slot when its sound ended.
            if (slot.used)
                state->applySpatial(slot);
        }
    return Result::Ok;
}

Result System::createSound(const std::filesystem::path& path, unsigned mode, Sound*& sound)
{
    return state->load(path, mode, false, sound);
}

Result System::createStream(const std::filesystem::path& path, unsigned mode, Sound*& sound)
{
    return state->load(path, mode, true, sound);
}

Result System::playSound(int channelIndex, Sound* sound, bool paused, Channel& channel)
{
    return state->play(channelIndex, sound, paused, channel);
}

// The new filter has no effect until addDSP connects it and its bypass is off.
Result System::createDSPByType(DspType type, Dsp*& dsp)
{
    if (!state->initialised)
        return Result::Uninitialized;
    if (type != DspType::LowpassSimple)
        return Result::Unsupported;
    state->dsps.push_back(std::unique_ptr<Dsp>(new Dsp(state.get())));
    dsp = state->dsps.back().get();
    return Result::Ok;
}

Result System::addDSP(Dsp* dsp)
{
    // A filter of another system is refused, since its settings would be applied there and not
    // here.
    if (!dsp || dsp->owner != state.get())
        return Result::InvalidParam;
    dsp->connected = true;
    state->applyFilters();
    return Result::Ok;
}

// Only stores the values; they are heard after the next update(), together with all channels. One
// listener is supported, with index 0.
Result System::set3DListenerAttributes(int listener, const glm::vec3& position, const glm::vec3& velocity,
                                       const glm::vec3& forward, const glm::vec3& up)
{
    if (listener != 0 || !Valid(position) || !Valid(velocity) || !Valid(forward) || !Valid(up))
        return Result::InvalidParam;
    state->listener = {position, velocity, forward, up};
    return Result::Ok;
}

Result System::get3DListenerAttributes(int listener, glm::vec3& position, glm::vec3& velocity, glm::vec3& forward,
                                       glm::vec3& up) const
{
    if (listener != 0)
        return Result::InvalidParam;
    // Gives what was set last, even if no update has passed it on yet.
    const Listener& l = state->listener;
    position = l.position;
    velocity = l.velocity;
    forward = l.forward;
    up = l.up;
    return Result::Ok;
}

// Fills `samples` with interleaved floats, so it needs frames times the output's channel count of
// them. The listener is not applied here: update() has to run first for a new position to count.
Result System::renderMix(float* samples, int frames)
{
    if (!state->initialised)
        return Result::Uninitialized;
    if (!state->loopback)
        return Result::Unsupported;
    if (frames < 0 || (frames > 0 && !samples))
        return Result::InvalidParam;
    // Streams are topped up before every slice, so the mix never runs ahead of what is queued.
    for (int done = 0; done < frames;) {
        for (Slot& slot : state->slots)
            state->service(slot, true);
        const int n = std::min(kMixSliceFrames, frames - done);
        // The step counts floats, not frames: after 4096 stereo frames it is 8192.
        state->renderSamples(state->device, samples + size_t(done) * size_t(state->mixChannels), n);
        done += n;
    }
    // One more pass after the last slice releases the channels whose sound ended in it and refills
    // the streams.
    for (Slot& slot : state->slots)
        state->service(slot, true);
    return Result::Ok;
}

// ---- Sound ----

Result Sound::getLength(unsigned& length, TimeUnit unit) const
{
    const sf_count_t frames = data->frames;
    // Whole milliseconds, rounded down: 66150 frames at 44100 give 1500. For a stream the value
    // can change once its real end has been read.
    length = unit == TimeUnit::Pcm ? unsigned(frames) : unsigned(frames * 1000 / std::max(1, data->rate));
    return Result::Ok;
}

Result Sound::getFormat(int& channels, int& sampleRate) const
{
    channels = data->channels;
    sampleRate = data->rate;
    return Result::Ok;
}

Result Sound::getDefaults(float& frequency, float& volume, float& pan, int& priority) const
{
    frequency = data->frequency;
    volume = data->volume;
    pan = data->pan;
    priority = data->priority;
    return Result::Ok;
}

Result Sound::setDefaults(float frequency, float volume, float pan, int priority)
{
    // Written so that NaN fails each test. Volume is the exception: a finite value out of range is
    // clamped instead of refused.
    if (!(frequency > 0.0f) || !Valid(volume) || !(pan >= -1.0f && pan <= 1.0f) || priority < 0 || priority > 256)
        return Result::InvalidParam;
    data->frequency = frequency;
    data->volume = std::clamp(volume, 0.0f, 1.0f);
    data->pan = pan;
    data->priority = priority;
    return Result::Ok;
}

// ---- Dsp ----

Result Dsp::setBypass(bool value)
{
    // The filter is shared by all sources, so the change is heard on every channel at once, and no
    // update() is needed.
    bypass = value;
    owner->applyFilters();
    return Result::Ok;
}

Result Dsp::getBypass(bool& value) const
{
    value = bypass;
    return Result::Ok;
}

Result Dsp::setParameter(int index, float value)
{
    // Index 0, the cutoff in hertz, is the only parameter.
    if (index != 0 || !(value >= 10.0f && value <= 22000.0f))
        return Result::InvalidParam;
    cutoff = value;
    owner->applyFilters();
    return Result::Ok;
}

Result Dsp::getParameter(int index, float& value) const
{
    if (index != 0)
        return Result::InvalidParam;
    value = cutoff;
    return Result::Ok;
}

// ---- Channel ----

#define AUDIO_SLOT(slot)                                                                                     \
    Slot* slot = owner ? owner->find(*this) : nullptr;                                                       \
    if (!slot)                                                                                               \
    return Result::InvalidHandle

// Like the other channel calls, it returns InvalidHandle when the handle was never started, its
// sound has ended or the slot was released.
Result Channel::stop()
{
    AUDIO_SLOT(slot);
    owner->release(*slot);
    return Result::Ok;
}

Result Channel::setPaused(bool paused)
{
    AUDIO_SLOT(slot);
    if (paused == slot->paused)
        return Result::Ok;
    // Set before service is called below, which would otherwise not recognise a stream that ran
    // dry.
    slot->paused = paused;
    if (!slot->source)
        return Result::Ok;
    if (paused) {
        // A source that has not been started has nothing to pause; resuming will start it from its
        // prepared state.
        if (slot->started)
            alSourcePause(slot->source);
    } else if (!slot->started) {
        owner->start(*slot);
    } else {
        owner->service(*slot, false); // a stream that ran dry gets its queue back first
        // The default stands in for a slot that service has just released, so that its source is
        // not played again.
        ALint state = AL_PLAYING;
        if (slot->used)
            alGetSourcei(slot->source, AL_SOURCE_STATE, &state);
        // service may already have restarted the source, and playing one that is running would
        // send it back to the beginning.
        if (state != AL_PLAYING)
            alSourcePlay(slot->source);
    }
    return Result::Ok;
}

Result Channel::getPaused(bool& paused) const
{
    AUDIO_SLOT(slot);
    paused = slot->paused;
    return Result::Ok;
}

Result Channel::setVolume(float volume)
{
    AUDIO_SLOT(slot);
    if (!Valid(volume))
        return Result::InvalidParam;
    // Finite values out of range are clamped to 0 and 1; only NaN and infinities are errors.
    slot->volume = std::clamp(volume, 0.0f, 1.0f);
    owner->applySpatial(*slot);
    return Result::Ok;
}

Result Channel::getVolume(float& volume) const
{
    AUDIO_SLOT(slot);
    volume = slot->volume;
    return Result::Ok;
}

Result Channel::set3DAttributes(const glm::vec3& position, const glm::vec3& velocity)
{
    AUDIO_SLOT(slot);
    if (!Valid(position) || !Valid(velocity))
        return Result::InvalidParam;
    // Takes effect at once, but the roll-off is measured from the listener of the last update().
    slot->position = position;
    slot->velocity = velocity;
    owner->applySpatial(*slot);
    return Result::Ok;
}

Result Channel::get3DAttributes(glm::vec3& position, glm::vec3& velocity) const
{
    AUDIO_SLOT(slot);
    position = slot->position;
    velocity = slot->velocity;
    return Result::Ok;
}

Result Channel::setMode(unsigned mode)
{
    AUDIO_SLOT(slot);
    // Only the groups named in `mode` change: passing LinearRolloff3D alone swaps the roll-off and
    // leaves the loop and dimension bits as they were.
    for (unsigned group : {kLoopBits, kDimensionBits, kRolloffBits})
        if (mode & group)
            slot->mode = (slot->mode & ~group) | (mode & group);
    owner->applySpatial(*slot);
    return Result::Ok;
}

Result Channel::getMode(unsigned& mode) const
{
    AUDIO_SLOT(slot);
    mode = slot->mode;
    return Result::Ok;
}

Result Channel::set3DMinMaxDistance(float minDistance, float maxDistance)
{
    AUDIO_SLOT(slot);
    // Requires 0 <= minimum <= maximum with a finite maximum, which attenuation relies on; the
    // negated tests refuse NaN too.
    if (!(minDistance >= 0.0f) || !(maxDistance >= minDistance) || !Valid(maxDistance))
        return Result::InvalidParam;
    slot->minDistance = minDistance;
    slot->maxDistance = maxDistance;
    owner->applySpatial(*slot);
    return Result::Ok;
}

Result Channel::get3DMinMaxDistance(float& minDistance, float& maxDistance) const
{
    AUDIO_SLOT(slot);
    minDistance = slot->minDistance;
    maxDistance = slot->maxDistance;
    return Result::Ok;
}

// -1 loops without end, 0 plays once and a positive count gives that many repeats. It has an
// effect only on sounds loaded with LoopNormal.
Result Channel::setLoopCount(int count)
{
    AUDIO_SLOT(slot);
    if (count < -1)
        return Result::InvalidParam;
    slot->loopCount = count;
    Sound::Data& d = *slot->sound->data;
    if (d.stream) {
        // Before the start the queue is primed again; later the count applies from the next loop.
        if (!slot->started)
            owner->restartStream(*slot, slot->offset);
        else
            d.loopsLeft = count;
    } else if (slot->source) {
        // Before the start the buffer can still be queued again as often as the new count asks.
        if (!slot->started)
            owner->attachBuffer(*slot);
        else // a static sound already playing can only switch between forever and once
            alSourcei(slot->source, AL_LOOPING, d.loops() && count < 0 ? AL_TRUE : AL_FALSE);
    }
    return Result::Ok;
}

Result Channel::getLoopCount(int& count) const
{
    AUDIO_SLOT(slot);
    count = slot->loopCount;
    return Result::Ok;
}

Result Channel::setPosition(unsigned position, TimeUnit unit)
{
    AUDIO_SLOT(slot);
    Sound::Data& d = *slot->sound->data;
    // Computed in 64 bits, so long positions do not overflow: 1500 ms at 44100 become frame 66150.
    const sf_count_t frame = unit == TimeUnit::Pcm ? sf_count_t(position) : sf_count_t(position) * d.rate / 1000;
    // The end itself is no valid position; in a sound of 1000 frames the last one is 999.
    if (frame >= d.frames)
        return Result::InvalidPosition;
    // Kept even without a source, so a silent channel reports the position it was given.
    slot->offset = frame;
    if (!slot->source)
        return Result::Ok;
    if (d.stream) {
        // A newly played, paused stream is already primed from frame 0, so setting that position
        // need not decode again.
        if (!slot->started && !d.queued.empty() && d.queued.front().start == frame)
            return Result::Ok; // already queued from there
        // Remembered first because restartStream clears `started`. A paused stream stays stopped
        // here and begins at the new place when it is resumed.
        const bool playing = slot->started && !slot->paused;
        owner->restartStream(*slot, frame);
        if (playing)
            owner->start(*slot);
    } else {
        alSourcei(slot->source, AL_SAMPLE_OFFSET, ALint(frame));
    }
    return Result::Ok;
}

Result Channel::getPosition(unsigned& position, TimeUnit unit) const
{
    AUDIO_SLOT(slot);
    const Sound::Data& d = *slot->sound->data;
    sf_count_t frame = slot->offset;
    // Until the source has started, its own offset says nothing, so the position set last is
    // reported.
    if (slot->source && slot->started) {
        ALint offset = 0;
        alGetSourcei(slot->source, AL_SAMPLE_OFFSET, &offset);
        if (!d.stream) {
            // With several plays queued the offset runs across all of them: 2300 in three plays of
            // 1000 frames is frame 300.
            frame = offset % std::max<sf_count_t>(1, d.frames);
        } else if (d.queued.empty()) {
            frame = d.nextFrame;
        } else {
            // The offset counts from the first chunk still queued; chunks may wrap at a loop point.
            sf_count_t rest = offset;
            // The end of the last chunk is the answer when the offset lies beyond everything
            // queued.
            frame = d.queued.back().start + d.queued.back().frames;
            for (const Chunk& chunk : d.queued) {
                // With chunks of 4096 frames an offset of 5000 passes the first and lands 904
                // frames into the second.
                if (rest < chunk.frames) {
                    frame = chunk.start + rest;
                    break;
                }
                rest -= chunk.frames;
            }
            // A chunk that wrapped counts past the end of the file: 2000 frames into one that
            // starts at 8192 of 10000 gives 10192, which is frame 192.
            if (d.lengthKnown && d.frames > 0)
                frame %= d.frames;
        }
    }
    position = unit == TimeUnit::Pcm ? unsigned(frame) : unsigned(frame * 1000 / std::max(1, d.rate));
    return Result::Ok;
}

Result Channel::isPlaying(bool& playing) const
{
    AUDIO_SLOT(slot);
    // Also true while paused. A channel whose sound has ended does not get this far, so callers
    // see InvalidHandle instead of false.
    playing = slot->used;
    return Result::Ok;
}

#undef AUDIO_SLOT

} // namespace audio
