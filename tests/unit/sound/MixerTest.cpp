// The mixer heard through OpenAL Soft's loopback device, and in real time through its wave-file
// device: loops, roll-off, ears, the low-pass, voices and positions, damaged files, streaming that
// does not starve, and no output at all.
#include "sound/Mixer.h"

#include "core/Log.h"
#include "gl/TempFolder.h"
#include "unit/sound/SoundFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace {

using namespace audio;
using namespace soundtest;
namespace fs = std::filesystem;

constexpr int VideoFrame = 1600; // 1/30 s at 48 kHz, as a recorder pulls it

class MixerTest : public testing::Test {
protected:
    fs::path write(const std::string& name, double seconds, int channels,
                   const std::function<float(long, int)>& sample) const
    {
        WriteSound(folder.path / name, seconds, channels, sample);
        return folder.path / name;
    }

    Sound* load(const fs::path& path, Placement placement, bool stream = false)
    {
        Sound* sound = nullptr;
        EXPECT_EQ(mixer->load(path, placement, stream, sound), Result::Ok);
        return sound;
    }

    Voice play(Sound* sound, bool paused = false, bool loop = false)
    {
        Voice voice;
        EXPECT_EQ(mixer->play(sound, paused, loop, voice), Result::Ok);
        return voice;
    }

    // Pulls the mix the way a recorder does: an update, then one video frame.
    Mix render(double seconds)
    {
        Mix mix;
        std::vector<float> block(2 * VideoFrame);
        for (long done = 0; done < std::lround(seconds * MixRate); done += VideoFrame) {
            mixer->update();
            EXPECT_EQ(mixer->renderMix(block.data(), VideoFrame), Result::Ok);
            mix.append(block);
        }
        return mix;
    }

    TempFolder folder{"quenlo-mixer"};
    std::unique_ptr<Mixer> mixer = std::make_unique<Mixer>(Output::Loopback, MixRate);
};

} // namespace

TEST(MixerResult, CodesCarryTheNamesOfTheirNumbers)
{
    const std::pair<int, const char*> cases[] = {
        {int(Result::Ok), "FMOD_OK"},
        {int(Result::ChannelAlloc), "FMOD_ERR_CHANNEL_ALLOC"},
        {int(Result::FileBad), "FMOD_ERR_FILE_BAD"},
        {int(Result::FileNotFound), "FMOD_ERR_FILE_NOTFOUND"},
        {int(Result::Format), "FMOD_ERR_FORMAT"},
        {int(Result::InvalidHandle), "FMOD_ERR_INVALID_HANDLE"},
        {int(Result::InvalidParam), "FMOD_ERR_INVALID_PARAM"},
        {int(Result::InvalidPosition), "FMOD_ERR_INVALID_POSITION"},
        {int(Result::OutputCreateBuffer), "FMOD_ERR_OUTPUT_CREATEBUFFER"},
        {int(Result::OutputInit), "FMOD_ERR_OUTPUT_INIT"},
        {int(Result::Unsupported), "FMOD_ERR_UNSUPPORTED"},
        {95, "FMOD_ERR_MUSIC_NOCALLBACK"},
        {96, "UNKNOWN ERROR VALUE!"},
        {-1, "UNKNOWN ERROR VALUE!"},
    };
    for (const auto& [code, name] : cases)
        EXPECT_STREQ(ResultName(code), name) << code;
}

TEST_F(MixerTest, MissingAndUndecodableFilesFailWithTheirCodes)
{
    folder.write("text.wav", "not a sound at all");
    const std::pair<fs::path, Result> cases[] = {
        {folder.path / "missing.ogg", Result::FileNotFound},
        {folder.path / "text.wav", Result::Format},
    };
    for (const auto& [path, expected] : cases)
        for (bool stream : {false, true}) {
            Sound* sound = nullptr;
            EXPECT_EQ(mixer->load(path, Placement::Direct, stream, sound), expected)
                << path << (stream ? " as a stream" : " as a sound");
            EXPECT_EQ(sound, nullptr);
        }
}

// A sound decoded whole holds at most the frames of ten minutes at 48 kHz: the limit is said at the
// file's own rate, and found from its header. The files are sparse, silence of a byte a frame.
TEST_F(MixerTest, ASoundTooLongToDecodeWholeIsRefusedSayingTheLimitAtItsOwnRate)
{
    const auto bytes = [](uint32_t value, int count) {
        std::string le;
        for (int i = 0; i < count; ++i)
            le += char((value >> (8 * i)) & 0xFF);
        return le;
    };
    const std::pair<uint32_t, const char*> cases[] = {{8000, "60"}, {44100, "10.9"}, {96000, "5"}};
    for (const auto& [rate, minutes] : cases) {
        SCOPED_TRACE(rate);
        const std::string name = "long-" + std::to_string(rate) + ".wav";
        const uint32_t frames = uint32_t(Mixer::MaxWholeFrames) + 2 * rate;
        folder.write(name, "RIFF" + bytes(36 + frames, 4) + "WAVEfmt " + bytes(16, 4) + bytes(1, 2) + bytes(1, 2) +
                               bytes(rate, 4) + bytes(rate, 4) + bytes(1, 2) + bytes(8, 2) + "data" + bytes(frames, 4));
        fs::resize_file(folder.path / name, 44 + uint64_t(frames));
        Sound* sound = nullptr;
        std::string problem;
        EXPECT_EQ(mixer->load(folder.path / name, Placement::Direct, false, sound, &problem), Result::FileBad);
        EXPECT_EQ(problem, "holds more than " + std::string(minutes) + " minutes (28800000 frames at its " +
                               std::to_string(rate) + " Hz), too long for a sound decoded whole: stream it");
        EXPECT_EQ(mixer->load(folder.path / name, Placement::Direct, true, sound), Result::Ok) << "as a stream";
    }
}

// A lossless loop of whole sine periods: any gap, repeat or click at a loop point or a chunk seam
// breaks the steady level or the smoothness of the wave.
struct LoopCase {
    const char* name;
    bool stream;
    double seconds; // a stream chunk is about 0.093 s
};
void PrintTo(const LoopCase& c, std::ostream* out) { *out << c.name; }

class MixerLoop : public MixerTest, public testing::WithParamInterface<LoopCase> {};

TEST_P(MixerLoop, PlaysWithoutGapOrClick)
{
    constexpr double hz = 400.0; // 0.05 s and 0.3 s hold whole periods
    play(load(write("loop.wav", GetParam().seconds, 1, Tone(hz)), Placement::Direct, GetParam().stream), false, true);
    const Mix mix = render(3.0).slice(0.1, 3.0);
    const std::vector<float> x = mix.channel(0);

    const double full = mix.level(0);
    EXPECT_GT(full, -16.0) << "the loop is not heard";
    const size_t window = 3 * 120; // three periods at 48 kHz
    for (size_t s = 0; s + window <= x.size(); s += window) {
        double sum = 0.0;
        for (size_t i = s; i < s + window; ++i)
            sum += double(x[i]) * x[i];
        ASSERT_NEAR(Db(std::sqrt(sum / window)), full, 0.5) << "level breaks at " << double(s) / MixRate << " s";
    }
    float peak = 0.0f;
    for (float v : x)
        peak = std::max(peak, std::fabs(v));
    const double w = 2.0 * std::numbers::pi * hz / MixRate;
    for (size_t i = 1; i + 1 < x.size(); ++i)
        ASSERT_LT(std::fabs(x[i + 1] - 2.0 * x[i] + x[i - 1]), 4.0 * w * w * peak + 2e-4)
            << "click at " << double(i) / MixRate << " s";
}

INSTANTIATE_TEST_SUITE_P(Loops, MixerLoop,
                         testing::Values(LoopCase{"StreamLongerThanAChunk", true, 0.3},
                                         LoopCase{"StreamShorterThanAChunk", true, 0.05},
                                         LoopCase{"Sound", false, 0.3}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(MixerTest, RolloffFollowsTheDistanceBetweenMinimumAndMaximum)
{
    const struct {
        const char* name;
        Rolloff rolloff;
        float distance;
        double expectedDb; // against full volume; below -90 means silent
    } cases[] = {
        {"linear at the minimum", Rolloff::Linear, 100.0f, 0.0},
        {"linear halfway", Rolloff::Linear, 300.0f, -6.02},
        {"linear at the maximum", Rolloff::Linear, 500.0f, -100.0},
        {"linear beyond the maximum", Rolloff::Linear, 800.0f, -100.0},
        {"linear-squared halfway", Rolloff::LinearSquare, 300.0f, -12.04},
        {"linear-squared beyond the maximum", Rolloff::LinearSquare, 501.0f, -100.0},
    };
    Sound* sound = load(write("tone.wav", 0.5, 1, Tone(1000.0)), Placement::Spatial);
    const glm::vec3 ear(10.0f, 20.0f, 30.0f);
    mixer->setListener(ear, {0, 0, -1}, {0, 1, 0});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Voice voice = play(sound, false, true);
        ASSERT_EQ(mixer->setRolloff(voice, c.rolloff, 100.0f, 500.0f), Result::Ok);
        // Full volume well inside the minimum distance, straight ahead; then at the case's distance.
        ASSERT_EQ(mixer->place(voice, ear - glm::vec3(0.0f, 0.0f, 50.0f)), Result::Ok);
        render(0.2);
        const double full = render(0.3).level();
        ASSERT_EQ(mixer->place(voice, ear - glm::vec3(0.0f, 0.0f, c.distance)), Result::Ok);
        render(0.2);
        const double at = render(0.3).level();
        if (c.expectedDb < -90.0)
            EXPECT_LT(at, -90.0) << "heard beyond the maximum distance";
        else
            EXPECT_NEAR(at - full, c.expectedDb, 0.3);
        mixer->stop(voice);
    }
}

// The file is stereo with sound only on its left: a spatial sound must be mixed down to mono and
// placed, not play its left channel on the left. Turning the listener round swaps the ears.
TEST_F(MixerTest, ASpatialSoundIsLouderInTheEarItIsOn)
{
    Sound* sound = load(write("left.wav", 0.5, 2, [](long i, int c) { return c == 0 ? Tone(700.0)(i, c) : 0.0f; }),
                        Placement::Spatial);
    const Voice voice = play(sound, false, true);
    mixer->setRolloff(voice, Rolloff::Linear, 1000.0f, 2000.0f);
    struct Case {
        glm::vec3 forward;
        float x;
        int louder; // 0 left, 1 right
    };
    const Case cases[] = {
        {{0, 0, -1}, 200.0f, 1}, {{0, 0, -1}, -200.0f, 0}, {{0, 0, 1}, 200.0f, 0}, {{0, 0, 1}, -200.0f, 1}};
    for (const Case& c : cases) {
        mixer->setListener({0, 0, 0}, c.forward, {0, 1, 0});
        mixer->place(voice, {c.x, 0.0f, 0.0f});
        render(0.1);
        const Mix mix = render(0.2);
        EXPECT_GT(mix.level(c.louder) - mix.level(1 - c.louder), 20.0)
            << "source at x " << c.x << ", facing z " << c.forward.z << " should be in the "
            << (c.louder ? "right" : "left") << " ear";
    }
}

TEST_F(MixerTest, TheLowpassCutsTheHighBandAndOffRestoresIt)
{
    play(load(write("noise.wav", 1.0, 2, Noise()), Placement::Direct), false, true);
    struct Bands {
        double low, high;
    };
    auto measure = [&] {
        render(0.1);
        const std::vector<float> x = render(1.0).channel(-1);
        return Bands{BandDb(x, 50.0, 500.0), BandDb(x, 4000.0, 20000.0)};
    };
    const Bands open = measure();
    mixer->setLowpass(true, 1000.0f);
    const Bands muffled = measure();
    mixer->setLowpass(false, 1000.0f);
    const Bands again = measure();

    EXPECT_LT(muffled.high, open.high - 12.0) << "the filter leaves the highs";
    EXPECT_NEAR(muffled.low, open.low, 1.5) << "the filter changes the lows";
    EXPECT_NEAR(again.high, open.high, 0.5) << "turned off, the highs do not come back";
}

TEST_F(MixerTest, VoicesAreFreedWhenTheirSoundEndsAndHandlesGoStale)
{
    Sound* shortSound = load(write("short.wav", 0.2, 1, Tone(500.0)), Placement::Direct);
    Sound* stream = load(write("track.ogg", 2.0, 2, Tone(300.0)), Placement::Direct, true);

    std::vector<Voice> all;
    for (Voice v; mixer->play(shortSound, true, false, v) == Result::Ok;)
        all.push_back(v);
    EXPECT_EQ(all.size(), 32u) << "voices until none is free";
    for (const Voice& v : all)
        ASSERT_EQ(mixer->stop(v), Result::Ok);
    EXPECT_EQ(mixer->setPaused(all.front(), false), Result::InvalidHandle) << "a stopped voice is a stale handle";

    // A stream plays on one voice at a time: starting it again takes it over.
    const Voice first = play(stream, true);
    const Voice second = play(stream, true);
    EXPECT_FALSE(mixer->isPlaying(first));
    EXPECT_TRUE(mixer->isPlaying(second));

    // The short sound ends on its own and frees its voice; a paused one does not end.
    const Voice once = play(shortSound);
    render(0.5);
    EXPECT_FALSE(mixer->isPlaying(once));
    EXPECT_TRUE(mixer->isPlaying(second));
}

struct Kind {
    const char* name;
    bool stream;
};
void PrintTo(const Kind& c, std::ostream* out) { *out << c.name; }

class MixerPosition : public MixerTest, public testing::WithParamInterface<Kind> {};

TEST_P(MixerPosition, IsSetAndAdvancesWithTheMixUntilTheEnd)
{
    Sound* sound = load(write("track.ogg", 2.0, 2, Tone(300.0)), Placement::Direct, GetParam().stream);
    const Voice voice = play(sound, true);
    ASSERT_EQ(mixer->setPosition(voice, FileRate / 2), Result::Ok);
    std::int64_t frame = 0;
    ASSERT_EQ(mixer->position(voice, frame), Result::Ok);
    EXPECT_EQ(frame, FileRate / 2);
    render(0.3);
    ASSERT_EQ(mixer->position(voice, frame), Result::Ok);
    EXPECT_EQ(frame, FileRate / 2) << "a paused voice moved";

    ASSERT_EQ(mixer->setPaused(voice, false), Result::Ok);
    render(1.0);
    ASSERT_EQ(mixer->position(voice, frame), Result::Ok);
    EXPECT_NEAR(double(frame), 1.5 * FileRate, 0.04 * FileRate);
    EXPECT_EQ(mixer->setPosition(voice, 3 * FileRate), Result::InvalidPosition);

    // Played to the end, it stops and frees its voice.
    render(1.0);
    EXPECT_FALSE(mixer->isPlaying(voice));
    EXPECT_LT(render(0.2).level(), -90.0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, MixerPosition, testing::Values(Kind{"Stream", true}, Kind{"Sound", false}),
                         [](const auto& test) { return std::string(test.param.name); });

// At the file's own rate a direct stream is mixed sample for sample, so a stream positioned at a
// frame plays exactly the file from that frame: compared against libsndfile's own decode.
TEST(MixerExactPosition, AStreamPositionedAtAFramePlaysTheFileFromThatVerySample)
{
    TempFolder folder("quenlo-mixer-exact");
    const fs::path path = folder.path / "music.wav";
    WriteSound(path, 3.0, 2, [](long i, int c) { return Noise(0.4)(i, c) + Tone(220.0 + 110.0 * c, 0.3)(i, c); });
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    std::vector<float> decoded(size_t(info.frames * 2));
    sf_readf_float(file, decoded.data(), info.frames);
    sf_close(file);

    Mixer mixer(Output::Loopback, FileRate);
    Sound* sound = nullptr;
    ASSERT_EQ(mixer.load(path, Placement::Direct, true, sound), Result::Ok);
    Voice voice;
    ASSERT_EQ(mixer.play(sound, true, false, voice), Result::Ok);
    for (const std::int64_t frame : {std::int64_t(54321), std::int64_t(12345), std::int64_t(FileRate * 2 + 77)}) {
        SCOPED_TRACE(frame);
        ASSERT_EQ(mixer.setPaused(voice, true), Result::Ok);
        ASSERT_EQ(mixer.setPosition(voice, frame), Result::Ok);
        ASSERT_EQ(mixer.setPaused(voice, false), Result::Ok);
        std::vector<float> mix(2 * 6000);
        ASSERT_EQ(mixer.renderMix(mix.data(), 6000), Result::Ok);
        size_t differing = 0;
        for (size_t i = 0; i < mix.size(); ++i)
            differing += std::fabs(mix[i] - decoded[size_t(frame) * 2 + i]) > 1e-6f ? 1 : 0;
        EXPECT_EQ(differing, 0u) << "not the file's samples from frame " << frame;
    }
}

TEST_F(MixerTest, ADamagedStreamIsReportedOnceAndFallsSilentWhileTheRestGoesOn)
{
    // An Ogg cut off half-way: it opens, plays its first half, and ends where the damage is.
    const fs::path whole =
        write("whole.ogg", 4.0, 1, [](long i, int c) { return Tone(440.0, 0.4)(i, c) + Noise(0.1)(i, c); });
    const fs::path cut = folder.path / "cut.ogg";
    {
        std::ifstream in(whole, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    }
    Sound* damaged = load(cut, Placement::Direct, true);
    Sound* healthy = load(write("hum.wav", 0.5, 1, Tone(200.0)), Placement::Direct);
    CreateLogRing();
    testing::internal::CaptureStderr();
    const Voice voice = play(damaged, false, true); // looping: a damaged file must not loop its first half
    play(healthy, false, true);
    const Mix mix = render(4.0);
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_FALSE(mixer->isPlaying(voice));
    const auto tone = [&](double from, double to) { return BandDb(mix.slice(from, to).channel(0), 400.0, 480.0); };
    EXPECT_GT(tone(0.2, 1.0), tone(3.0, 4.0) + 40.0) << "the damaged stream still sounds at its end";
    EXPECT_GT(mix.slice(3.0, 4.0).level(), -30.0) << "the other sound stopped too";
    const std::string line = "ERROR: The sound file " + cut.string() + " is damaged";
    size_t lines = 0;
    for (size_t at = err.find(line); at != std::string::npos; at = err.find(line, at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << err;
    DestroyLogRing();
}

// With no output nothing is heard, but every call works and keeps what it was given.
TEST(MixerNoOutput, KeepsEveryVoicesState)
{
    setenv("ALSOFT_DRIVERS", "no-such-backend", 1);
    TempFolder folder("quenlo-mixer-silent");
    WriteSound(folder.path / "loop.ogg", 1.0, 2, Tone(300.0));
    Mixer mixer(Output::Device);
    EXPECT_EQ(mixer.description(), "no output");
    EXPECT_EQ(mixer.rate(), 0);
    Sound* sound = nullptr;
    EXPECT_EQ(mixer.load(folder.path / "missing.wav", Placement::Spatial, false, sound), Result::FileNotFound);
    ASSERT_EQ(mixer.load(folder.path / "loop.ogg", Placement::Spatial, true, sound), Result::Ok);
    Voice voice;
    ASSERT_EQ(mixer.play(sound, true, true, voice), Result::Ok);
    EXPECT_EQ(mixer.setVolume(voice, 0.25f), Result::Ok);
    EXPECT_EQ(mixer.place(voice, {1, 2, 3}), Result::Ok);
    EXPECT_EQ(mixer.setRolloff(voice, Rolloff::LinearSquare, 100.0f, 500.0f), Result::Ok);
    EXPECT_EQ(mixer.setPosition(voice, 1234), Result::Ok);
    EXPECT_EQ(mixer.setPaused(voice, false), Result::Ok);
    mixer.update();
    std::vector<float> mix(32);
    EXPECT_EQ(mixer.renderMix(mix.data(), 16), Result::Unsupported);
    std::int64_t frame = 0;
    EXPECT_EQ(mixer.position(voice, frame), Result::Ok);
    EXPECT_EQ(frame, 1234);
    EXPECT_TRUE(mixer.isPlaying(voice));
}

// The real-time path: a device mixing on its own thread while the calling thread is slow. The
// streams must play on whatever the frame rate, and through a stall of the calling thread.
TEST(MixerDevice, AStreamDoesNotStarveAtTwoFramesASecondNorThroughAStall)
{
    TempFolder folder("quenlo-mixer-device");
    const fs::path output = folder.path / "mix.wav";
    folder.write("alsoft.conf", "[wave]\nfile=" + output.string() + "\n");
    setenv("ALSOFT_DRIVERS", "wave", 1);
    setenv("ALSOFT_CONF", (folder.path / "alsoft.conf").c_str(), 1);
    WriteSound(folder.path / "music.ogg", 30.0, 2, Tone(330.0, 0.4));
    {
        Mixer mixer(Output::Device);
        ASSERT_NE(mixer.description().find("OpenAL Soft"), std::string::npos) << mixer.description();
        Sound* sound = nullptr;
        ASSERT_EQ(mixer.load(folder.path / "music.ogg", Placement::Direct, true, sound), Result::Ok);
        Voice voice;
        ASSERT_EQ(mixer.play(sound, false, false, voice), Result::Ok);
        for (int frame = 0; frame < 40; ++frame) { // 20 s at two frames a second
            mixer.update();
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        std::this_thread::sleep_for(std::chrono::seconds(2)); // one long stall
        mixer.update();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    } // closing the device completes the file

    SF_INFO info{};
    SNDFILE* file = sf_open(output.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    std::vector<float> pcm(size_t(info.frames * info.channels));
    const sf_count_t frames = sf_readf_float(file, pcm.data(), info.frames);
    sf_close(file);
    ASSERT_EQ(info.channels, 2);
    size_t onset = 0;
    while (onset < size_t(frames) && pcm[2 * onset] == 0.0f)
        ++onset;
    ASSERT_LT(onset, size_t(frames)) << "the stream is never heard";
    // From its first sample to the close, no 20 ms without a sound.
    const size_t window = size_t(info.samplerate / 50), end = size_t(frames) - size_t(info.samplerate / 10);
    ASSERT_GT(end, onset + size_t(22 * info.samplerate));
    size_t run = 0, longest = 0;
    for (size_t i = onset; i < end; ++i) {
        run = pcm[2 * i] == 0.0f && pcm[2 * i + 1] == 0.0f ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    EXPECT_LT(longest, window) << "a gap of " << double(longest) / info.samplerate * 1000.0 << " ms";
}
