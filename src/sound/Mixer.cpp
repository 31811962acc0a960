/*
 * Plays sounds on a fixed set of voices through OpenAL. A sound decoded whole lives in one buffer,
 * while a stream cycles its buffers through a queue that is refilled chunk by chunk: nextJob picks
 * the work, decode reads the file and deliver queues the result. With a real device a thread does
 * this, decoding outside the lock; in loopback renderMix does it between slices. One lock guards
 * the slots and stream feeds, and epochs tell deliver when its chunk is stale. Regular calls to
 * update apply the listener, refresh gains and log the messages the streaming side left.
 */
#include "sound/Mixer.h"

#include "core/Log.h"
#include "core/Process.h"
#include "sound/Decoder.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>
#include <sndfile.h>

#include <glm/geometric.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>

namespace audio {

namespace {

// The limit of a sound decoded whole in the terms of a file of `rate` frames a second.
std::string TooLongToDecodeWhole(int rate)
{
    // Frames to minutes at the file's own rate, so the same frame limit reads as fewer minutes for
    // a higher rate. A whole number is shown without a decimal: 10 gives "10", 10.88 gives "10.9".
    const double minutes = double(Mixer::MaxWholeFrames) / double(rate) / 60.0;
    char shown[32];
    std::snprintf(shown, sizeof shown, minutes == std::floor(minutes) ? "%.0f" : "%.1f", minutes);
    return "holds more than " + std::string(shown) + " minutes (" + std::to_string(Mixer::MaxWholeFrames) +
           " frames at its " + std::to_string(rate) + " Hz), too long for a sound decoded whole: stream it";
}

// The position in the table is the result code, so entries can't be reordered or dropped. With
// fewer than 96 names the last places would be null pointers, which ResultName would hand out.
constexpr std::array<const char*, 96> ResultNames = {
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

// About 93 ms at 44.1 kHz: the unit the streams are decoded and queued in.
constexpr std::int64_t ChunkFrames = 4096;
// Buffers a stream cycles through: StreamAhead at 48 kHz is 24 chunks, with room to spare.
constexpr size_t BuffersPerStream = 32;
// How often the streaming thread looks again when nothing needed it.
constexpr auto StreamerPause = std::chrono::milliseconds(20);
// The loopback mix is rendered in slices, the streams topped up before each.
constexpr int MixSliceFrames = 4096;
// The slots are made once and their number never changes, so an index or pointer to a slot stays
// good. When all are in use, play refuses instead of taking one over.
constexpr size_t VoiceCount = 32;
// A stream moved while it sounds fades in this long at its new place instead of clicking.
constexpr double FadeInSeconds = 0.005;

// EFX's low-pass is a high shelf at 5 kHz: give it the gain that a one-pole low-pass at `cutoff`
// has an octave above the shelf, where most of the damped energy lies.
float LowpassGainHF(float cutoff) { return 1.0f / std::sqrt(1.0f + std::pow(10000.0f / cutoff, 2.0f)); }

// Infinities and NaN are refused before they reach a slot: a NaN passes through std::clamp
// unchanged and would spoil every gain worked out from it.
bool Valid(float x) { return std::isfinite(x); }
bool Valid(const glm::vec3& v) { return Valid(v.x) && Valid(v.y) && Valid(v.z); }

// For messages: 66150 frames at 44100 Hz read "1.5 s". The rate is held at 1 or more so that it
// can be divided by.
std::string Seconds(std::int64_t frames, int rate)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", double(frames) / std::max(1, rate));
    return text;
}

} // namespace

// Mirrors one buffer in the OpenAL source's queue. SoundData::queued keeps the same order as the
// source, so the buffer unqueued first is the one at its front.
struct QueuedChunk {
    ALuint buffer;
    std::int64_t start; // file frame of its first sample
    std::int64_t frames;
};

// What is known of one loaded file. A sound decoded whole has one buffer that several voices can
// share; a stream has a decoder and a set of buffers, each either in `queued` or in `spare`, and
// plays on one voice at a time.
struct SoundData {
    std::filesystem::path path;
    Placement placement = Placement::Direct;
    bool stream = false;
    int channels = 1; // as played
    int rate = 0;
    std::int64_t frames = 0; // exact for a sound; a stream's from its header until its end was met
    ALuint buffer = 0;       // a sound's, once there is an output

    // A stream's decoder: read by the streaming side only (the thread, or renderMix).
    std::unique_ptr<Decoder> decoder;
    // Starts at a value the first epochs don't have, so the first job of a stream seeks before it
    // reads.
    unsigned decoderEpoch = ~0u; // the start or position it is reading for
    std::int64_t decoderFrame = 0;

    // A stream's feed, under the mixer's lock. Every start or move begins a new epoch, and chunks
    // decoded for an earlier one are dropped.
    unsigned epoch = 0;
    // The file frame the next job decodes from; deliver moves it on, restartStream sets it anew.
    std::int64_t readFrom = 0;
    // Nothing is left to decode, though queued chunks may still be sounding; recycle frees the
    // voice once they are gone.
    bool ended = false;
    bool damaged = false;
    // Asks for a ramp on the first chunk after a move; deliver clears it, so later chunks join
    // without one.
    bool fadeIn = false;
    // Index into the mixer's slots, or -1 while the stream plays nowhere.
    int voice = -1;
    std::deque<QueuedChunk> queued;
    std::vector<ALuint> spare;

    // Two formats are enough because load refuses files that would play with more than two
    // channels.
    ALenum format() const { return channels == 1 ? AL_FORMAT_MONO_FLOAT32 : AL_FORMAT_STEREO_FLOAT32; }
    // Takes the queued buffers back as spares and starts a new epoch: what is being decoded for the
    // old queue is dropped.
    void dropQueue()
    {
        // The source must have let go of these buffers already, as release and restartStream see
        // to: a buffer still queued on a source can't be filled again.
        for (const QueuedChunk& chunk : queued)
            spare.push_back(chunk.buffer);
        queued.clear();
        ++epoch;
    }
    // Counts whole chunks, including the part of the front one that has already sounded, so it is
    // slightly more than what is left to hear.
    std::int64_t queuedFrames() const
    {
        std::int64_t sum = 0;
        for (const QueuedChunk& chunk : queued)
            sum += chunk.frames;
        return sum;
    }
};

// Constructor and destructor stand here because SoundData is defined in this file, and destroying
// it needs the full definition.
Sound::Sound(std::unique_ptr<SoundData> loaded) : data(std::move(loaded)) {}
Sound::~Sound() = default;
int Sound::rate() const { return data->rate; }

// One voice's state, kept here as well as in OpenAL so that every setting still works without an
// output. Slots are reused; the generation tells a handle to the present voice from one to an
// earlier voice in the same slot.
struct VoiceSlot {
    // Raised by each release: a handle with generation 1 stops matching as soon as its voice ends
    // and the slot goes on to 2.
    unsigned generation = 1;
    bool used = false;
    Sound* sound = nullptr;
    // Made when the slot is first played on and kept for later voices; 0 without an output.
    ALuint source = 0;
    // What the caller asked for, which the source's own state can't tell: a stream that ran dry is
    // stopped, not paused, and must start again when sound arrives.
    bool paused = false;
    bool loop = false;
    float volume = 1.0f;
    glm::vec3 position{0.0f};
    Rolloff rolloff = Rolloff::Linear;
    float minimum = 1.0f, maximum = 10000.0f;
    std::int64_t offset = 0; // where it starts, and where it stands without an output

    // Needs a slot in use, since `sound` is null in a free one.
    bool spatial() const { return sound->data->placement == Placement::Spatial; }
};

// The OpenAL objects and the extension functions looked up at run time. A null context means there
// is no output, and a filter of 0 means there is no low-pass to attach.
struct Mixer::Device {
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    bool loopback = false;
    LPALCRENDERSAMPLESSOFT renderSamples = nullptr;
    LPALGENFILTERS genFilters = nullptr;
    LPALDELETEFILTERS deleteFilters = nullptr;
    LPALFILTERI filteri = nullptr;
    LPALFILTERF filterf = nullptr;
    ALuint filter = 0;
    bool directChannels = false;
};

// One piece of stream work: what to decode (taken under the lock), the decoding (done outside it),
// and what came of it (delivered under the lock).
struct Mixer::Job {
    // Stays valid while the lock is open, because `sounds` holds its entries by pointer and none
    // is removed before the mixer goes.
    SoundData* data = nullptr;
    unsigned epoch = 0;
    std::int64_t from = 0;
    // Copied from the slot so that decode needn't read it without the lock.
    bool loop = false;
    bool fadeIn = false;
    std::vector<float> pcm;
    std::int64_t frames = 0;
    // Where the following job goes on; after a loop's rewind this is not `from` + `frames`.
    std::int64_t next = 0;
    std::int64_t endFrame = -1; // where the file ended, when it did
    bool ended = false;
    bool damaged = false;
};

// Negative codes and codes past the table get the fallback text. The result is a string literal,
// so nobody frees it.
const char* ResultName(int code)
{
    return code >= 0 && code < int(ResultNames.size()) ? ResultNames[size_t(code)] : "UNKNOWN ERROR VALUE!";
}

std::string Attribution() { return std::string("Sound output by OpenAL Soft, decoding by ") + sf_version_string(); }

// The thread starts last, when the device and context are ready for it. Loopback has none, since
// renderMix tops up the streams itself, and without a context there is nothing to feed.
Mixer::Mixer(Output output, int loopbackRate) : device(std::make_unique<Device>()), slots(VoiceCount)
{
    if (output == Output::Loopback)
        openLoopback(loopbackRate);
    else
        openDevice();
    if (device->context && !device->loopback)
        streamer = std::thread([this] { streamAhead(); });
}

// Tears down in the order OpenAL needs: the thread first, then the sources, the buffers they held,
// the filter, the context and the device.
Mixer::~Mixer()
{
    {
        // The lock is given up again before the join: the thread has to take it to see `quitting`,
        // so joining while holding it would never return.
        const std::lock_guard guard(lock);
        quitting = true;
    }
    wake.notify_all();
    if (streamer.joinable())
        streamer.join();
    // Nothing is left to free here: when no context could be set up, finishContext has already
    // closed the device.
    if (!device->context)
        return;
    for (VoiceSlot& slot : slots)
        if (slot.source) {
            alSourceStop(slot.source);
            // Detaches the buffers, because OpenAL refuses to delete one that a source still uses.
            alSourcei(slot.source, AL_BUFFER, 0);
            alDeleteSources(1, &slot.source);
        }
    for (const auto& sound : sounds) {
        SoundData& d = *sound->data;
        if (d.buffer)
            alDeleteBuffers(1, &d.buffer);
        // Gathers a stream's queued buffers among the spares, so that one call deletes them all.
        d.dropQueue();
        if (!d.spare.empty())
            alDeleteBuffers(ALsizei(d.spare.size()), d.spare.data());
    }
    if (device->filter)
        device->deleteFilters(1, &device->filter);
    // A context should not be current when it is destroyed.
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(device->context);
    alcCloseDevice(device->device);
}

// Opens the default device. If there is none the mixer stays without a context: sounds still load
// and voices still hold their settings, but nothing is heard.
void Mixer::openDevice()
{
    {
        // Without a sound card the audio stack fills the terminal with its own errors; "no output"
        // says it all.
        const QuietStandardError quiet;
        device->device = alcOpenDevice(nullptr);
    }
    if (!device->device)
        return;
    // With this extension the name is that of the actual output; otherwise the plain device name
    // has to do.
    const bool all = alcIsExtensionPresent(device->device, "ALC_ENUMERATE_ALL_EXT");
    const ALCchar* name = alcGetString(device->device, all ? ALC_ALL_DEVICES_SPECIFIER : ALC_DEVICE_SPECIFIER);
    device->context = alcCreateContext(device->device, nullptr);
    finishContext(std::string("on \"") + (name ? name : "") + "\"");
}

// Opens a device that plays to no hardware and hands its mix to renderMix on request. The
// extension is checked first, because its functions can only be looked up where it exists.
void Mixer::openLoopback(int sampleRate)
{
    if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback"))
        return;
    const auto open =
        reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    device->renderSamples =
        reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    device->device = open(nullptr);
    if (!device->device)
        return;
    device->loopback = true;
    // Pairs of name and value, ended by 0. Stereo floats are what renderMix counts on when it
    // steps two values a frame; HRTF is off so that the mix is not filtered for headphones.
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                                 ALC_FREQUENCY, sampleRate, ALC_HRTF_SOFT, ALC_FALSE, 0};
    device->context = alcCreateContext(device->device, attributes);
    finishContext("loopback at " + std::to_string(sampleRate) + " Hz");
}

// The setup both kinds of output share, run right after the context is created.
void Mixer::finishContext(const std::string& where)
{
    if (!device->context || !alcMakeContextCurrent(device->context)) {
        if (device->context)
            alcDestroyContext(device->context);
        // The device is closed after its context is gone, and the record is then blanked, so that
        // later tests of `context`, `loopback` and `filter` all see no output.
        alcCloseDevice(device->device);
        *device = Device{};
        return;
    }
    // The rate the device really mixes at, which may differ from the one asked for.
    alcGetIntegerv(device->device, ALC_FREQUENCY, 1, &mixRate);
    alDistanceModel(AL_NONE); // the roll-off is computed here, per voice
    device->directChannels = alIsExtensionPresent("AL_SOFT_direct_channels");
    // Filters are optional: without EFX `filter` stays 0 and applyFilter returns at once.
    if (alcIsExtensionPresent(device->device, "ALC_EXT_EFX")) {
        device->genFilters = reinterpret_cast<LPALGENFILTERS>(alGetProcAddress("alGenFilters"));
        device->deleteFilters = reinterpret_cast<LPALDELETEFILTERS>(alGetProcAddress("alDeleteFilters"));
        device->filteri = reinterpret_cast<LPALFILTERI>(alGetProcAddress("alFilteri"));
        device->filterf = reinterpret_cast<LPALFILTERF>(alGetProcAddress("alFilterf"));
        device->genFilters(1, &device->filter);
        device->filteri(device->filter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
    }
    const char* version = alGetString(AL_VERSION); // "1.1 ALSOFT 1.19.1"
    // Skips the seven characters of "ALSOFT " to leave "1.19.1"; a version text without that word
    // is shown whole.
    const char* soft = version ? std::strstr(version, "ALSOFT ") : nullptr;
    outputName = "OpenAL Soft " + std::string(soft ? soft + 7 : version ? version : "") + " " + where;
    // Clears an error left by the setup, so that the next check doesn't blame it on a sound being
    // loaded.
    alGetError();
}

std::string Mixer::description() const { return outputName; }
int Mixer::rate() const { return mixRate; }

// Opens and checks the file, then either decodes it whole into a buffer or prepares a stream's
// buffers. `sound` is set only on Ok; the mixer owns what it points to until it is destroyed
// itself.
Result Mixer::load(const std::filesystem::path& path, Placement placement, bool stream, Sound*& sound,
                   std::string* problem)
{
    std::string why;
    const auto fail = [&](Result result, std::string reason) {
        if (problem)
            *problem = std::move(reason);
        return result;
    };
    auto data = std::make_unique<SoundData>();
    // Placed sounds are mixed to mono because OpenAL gives a position only to mono buffers.
    switch (Decoder::Open(path, placement == Placement::Spatial, data->decoder, why)) {
    case Decoder::Opened::Missing: return fail(Result::FileNotFound, why);
    case Decoder::Opened::Undecodable: return fail(Result::Format, why);
    case Decoder::Opened::Ok: break;
    }
    data->path = path;
    data->placement = placement;
    data->stream = stream;
    data->channels = data->decoder->channels();
    data->rate = data->decoder->rate();
    // Counted after the mix-down: a six-channel file is refused as a direct sound but loads as a
    // spatial one.
    if (data->channels > 2)
        return fail(Result::Format, "has " + std::to_string(data->channels) + " channels; sounds are mono or stereo");
    const std::lock_guard guard(lock);
    if (stream) {
        data->frames = data->decoder->headerFrames();
        // A stream that holds nothing plays as silence; it is worth a word.
        float first[2];
        // One frame is read as a test, and two floats hold it because more than two channels were
        // refused above. The seek after it puts the decoder back at the start.
        if (data->decoder->read(first, 1) == 0)
            LogWarning(boost::format("The sound file %1% holds no sound: it plays as silence") % path.string());
        data->decoder->seek(0);
        if (device->context) {
            data->spare.resize(BuffersPerStream);
            alGenBuffers(ALsizei(BuffersPerStream), data->spare.data());
        }
    } else {
        // A header that promises far more than the limit is refused before anything is decoded; an
        // MP3's may promise a little more than there is.
        const std::int64_t promised = data->decoder->headerFrames();
        // An unknown length, given as the largest count, passes here and is judged by what is
        // decoded. The margin is one second: at 44100 Hz a header may promise up to 44100 frames
        // over the limit.
        if (promised != std::numeric_limits<std::int64_t>::max() && promised > MaxWholeFrames + data->rate)
            return fail(Result::FileBad, TooLongToDecodeWhole(data->rate));
        // readAll stops one frame past the limit, which is how the check below tells a file that
        // is too long from one that just fits.
        const std::vector<float> samples = data->decoder->readAll(MaxWholeFrames);
        data->decoder.reset();
        // Samples are interleaved: 20000 floats in stereo are 10000 frames.
        data->frames = std::int64_t(samples.size()) / data->channels;
        if (data->frames == 0)
            return fail(Result::FileBad, "holds no sound");
        if (data->frames > MaxWholeFrames)
            return fail(Result::FileBad, TooLongToDecodeWhole(data->rate));
        if (device->context) {
            alGenBuffers(1, &data->buffer);
            alBufferData(data->buffer, data->format(), samples.data(), ALsizei(samples.size() * sizeof(float)),
                         data->rate);
        }
    }
    // One check covers the making and filling of the buffers above, as OpenAL keeps the first
    // error until it is asked for.
    if (device->context && alGetError() != AL_NO_ERROR)
        return fail(Result::Format, "cannot be played by the sound device");
    // The caller's pointer outlives any growth of the list, which moves only the owning pointers
    // and not the sounds.
    sounds.push_back(std::make_unique<Sound>(std::move(data)));
    sound = sounds.back().get();
    return Result::Ok;
}

// The one way from a handle to its slot, for callers holding the lock. Null for an index out of
// range, a free slot, or a slot that has since gone to another voice.
VoiceSlot* Mixer::find(Voice voice)
{
    if (voice.index < 0 || voice.index >= int(slots.size()))
        return nullptr;
    VoiceSlot& slot = slots[size_t(voice.index)];
    return slot.used && slot.generation == voice.generation ? &slot : nullptr;
}

const VoiceSlot* Mixer::find(Voice voice) const { return const_cast<Mixer*>(this)->find(voice); }

// Ends a voice and frees its slot, keeping the source for the next one. The caller holds the lock.
// The source lets go of its buffers before dropQueue hands them back as spares.
void Mixer::release(VoiceSlot& slot)
{
    if (slot.source) {
        alSourceStop(slot.source);
        alSourcei(slot.source, AL_BUFFER, 0); // also drops a stream's queue
    }
    SoundData& d = *slot.sound->data;
    // Only a stream's present voice may empty its feed. The new epoch makes deliver drop a chunk
    // that is being decoded at this moment.
    if (d.stream && d.voice == int(&slot - slots.data())) {
        d.dropQueue();
        d.voice = -1;
    }
    slot.used = false;
    slot.sound = nullptr;
    ++slot.generation;
}

// Takes the first free slot, resets it and starts the sound. A stream has nothing queued yet at
// this point: its first chunk starts the source when deliver brings it.
Result Mixer::play(Sound* sound, bool paused, bool loop, Voice& voice)
{
    if (!sound)
        return Result::InvalidParam;
    const std::lock_guard guard(lock);
    SoundData& d = *sound->data;
    if (d.stream && d.voice >= 0) // a stream has one read position: it plays on one voice at a time
        release(slots[size_t(d.voice)]);
    const auto free = std::find_if(slots.begin(), slots.end(), [](const VoiceSlot& s) { return !s.used; });
    if (free == slots.end())
        return Result::ChannelAlloc;
    VoiceSlot& slot = *free;
    if (device->context && !slot.source) {
        // Drops any older error, so that the check below speaks only of making the source.
        alGetError();
        alGenSources(1, &slot.source);
        if (alGetError() != AL_NO_ERROR) {
            slot.source = 0;
            return Result::ChannelAlloc;
        }
    }
    // Every setting is written anew, since the slot still holds those of its last voice.
    slot.used = true;
    slot.sound = sound;
    slot.paused = paused;
    slot.loop = loop;
    slot.volume = 1.0f;
    slot.position = glm::vec3(0.0f);
    slot.rolloff = Rolloff::Linear;
    slot.minimum = 1.0f;
    slot.maximum = 10000.0f;
    slot.offset = 0;
    if (slot.source) {
        alSourcei(slot.source, AL_DIRECT_FILTER, ALint(lowpassActive ? device->filter : AL_FILTER_NULL));
        // Direct sounds send their channels straight to the matching speakers where the extension
        // allows it; spatial ones must go through panning.
        if (device->directChannels)
            alSourcei(slot.source, AL_DIRECT_CHANNELS_SOFT, slot.spatial() ? AL_FALSE : AL_TRUE);
        // Place and gain are set before the sound starts, so that it isn't heard at the settings
        // of the voice before.
        applyPlace(slot);
        applyVolume(slot);
    }
    if (d.stream) {
        d.voice = int(&slot - slots.data());
        restartStream(slot, 0, false);
    } else if (slot.source) {
        alSourcei(slot.source, AL_BUFFER, ALint(d.buffer));
        alSourcei(slot.source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
        if (!paused)
            alSourcePlay(slot.source);
    }
    voice = {int(&slot - slots.data()), slot.generation};
    return Result::Ok;
}

// Points a stream at another frame, for a first start as for a move. The source is emptied first,
// then the feed, and the thread is woken so that it needn't sit out its pause.
void Mixer::restartStream(VoiceSlot& slot, std::int64_t frame, bool fadeIn)
{
    SoundData& d = *slot.sound->data;
    if (slot.source) {
        alSourceStop(slot.source);
        alSourcei(slot.source, AL_BUFFER, 0);
        alSourcei(slot.source, AL_LOOPING, AL_FALSE); // a stream loops by reading its file again
    }
    d.dropQueue();
    d.readFrom = frame;
    d.ended = d.damaged = false;
    d.fadeIn = fadeIn;
    // What position reports should the voice have no source.
    slot.offset = frame;
    wake.notify_one();
}

// Opens a method that acts on its parameter `voice`: it takes the lock, held until the method
// returns, and declares `slot`, or returns InvalidHandle. It declares variables and can return, so
// it has to stand as a statement of its own in the method's body.
#define AUDIO_VOICE(slot)                                                                                    \
    const std::lock_guard guard(lock);                                                                       \
    VoiceSlot* slot = find(voice);                                                                           \
    if (!slot)                                                                                               \
    return Result::InvalidHandle

// A voice that has already ended and been recycled gives InvalidHandle, as its generation has
// moved on.
Result Mixer::stop(Voice voice)
{
    AUDIO_VOICE(slot);
    release(*slot);
    return Result::Ok;
}

Result Mixer::setPaused(Voice voice, bool paused)
{
    AUDIO_VOICE(slot);
    // Recorded even where there is no source to pause, and read by deliver and recycle before they
    // start one.
    slot->paused = paused;
    if (!slot->source)
        return Result::Ok;
    if (paused) {
        alSourcePause(slot->source);
    } else {
        ALint queued = 0;
        alGetSourcei(slot->source, AL_BUFFERS_QUEUED, &queued);
        if (queued > 0) // a stream still waiting for its first chunk starts when it arrives
            alSourcePlay(slot->source);
    }
    return Result::Ok;
}

Result Mixer::setVolume(Voice voice, float volume)
{
    AUDIO_VOICE(slot);
    if (!Valid(volume))
        return Result::InvalidParam;
    // A volume of 1.5 becomes 1: a voice can be made quieter than its file but not louder.
    slot->volume = std::clamp(volume, 0.0f, 1.0f);
    applyVolume(*slot);
    return Result::Ok;
}

Result Mixer::setLooping(Voice voice, bool loop)
{
    AUDIO_VOICE(slot);
    slot->loop = loop;
    // A stream's source must never loop by itself, as it would repeat the queued chunks. nextJob
    // passes `loop` on to the decoding instead, so a change counts from the next chunk taken up.
    if (slot->source && !slot->sound->data->stream)
        alSourcei(slot->source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
    return Result::Ok;
}

Result Mixer::place(Voice voice, const glm::vec3& position)
{
    AUDIO_VOICE(slot);
    if (!Valid(position))
        return Result::InvalidParam;
    slot->position = position;
    applyPlace(*slot);
    // The distance to the listener has changed, and with it the gain.
    applyVolume(*slot);
    return Result::Ok;
}

Result Mixer::setRolloff(Voice voice, Rolloff rolloff, float minimum, float maximum)
{
    AUDIO_VOICE(slot);
    // Written as negations so that NaN fails too. A maximum above the minimum keeps attenuation
    // from dividing by zero.
    if (!(minimum >= 0.0f) || !(maximum > minimum) || !Valid(maximum))
        return Result::InvalidParam;
    slot->rolloff = rolloff;
    slot->minimum = minimum;
    slot->maximum = maximum;
    applyVolume(*slot);
    return Result::Ok;
}

// Moves a voice to a frame from 0 to one less than the length. A whole sound just has its offset
// set, while a stream must drop its queue and decode from the new place.
Result Mixer::setPosition(Voice voice, std::int64_t frame)
{
    AUDIO_VOICE(slot);
    SoundData& d = *slot->sound->data;
    if (frame < 0 || frame >= d.frames)
        return Result::InvalidPosition;
    if (!slot->source) {
        slot->offset = frame;
        return Result::Ok;
    }
    if (!d.stream) {
        slot->offset = frame;
        alSourcei(slot->source, AL_SAMPLE_OFFSET, ALint(frame));
        return Result::Ok;
    }
    ALint state = AL_INITIAL, offset = 0;
    alGetSourcei(slot->source, AL_SOURCE_STATE, &state);
    alGetSourcei(slot->source, AL_SAMPLE_OFFSET, &offset);
    // The fade is only for a stream cut off while it was sounding; one that is paused or hasn't
    // begun starts at full level.
    restartStream(*slot, frame, state == AL_PLAYING && offset > 0);
    return Result::Ok;
}

// Reports the file frame being heard. Without a source it is the offset the voice was last given.
Result Mixer::position(Voice voice, std::int64_t& frame) const
{
    const std::lock_guard guard(lock);
    const VoiceSlot* slot = find(voice);
    if (!slot)
        return Result::InvalidHandle;
    const SoundData& d = *slot->sound->data;
    frame = slot->offset;
    if (!slot->source)
        return Result::Ok;
    ALint offset = 0, state = AL_INITIAL;
    alGetSourcei(slot->source, AL_SAMPLE_OFFSET, &offset);
    alGetSourcei(slot->source, AL_SOURCE_STATE, &state);
    if (!d.stream) {
        // A sound that has not played yet keeps the offset it was given until it starts.
        if (state == AL_PLAYING || state == AL_PAUSED)
            frame = offset;
        return Result::Ok;
    }
    // The offset counts from the first chunk still queued; the chunks may wrap at a loop point.
    std::int64_t rest = offset;
    // Walks the chunks until the offset falls inside one. With chunks of 4096 frames starting at
    // 8192 and 12288, an offset of 5000 leaves 904 in the second: frame 13192.
    for (const QueuedChunk& chunk : d.queued) {
        if (rest < chunk.frames) {
            frame = chunk.start + rest;
            return Result::Ok;
        }
        rest -= chunk.frames;
    }
    // Nothing queued covers the offset, as just after a start, so the frame to be decoded next is
    // given.
    frame = d.readFrom;
    return Result::Ok;
}

Result Mixer::length(const Sound* sound, std::int64_t& frames) const
{
    if (!sound)
        return Result::InvalidParam;
    const std::lock_guard guard(lock);
    // A stream's length can change after loading: deliver replaces the header's figure with the
    // frame where the file really ended.
    frames = sound->data->frames;
    return Result::Ok;
}

// True for paused voices as well, and for a finished one until recycle frees it. Without an output
// nothing plays to an end, so a voice lasts until it is stopped or its stream is played anew.
bool Mixer::isPlaying(Voice voice) const
{
    const std::lock_guard guard(lock);
    return find(voice) != nullptr;
}

// Only stores the listener; update passes it to OpenAL and works out the gains of all voices
// again. One invalid vector leaves all three as they were.
void Mixer::setListener(const glm::vec3& position, const glm::vec3& forward, const glm::vec3& up)
{
    if (!Valid(position) || !Valid(forward) || !Valid(up))
        return;
    const std::lock_guard guard(lock);
    listenerPosition = position;
    listenerForward = forward;
    listenerUp = up;
}

void Mixer::setLowpass(bool active, float cutoff)
{
    const std::lock_guard guard(lock);
    lowpassActive = active;
    // The lower bound also keeps LowpassGainHF from dividing by zero.
    lowpassCutoff = std::clamp(cutoff, 10.0f, 22000.0f);
    applyFilter();
}

void Mixer::applyFilter()
{
    if (!device->filter)
        return;
    device->filterf(device->filter, AL_LOWPASS_GAIN, 1.0f);
    // A cutoff of 10000 gives about 0.71 and one of 5000 about 0.45: the lower the cutoff, the
    // less treble is left.
    device->filterf(device->filter, AL_LOWPASS_GAINHF, LowpassGainHF(lowpassCutoff));
    // A source copies the filter's settings when it is attached, so every change attaches it anew.
    for (const VoiceSlot& slot : slots)
        if (slot.source)
            alSourcei(slot.source, AL_DIRECT_FILTER, ALint(lowpassActive ? device->filter : AL_FILTER_NULL));
}

// The gain by distance: full up to the minimum, none from the maximum on, and falling between.
// With 2 and 10 as bounds, a distance of 6 gives t = 0.5, so 0.5 for Linear and 0.25 for
// LinearSquare. Direct sounds are not attenuated.
float Mixer::attenuation(const VoiceSlot& slot) const
{
    if (!slot.spatial())
        return 1.0f;
    const float d = glm::distance(slot.position, listenerPosition);
    if (d <= slot.minimum)
        return 1.0f;
    if (d >= slot.maximum)
        return 0.0f;
    const float t = (slot.maximum - d) / (slot.maximum - slot.minimum);
    return slot.rolloff == Rolloff::LinearSquare ? t * t : t;
}

void Mixer::applyVolume(VoiceSlot& slot) const
{
    // The voice's own volume stays apart from the distance, so that either can change without
    // losing the other.
    if (slot.source)
        alSourcef(slot.source, AL_GAIN, slot.volume * attenuation(slot));
}

void Mixer::applyPlace(VoiceSlot& slot) const
{
    if (!slot.source)
        return;
    // A direct sound is pinned to the listener at no distance, so turning or moving the listener
    // doesn't pan it. For a spatial one the position gives only the direction, as OpenAL's
    // distance model is off.
    const glm::vec3 p = slot.spatial() ? slot.position : glm::vec3(0.0f);
    alSourcei(slot.source, AL_SOURCE_RELATIVE, slot.spatial() ? AL_FALSE : AL_TRUE);
    alSource3f(slot.source, AL_POSITION, p.x, p.y, p.z);
}

// The regular call that brings OpenAL up to date with the listener, frees finished voices and logs
// what the streaming side reported.
void Mixer::update()
{
    // Messages are taken out under the lock but logged after it, so that writing the log doesn't
    // hold up the streaming thread.
    std::vector<std::string> found;
    {
        const std::lock_guard guard(lock);
        if (device->context) {
            // A vector of length 0 is passed on as it is, since normalising it would divide by
            // zero.
            const auto unit = [](const glm::vec3& x) { return glm::length(x) > 0.0f ? glm::normalize(x) : x; };
            const glm::vec3 f = unit(listenerForward), u = unit(listenerUp);
            const ALfloat orientation[6] = {f.x, f.y, f.z, u.x, u.y, u.z};
            alListener3f(AL_POSITION, listenerPosition.x, listenerPosition.y, listenerPosition.z);
            alListenerfv(AL_ORIENTATION, orientation);
        }
        service();
        // Runs after service, so voices just freed are skipped; the rest may need a new gain
        // because the listener moved.
        for (VoiceSlot& slot : slots)
            if (slot.used)
                applyVolume(slot);
        found.swap(messages);
    }
    for (const std::string& message : found)
        LogError(message);
}

// Tidies one voice that has a source, with the lock held: it takes back the buffers a stream has
// played, restarts a stream that ran dry and releases a voice that is done.
void Mixer::recycle(VoiceSlot& slot)
{
    SoundData& d = *slot.sound->data;
    ALint state = AL_INITIAL;
    alGetSourcei(slot.source, AL_SOURCE_STATE, &state);
    if (!d.stream) {
        // A looping sound doesn't reach this state, so it lasts until it is stopped.
        if (state == AL_STOPPED && !slot.paused)
            release(slot); // played to its end
        return;
    }
    ALint processed = 0;
    alGetSourcei(slot.source, AL_BUFFERS_PROCESSED, &processed);
    // OpenAL gives buffers back in the order they were queued, so each one matches the front of
    // `queued`, and both lists shrink together.
    for (ALint i = 0; i < processed && !d.queued.empty(); ++i) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(slot.source, 1, &buffer);
        d.spare.push_back(buffer);
        d.queued.pop_front();
    }
    // The played chunks are already gone from the queue, so playing again goes on with the new
    // sound and repeats nothing.
    if (state == AL_STOPPED && !slot.paused && !d.queued.empty())
        alSourcePlay(slot.source); // it ran dry and has sound again
    else if (d.queued.empty() && (d.ended || d.damaged))
        release(slot); // nothing more will come

}

void Mixer::service()
{
    for (VoiceSlot& slot : slots)
        if (slot.used && slot.source)
            recycle(slot);
}

// Chooses what to decode next and copies all the job needs, with the lock held. False when every
// stream is full enough, finished or without a free buffer.
bool Mixer::nextJob(Job& job)
{
    // The stream with the least queued ahead, while it has less than StreamAhead and a free buffer.
    SoundData* neediest = nullptr;
    std::int64_t least = std::numeric_limits<std::int64_t>::max();
    for (const auto& sound : sounds) {
        SoundData& d = *sound->data;
        if (!d.stream || d.voice < 0 || !slots[size_t(d.voice)].source || d.ended || d.damaged || d.spare.empty())
            continue;
        // Compared in frames, not seconds: of two streams with 8192 and 4096 frames queued, the
        // second is served first whatever their rates.
        const std::int64_t ahead = d.queuedFrames();
        if (ahead < std::int64_t(StreamAhead * d.rate) && ahead < least) {
            least = ahead;
            neediest = &d;
        }
    }
    if (!neediest)
        return false;
    job = Job{};
    job.data = neediest;
    job.epoch = neediest->epoch;
    job.from = neediest->readFrom;
    job.loop = slots[size_t(neediest->voice)].loop;
    job.fadeIn = neediest->fadeIn && neediest->queued.empty();
    return true;
}

// Fills the job with up to one chunk. The streaming thread runs this without the lock, so it may
// touch only the job, the decoder with its two position fields, and what is fixed once a sound is
// loaded, such as channels and rate.
void Mixer::decode(Job& job) const
{
    SoundData& d = *job.data;
    Decoder& decoder = *d.decoder;
    // Chunks that follow on from each other need no seek; a new epoch or another frame does.
    if ((d.decoderEpoch != job.epoch || d.decoderFrame != job.from) && !decoder.seek(job.from)) {
        job.damaged = true;
        return;
    }
    job.pcm.resize(size_t(ChunkFrames * d.channels));
    std::int64_t at = job.from;
    bool wrapped = false;
    // Goes on over a loop point so that the chunk is full and the loop has no gap. In a looping
    // file of 10000 frames, the chunk from 8192 takes the last 1808 frames, rewinds, takes 2288
    // more and leaves `next` at 2288.
    while (job.frames < ChunkFrames) {
        const std::int64_t n = decoder.read(job.pcm.data() + job.frames * d.channels, ChunkFrames - job.frames);
        job.frames += n;
        at += n;
        if (job.frames == ChunkFrames)
            break;
        // The file ends here, early when it is damaged.
        if (decoder.damagedAt(at)) {
            job.damaged = true;
            break;
        }
        // The whole file has been read up to here, so this is its true length, whatever the header
        // said.
        job.endFrame = at;
        // An empty loop, or one that gives nothing after a rewind, ends instead of spinning.
        if (!job.loop || (n == 0 && wrapped) || !decoder.seek(0)) {
            job.ended = true;
            break;
        }
        wrapped = true;
        at = 0;
    }
    job.next = at;
    d.decoderEpoch = job.epoch;
    d.decoderFrame = at;
    if (job.fadeIn) {
        // At 44100 Hz the ramp covers 220 frames, rising from 0 to 219/220. A shorter chunk
        // shortens it, and an empty one skips the loop and its division.
        const std::int64_t ramp = std::min<std::int64_t>(job.frames, std::int64_t(FadeInSeconds * d.rate));
        for (std::int64_t i = 0; i < ramp; ++i)
            for (int c = 0; c < d.channels; ++c)
                job.pcm[size_t(i * d.channels + c)] *= float(i) / float(ramp);
    }
}

// Hands a decoded chunk to its stream, with the lock held. The epoch is checked first, because the
// stream may have been stopped or moved during the decoding, and its feed must not be touched
// then.
void Mixer::deliver(const Job& job)
{
    SoundData& d = *job.data;
    if (d.epoch != job.epoch || d.voice < 0)
        return; // started anew or stopped while it was decoded
    VoiceSlot& slot = slots[size_t(d.voice)];
    // A job can end a stream without bringing any frames; no buffer is spent on it then.
    if (job.frames > 0 && slot.source && !d.spare.empty()) {
        const ALuint buffer = d.spare.back();
        d.spare.pop_back();
        alBufferData(buffer, d.format(), job.pcm.data(), ALsizei(job.frames * d.channels * sizeof(float)), d.rate);
        alSourceQueueBuffers(slot.source, 1, &buffer);
        d.queued.push_back({buffer, job.from, job.frames});
    }
    if (job.endFrame >= 0)
        d.frames = job.endFrame;
    d.readFrom = job.next;
    d.fadeIn = false;
    d.ended = job.ended;
    if (job.damaged) {
        d.damaged = true;
        // Left for update to log. As a damaged stream gets no further jobs, this is said once per
        // start or move.
        messages.push_back("The sound file " + d.path.string() + " is damaged: it cannot be decoded past " +
                           Seconds(job.next, d.rate) + ", so it falls silent there");
    }
    if (slot.source && !slot.paused) {
        ALint state = AL_INITIAL;
        alGetSourcei(slot.source, AL_SOURCE_STATE, &state);
        // Starts a new stream with its first chunk, and starts one again that ran dry while this
        // chunk was being decoded.
        if (state != AL_PLAYING && !d.queued.empty())
            alSourcePlay(slot.source);
    }
}

// Runs jobs until no stream needs one, keeping the caller's lock throughout, decoding included. It
// comes to an end because each job adds to a queue or marks its stream ended or damaged.
bool Mixer::topUp()
{
    bool any = false;
    for (Job job; nextJob(job); any = true) {
        decode(job);
        deliver(job);
    }
    return any;
}

// The streaming thread's loop. It holds the lock except while it waits or decodes, and calls
// service on every round so that played buffers are free before it looks for work.
void Mixer::streamAhead()
{
    std::unique_lock guard(lock);
    while (!quitting) {
        service();
        Job job;
        if (!nextJob(job)) {
            // Gives up the lock while waiting; a started or moved stream, or the destructor, cuts
            // the wait short.
            wake.wait_for(guard, StreamerPause);
            continue;
        }
        guard.unlock(); // decoding takes the time; the queues stay free meanwhile
        decode(job);
        guard.lock();
        deliver(job);
    }
}

// Renders `frames` frames of interleaved stereo floats, so `samples` needs room for twice as many
// values. Only loopback can do this: 10000 frames are made in slices of 4096, 4096 and 1808.
Result Mixer::renderMix(float* samples, int frames)
{
    const std::lock_guard guard(lock);
    if (!device->loopback)
        return Result::Unsupported;
    if (frames < 0 || (frames > 0 && !samples))
        return Result::InvalidParam;
    // Streams are topped up before every slice, so the mix never runs ahead of what is queued.
    for (int done = 0; done < frames;) {
        service();
        topUp();
        const int n = std::min(MixSliceFrames, frames - done);
        device->renderSamples(device->device, samples + size_t(done) * 2, n);
        done += n;
    }
    // Frees the voices that ended in the last slice, so that isPlaying is right as soon as this
    // returns.
    service();
    return Result::Ok;
}

} // namespace audio
