// The sound layer heard through OpenAL Soft's loopback device (and once through its wave-file
// device): loops, roll-off, ears, the low-pass, channel life and positions, and no output at all.
#include "sound/SoundLayer.h"

#include "gl/TempFolder.h"
#include "unit/sound/SoundFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

using namespace audio;
using namespace soundtest;
namespace fs = std::filesystem;

constexpr int VideoFrame = 1600; // 1/30 s at 48 kHz, as a recorder pulls it

// Output and mix format are chosen before init(), because an initialised system refuses
// setOutput() with Result::Initialized. The checks are EXPECT, since ASSERT cannot be used in a
// function that returns a value.
std::unique_ptr<System> LoopbackSystem(int channels = 32)
{
    std::unique_ptr<System> system;
    EXPECT_EQ(System::Create(system), Result::Ok);
    EXPECT_EQ(system->setOutput(OutputType::Loopback), Result::Ok);
    EXPECT_EQ(system->setSoftwareFormat(MixRate, SampleFormat::PcmFloat, 0, 0, Resampler::Linear), Result::Ok);
    EXPECT_EQ(system->init(channels, Init3DRightHanded), Result::Ok);
    return system;
}

// Gives each test a fresh loopback system and a folder of its own. The usual path is write(),
// load(), play() and then render(), which is what moves the sound's time forward: between two
// renders the mix stands still, so settings can be changed without a race.
class SoundLayer : public testing::Test {
protected:
    void SetUp() override { system = LoopbackSystem(); }

    fs::path write(const std::string& name, double seconds, int channels,
                   const std::function<float(long, int)>& sample) const
    {
        WriteSound(folder.path / name, seconds, channels, sample);
        return folder.path / name;
    }

    // A failed load is reported here and leaves the caller with a null pointer. The stream flag
    // picks the call, so one test body can cover both kinds of sound.
    Sound* load(const fs::path& path, unsigned mode, bool stream = false)
    {
        Sound* sound = nullptr;
        const Result result = stream ? system->createStream(path, mode, sound) : system->createSound(path, mode, sound);
        EXPECT_EQ(result, Result::Ok);
        return sound;
    }

    // Starting paused lets a test set position or loop count before the first sample is mixed.
    Channel play(Sound* sound, bool paused = false)
    {
        Channel channel;
        EXPECT_EQ(system->playSound(ChannelFree, sound, paused, channel), Result::Ok);
        return channel;
    }

    // Pulls the mix the way a recorder does: an update, then one video frame.
    Mix render(double seconds)
    {
        Mix mix;
        std::vector<float> block(2 * VideoFrame);
        // The length is rounded up to whole video frames: 0.1 s is 4800 samples, exactly three
        // blocks, while 0.05 s would yield two blocks or 3200 samples. The update comes first in
        // each round so that a stream can be refilled before its data is pulled.
        for (long done = 0; done < std::lround(seconds * MixRate); done += VideoFrame) {
            EXPECT_EQ(system->update(), Result::Ok);
            EXPECT_EQ(system->renderMix(block.data(), VideoFrame), Result::Ok);
            mix.append(block);
        }
        return mix;
    }

    // Up is fixed at +y, so `forward` must not be parallel to it. A failed ASSERT here leaves this
    // helper but not the test that called it.
    void listen(const glm::vec3& position, const glm::vec3& forward = {0, 0, -1})
    {
        ASSERT_EQ(system->set3DListenerAttributes(0, position, {}, forward, {0, 1, 0}), Result::Ok);
    }

    TempFolder folder{"quenlo-sound-layer"};
    // Declared after the folder and therefore destroyed before it, so the system is gone when the
    // files it plays are removed.
    std::unique_ptr<System> system;
};

TEST(SoundLayerResult, CodesCarryTheNamesOfTheirNumbers)
{
    // The last three rows mark the edges of the table: 95 still has a name, while 96 and -1 must
    // give the fallback text instead of reading outside it.
    const std::pair<int, const char*> cases[] = {
        {int(Result::Ok), "FMOD_OK"},
        {int(Result::ChannelAlloc), "FMOD_ERR_CHANNEL_ALLOC"},
        {int(Result::FileBad), "FMOD_ERR_FILE_BAD"},
        {int(Result::FileNotFound), "FMOD_ERR_FILE_NOTFOUND"},
        {int(Result::Format), "FMOD_ERR_FORMAT"},
        {int(Result::Initialized), "FMOD_ERR_INITIALIZED"},
        {int(Result::InvalidHandle), "FMOD_ERR_INVALID_HANDLE"},
        {int(Result::InvalidParam), "FMOD_ERR_INVALID_PARAM"},
        {int(Result::InvalidPosition), "FMOD_ERR_INVALID_POSITION"},
        {int(Result::OutputCreateBuffer), "FMOD_ERR_OUTPUT_CREATEBUFFER"},
        {int(Result::OutputFormat), "FMOD_ERR_OUTPUT_FORMAT"},
        {int(Result::OutputInit), "FMOD_ERR_OUTPUT_INIT"},
        {int(Result::Uninitialized), "FMOD_ERR_UNINITIALIZED"},
        {int(Result::Unsupported), "FMOD_ERR_UNSUPPORTED"},
        {95, "FMOD_ERR_MUSIC_NOCALLBACK"},
        {96, "UNKNOWN ERROR VALUE!"},
        {-1, "UNKNOWN ERROR VALUE!"},
    };
    for (const auto& [code, name] : cases)
        EXPECT_STREQ(ResultName(code), name) << code;
}

TEST_F(SoundLayer, MissingAndUndecodableFilesFailWithTheirCodes)
{
    folder.write("text.wav", "not a sound at all");
    const std::pair<fs::path, Result> cases[] = {
        {folder.path / "missing.ogg", Result::FileNotFound},
        {folder.path / "text.wav", Result::Format},
    };
    // Both ways of loading must tell an absent file from one that is there but cannot be decoded,
    // and must leave the pointer null.
    for (const auto& [path, expected] : cases)
        for (bool stream : {false, true}) {
            Sound* sound = nullptr;
            EXPECT_EQ(stream ? system->createStream(path, Mode2D, sound) : system->createSound(path, Mode2D, sound),
                      expected)
                << path << (stream ? " as a stream" : " as a sound");
            EXPECT_EQ(sound, nullptr);
        }
}

// A lossless loop of whole sine periods: any gap, repeat or click at a loop point or a chunk seam
// breaks the steady level or the smoothness of the wave.
struct LoopCase {
    const char* name;
    bool stream;
    double seconds; // the stream chunk is about 0.093 s
};
// GoogleTest finds this by its name and signature and prints the case's name where it would
// otherwise dump the bytes of the struct.
void PrintTo(const LoopCase& c, std::ostream* out) { *out << c.name; }


class SoundLayerLoop : public SoundLayer, public testing::WithParamInterface<LoopCase> {};

TEST_P(SoundLayerLoop, PlaysWithoutGapOrClick)
{
    // At 44.1 kHz these are 2205 and 13230 frames, or 20 and 120 periods, so the last sample leads
    // smoothly into the first and a correct loop has no step of its own.
    constexpr double hz = 400.0; // 0.05 s and 0.3 s hold whole periods
    Sound* sound = load(write("loop.wav", GetParam().seconds, 1, Tone(hz)), LoopNormal | Mode2D, GetParam().stream);
    play(sound);
    // Drops the first 0.1 s, where the sound starts. The rest crosses a loop point every 0.3 s or
    // every 0.05 s, according to the case.
    const Mix mix = render(3.0).slice(0.1, 3.0);
    const std::vector<float> x = mix.channel(0);

    const double full = mix.level(0);
    EXPECT_GT(full, -16.0) << "the loop is not heard";
    // Over whole periods the RMS does not depend on the phase, so a steady tone gives the same
    // level in each window. The tolerance of 0.5 dB is passed when roughly 39 of the 360 samples
    // fall silent.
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
    // The second difference of a sine with amplitude A is at most about A * w * w. Here w is
    // 0.0524, so a peak of 0.5 allows about 0.0057, which leaves room for linear resampling and
    // 16-bit rounding, while a sudden jump goes well past it.
    const double w = 2.0 * std::numbers::pi * hz / MixRate;
    for (size_t i = 1; i + 1 < x.size(); ++i)
        ASSERT_LT(std::fabs(x[i + 1] - 2.0 * x[i] + x[i - 1]), 4.0 * w * w * peak + 2e-4)
            << "click at " << double(i) / MixRate << " s";
}

// The case of 0.05 s is shorter than one stream chunk, so filling a chunk has to pass the end of
// the file and go on from its start. The names become part of the test names and may hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Loops, SoundLayerLoop,
                         testing::Values(LoopCase{"StreamLongerThanAChunk", true, 0.3},
                                         LoopCase{"StreamShorterThanAChunk", true, 0.05},
                                         LoopCase{"Sound", false, 0.3}),
                         [](const auto& test) { return std::string(test.param.name); });

struct RolloffCase {
    const char* name;
    unsigned mode;
    float distance;
    // Expected values below -90 switch the test from a difference to an absolute check.
    double expectedDb; // against full volume; below -90 means silent
};
void PrintTo(const RolloffCase& c, std::ostream* out) { *out << c.name; }


class SoundLayerRolloff : public SoundLayer, public testing::WithParamInterface<RolloffCase> {};

TEST_P(SoundLayerRolloff, FollowsTheDistanceBetweenMinimumAndMaximum)
{
    const RolloffCase& c = GetParam();
    Sound* sound = load(write("tone.wav", 0.5, 1, Tone(1000.0)), LoopNormal | Mode3D);
    Channel channel = play(sound);
    // The roll-off is set on the channel after loading; the sound itself was loaded with the loop
    // and 3D flags alone.
    ASSERT_EQ(channel.setMode(c.mode), Result::Ok);
    ASSERT_EQ(channel.set3DMinMaxDistance(100.0f, 500.0f), Result::Ok);
    // The listener stands away from the origin, so a distance measured from the origin instead of
    // from the listener would give wrong levels.
    listen({10.0f, 20.0f, 30.0f});
    // Full volume well inside the minimum distance, straight ahead; then at the case's distance.
    ASSERT_EQ(channel.set3DAttributes({10.0f, 20.0f, 30.0f - 50.0f}, {}), Result::Ok);
    // This render is thrown away so that the level is measured after the new position has taken
    // effect; the same is done after the second move.
    render(0.2);
    const double full = render(0.3).level();
    ASSERT_EQ(channel.set3DAttributes({10.0f, 20.0f, 30.0f - c.distance}, {}), Result::Ok);
    render(0.2);
    const double at = render(0.3).level();
    // Silence is checked by its absolute level, because a difference against the -240 dB floor of
    // Db() would say nothing about the roll-off.
    if (c.expectedDb < -90.0)
        EXPECT_LT(at, -90.0) << "heard beyond the maximum distance";
    else
        EXPECT_NEAR(at - full, c.expectedDb, 0.3);
}

// With distances 100 and 500 the linear gain at 300 is (500 - 300) / 400 = 0.5, or -6.02 dB; its
// square is 0.25, or -12.04 dB. The logarithmic gain at 200 is 100 / 200, again -6.02 dB.
INSTANTIATE_TEST_SUITE_P(
    Modes, SoundLayerRolloff,
    testing::Values(RolloffCase{"LinearAtMinimum", LinearRolloff3D, 100.0f, 0.0},
                    RolloffCase{"LinearHalfway", LinearRolloff3D, 300.0f, -6.02},
                    RolloffCase{"LinearAtMaximum", LinearRolloff3D, 500.0f, -100.0},
                    RolloffCase{"LinearBeyondMaximum", LinearRolloff3D, 800.0f, -100.0},
                    RolloffCase{"LinearSquareHalfway", LinearSquareRolloff3D, 300.0f, -12.04},
                    RolloffCase{"LinearSquareBeyondMaximum", LinearSquareRolloff3D, 501.0f, -100.0},
                    RolloffCase{"LogarithmicTwiceTheMinimum", LogRolloff3D, 200.0f, -6.02}),
    [](const auto& test) { return std::string(test.param.name); });

// The file is stereo with sound only on its left: a 3D sound must be mixed down to mono and placed,
// not play its left channel on the left.
TEST_F(SoundLayer, ThreeDSoundIsLouderInTheEarItIsOn)
{
    Sound* sound = load(write("left.wav", 0.5, 2, [](long i, int c) { return c == 0 ? Tone(700.0)(i, c) : 0.0f; }),
                        LoopNormal | Mode3D);
    int channels = 0, rate = 0;
    // The reported format is that of the mono mixdown, at the file's own rate and not at the rate
    // of the mix.
    ASSERT_EQ(sound->getFormat(channels, rate), Result::Ok);
    EXPECT_EQ(channels, 1);
    EXPECT_EQ(rate, FileRate);
    Channel channel = play(sound);
    // The source stays 200 away, far inside the minimum distance, so roll-off plays no part and
    // the ears differ by direction alone.
    channel.set3DMinMaxDistance(1000.0f, 2000.0f);

    struct Case {
        glm::vec3 forward;
        float x;
        int louder; // 0 left, 1 right
    };
    // Facing -z, +x is on the right; facing +z it is on the left. Testing both directions catches
    // code that ignores where the listener looks, which would pass two of the four cases.
    const Case cases[] = {
        {{0, 0, -1}, 200.0f, 1}, {{0, 0, -1}, -200.0f, 0}, {{0, 0, 1}, 200.0f, 0}, {{0, 0, 1}, -200.0f, 1}};
    for (const Case& c : cases) {
        listen({0, 0, 0}, c.forward);
        channel.set3DAttributes({c.x, 0.0f, 0.0f}, {});
        // Discards the change from the previous position before the ears are compared; 20 dB means
        // ten times the amplitude.
        render(0.1);
        const Mix mix = render(0.2);
        EXPECT_GT(mix.level(c.louder) - mix.level(1 - c.louder), 20.0)
            << "source at x " << c.x << ", facing z " << c.forward.z << " should be in the "
            << (c.louder ? "right" : "left") << " ear";
    }
}

TEST_F(SoundLayer, LowpassCutsTheHighBandAndBypassRestoresIt)
{
    Dsp* lowpass = nullptr;
    ASSERT_EQ(system->createDSPByType(DspType::LowpassSimple, lowpass), Result::Ok);
    ASSERT_EQ(system->addDSP(lowpass), Result::Ok);
    // Parameter 0 is the cutoff in Hz. The filter is in place but bypassed before the sound
    // starts, so the first measurement shows the unfiltered noise.
    ASSERT_EQ(lowpass->setParameter(0, 1000.0f), Result::Ok);
    ASSERT_EQ(lowpass->setBypass(true), Result::Ok);
    play(load(write("noise.wav", 1.0, 2, Noise()), LoopNormal | Mode2D));

    struct Bands {
        double low, high;
    };
    // Skips 0.1 s after each switch, then averages one second of the mean of both ears. The bands
    // keep well away from the cutoff at 1000 Hz on either side, so the slope around it does not
    // disturb them.
    auto measure = [&] {
        render(0.1);
        const std::vector<float> x = render(1.0).channel(-1);
        return Bands{BandDb(x, 50.0, 500.0), BandDb(x, 4000.0, 20000.0)};
    };
    const Bands open = measure();
    ASSERT_EQ(lowpass->setBypass(false), Result::Ok);
    const Bands muffled = measure();
    ASSERT_EQ(lowpass->setBypass(true), Result::Ok);
    // Measured with the bypass on again, to show that the filter leaves no trace once it has been
    // used.
    const Bands again = measure();

    EXPECT_LT(muffled.high, open.high - 12.0) << "the filter leaves the highs";
    EXPECT_NEAR(muffled.low, open.low, 1.5) << "the filter changes the lows";
    EXPECT_NEAR(again.high, open.high, 0.5) << "bypass does not restore the highs";
    // An unknown parameter index and a cutoff below the permitted range are both refused with the
    // same code.
    EXPECT_EQ(lowpass->setParameter(1, 500.0f), Result::InvalidParam);
    EXPECT_EQ(lowpass->setParameter(0, 5.0f), Result::InvalidParam);
}

// Builds its own system with two channels, so that the third request runs out of them.
TEST(SoundLayerChannels, AreAllocatedFreedAndTakenOver)
{
    TempFolder folder("quenlo-sound-channels");
    WriteSound(folder.path / "short.wav", 0.2, 1, Tone(500.0));
    WriteSound(folder.path / "long.wav", 2.0, 1, Tone(500.0));
    std::unique_ptr<System> system = LoopbackSystem(2);
    Sound *shortSound = nullptr, *longSound = nullptr;
    ASSERT_EQ(system->createSound(folder.path / "short.wav", Mode2D, shortSound), Result::Ok);
    ASSERT_EQ(system->createSound(folder.path / "long.wav", Mode2D, longSound), Result::Ok);

    Channel a, b, c;
    // The paused channel occupies its place as the playing one does, so both channels are taken
    // and the next request fails.
    ASSERT_EQ(system->playSound(ChannelFree, longSound, true, a), Result::Ok);
    ASSERT_EQ(system->playSound(ChannelFree, shortSound, false, b), Result::Ok);
    EXPECT_EQ(system->playSound(ChannelFree, longSound, true, c), Result::ChannelAlloc);

    // Reuse keeps a valid channel; a stopped one is a dead handle, and reusing it takes a free one.
    Channel before = a;
    // `before` is a copy of the old handle. It still answers after the reuse, which shows that
    // taking over a valid channel does not invalidate handles to it.
    ASSERT_EQ(system->playSound(ChannelReuse, longSound, true, a), Result::Ok);
    bool playing = false;
    EXPECT_EQ(before.isPlaying(playing), Result::Ok);
    ASSERT_EQ(a.stop(), Result::Ok);
    EXPECT_EQ(a.isPlaying(playing), Result::InvalidHandle);
    EXPECT_EQ(a.setPaused(false), Result::InvalidHandle);
    // The other channel still belongs to the short sound, so this succeeds by taking the one that
    // stop() has just freed.
    ASSERT_EQ(system->playSound(ChannelReuse, longSound, true, a), Result::Ok);
    EXPECT_EQ(a.isPlaying(playing), Result::Ok);
    // A paused channel counts as playing: isPlaying() tells whether the handle still has its
    // channel, not whether it can be heard.
    EXPECT_TRUE(playing);

    // The short sound ends on its own and frees its channel.
    std::vector<float> mix(2 * 4800);
    // Pulls one second, five times the length of the short sound. The update after each block
    // gives the system a chance to notice the end.
    for (int i = 0; i < 10; ++i) {
        system->renderMix(mix.data(), 4800);
        system->update();
    }
    EXPECT_EQ(b.isPlaying(playing), Result::InvalidHandle);
    // Can succeed only because the short sound's channel came back; the other one is still held by
    // the paused sound.
    EXPECT_EQ(system->playSound(ChannelFree, shortSound, true, c), Result::Ok);
    // A paused channel does not end.
    EXPECT_EQ(a.isPlaying(playing), Result::Ok);
}

// Shared by the position and loop-count tests, which run once with a stream and once with a fully
// loaded sound.
struct SoundKind {
    const char* name;
    bool stream;
};
void PrintTo(const SoundKind& c, std::ostream* out) { *out << c.name; }


class SoundLayerPosition : public SoundLayer, public testing::WithParamInterface<SoundKind> {};

TEST_P(SoundLayerPosition, IsSetAndAdvancesWithTheMix)
{
    Sound* sound = load(write("track.ogg", 2.0, 2, Tone(300.0)), Mode2D, GetParam().stream);
    unsigned length = 0;
    ASSERT_EQ(sound->getLength(length, TimeUnit::Pcm), Result::Ok);
    // Two seconds are 88200 frames at the file's rate; Vorbis may miss that by a frame or two.
    EXPECT_NEAR(double(length), 2.0 * FileRate, 2.0);

    Channel channel = play(sound, true);
    ASSERT_EQ(channel.setPosition(500, TimeUnit::Ms), Result::Ok);
    unsigned position = 0;
    ASSERT_EQ(channel.getPosition(position, TimeUnit::Pcm), Result::Ok);
    // Positions count frames of the file: 500 ms is 22050 at 44.1 kHz, not the 24000 that the rate
    // of the mix would give.
    EXPECT_EQ(position, unsigned(FileRate / 2));
    render(0.3);
    ASSERT_EQ(channel.getPosition(position, TimeUnit::Ms), Result::Ok);
    EXPECT_EQ(position, 500u) << "a paused channel moved";

    ASSERT_EQ(channel.setPaused(false), Result::Ok);
    render(1.0);
    ASSERT_EQ(channel.getPosition(position, TimeUnit::Ms), Result::Ok);
    // Half a second plus the one rendered. The tolerance of 40 ms is a little more than one video
    // frame of 33.3 ms.
    EXPECT_NEAR(double(position), 1500.0, 40.0);
    // The length itself is already out of range; the last valid position is length - 1.
    EXPECT_EQ(channel.setPosition(length, TimeUnit::Pcm), Result::InvalidPosition);

    // Played to the end, it stops and frees the channel.
    render(1.0);
    bool playing = false;
    EXPECT_EQ(channel.isPlaying(playing), Result::InvalidHandle);
    EXPECT_LT(render(0.2).level(), -90.0);
}

const SoundKind kKinds[] = {{"Stream", true}, {"Sound", false}};

INSTANTIATE_TEST_SUITE_P(Kinds, SoundLayerPosition, testing::ValuesIn(kKinds),
                         [](const auto& test) { return std::string(test.param.name); });

class SoundLayerLoopCount : public SoundLayer, public testing::WithParamInterface<SoundKind> {};

TEST_P(SoundLayerLoopCount, RepeatsThenEnds)
{
    Sound* sound = load(write("beep.wav", 0.1, 1, Tone(1000.0)), LoopNormal | Mode2D, GetParam().stream);
    Channel channel = play(sound, true);
    // The count is the number of repeats after the first play, so 2 gives three plays: 0 to 0.1 s,
    // 0.1 to 0.2 s and 0.2 to 0.3 s.
    ASSERT_EQ(channel.setLoopCount(2), Result::Ok);
    ASSERT_EQ(channel.setPaused(false), Result::Ok);
    const Mix mix = render(0.6);
    // Both slices stop 10 ms short of the end at 0.3 s, so a small shift in timing does not decide
    // the result.
    EXPECT_GT(mix.slice(0.25, 0.29).level(), -20.0) << "the third play is missing";
    EXPECT_LT(mix.slice(0.31, 0.6).level(), -90.0) << "played more than three times";
    bool playing = false;
    EXPECT_EQ(channel.isPlaying(playing), Result::InvalidHandle);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SoundLayerLoopCount, testing::ValuesIn(kKinds),
                         [](const auto& test) { return std::string(test.param.name); });

// With no output nothing is heard, but every call succeeds and keeps what it was given.
struct NoOutputCase {
    const char* name;
    OutputType output;
    // Null leaves the environment as it is.
    const char* drivers; // ALSOFT_DRIVERS for the automatic output
};
void PrintTo(const NoOutputCase& c, std::ostream* out) { *out << c.name; }


class SoundLayerNoOutput : public testing::TestWithParam<NoOutputCase> {};

TEST_P(SoundLayerNoOutput, KeepsEveryChannelsState)
{
    const NoOutputCase& c = GetParam();
    // Set before the system is created, because OpenAL Soft takes its list of backends from this
    // variable when it starts up.
    if (c.drivers)
        setenv("ALSOFT_DRIVERS", c.drivers, 1);
    TempFolder folder("quenlo-sound-silent");
    WriteSound(folder.path / "loop.ogg", 1.0, 2, Tone(300.0));
    std::unique_ptr<System> system;
    ASSERT_EQ(System::Create(system), Result::Ok);
    if (c.drivers) {
        // Starts at -1 so that the expected 0 must have been written by the call.
        int drivers = -1;
        ASSERT_EQ(system->getNumDrivers(drivers), Result::Ok);
        EXPECT_EQ(drivers, 0);
    }
    ASSERT_EQ(system->setOutput(c.output), Result::Ok);
    ASSERT_EQ(system->init(8, Init3DRightHanded), Result::Ok);
    EXPECT_EQ(system->outputDescription(), "no output");
    // Once init() has run the output is fixed, even when that output is none.
    EXPECT_EQ(system->setOutput(OutputType::Loopback), Result::Initialized);

    Sound* sound = nullptr;
    // Files are still opened and checked without an output, so a wrong path is found on a silent
    // machine too.
    EXPECT_EQ(system->createSound(folder.path / "missing.wav", Mode3D, sound), Result::FileNotFound);
    ASSERT_EQ(system->createStream(folder.path / "loop.ogg", LoopNormal | Mode3D, sound), Result::Ok);
    Channel channel;
    ASSERT_EQ(system->playSound(ChannelFree, sound, true, channel), Result::Ok);
    ASSERT_EQ(channel.setVolume(0.25f), Result::Ok);
    ASSERT_EQ(channel.set3DAttributes({1, 2, 3}, {4, 5, 6}), Result::Ok);
    // Replaces the roll-off but keeps the other flags: the mode read back below still holds
    // LoopNormal and Mode3D.
    ASSERT_EQ(channel.setMode(LinearSquareRolloff3D), Result::Ok);
    ASSERT_EQ(channel.set3DMinMaxDistance(100.0f, 500.0f), Result::Ok);
    ASSERT_EQ(channel.setLoopCount(3), Result::Ok);
    ASSERT_EQ(channel.setPosition(1234, TimeUnit::Pcm), Result::Ok);
    ASSERT_EQ(channel.setPaused(false), Result::Ok);
    ASSERT_EQ(system->update(), Result::Ok);
    std::vector<float> mix(32);
    // There is no mix to pull, so the request for 16 stereo frames, 32 floats, is refused.
    EXPECT_EQ(system->renderMix(mix.data(), 16), Result::Unsupported);

    // The start values differ from the expected ones, so a getter that writes nothing is caught
    // although its result code is not looked at.
    bool paused = true;
    float volume = 0.0f, lo = 0.0f, hi = 0.0f;
    glm::vec3 position, velocity;
    unsigned mode = 0, pcm = 0;
    int loops = 0;
    channel.getPaused(paused);
    channel.getVolume(volume);
    channel.get3DAttributes(position, velocity);
    channel.getMode(mode);
    channel.get3DMinMaxDistance(lo, hi);
    channel.getLoopCount(loops);
    channel.getPosition(pcm, TimeUnit::Pcm);
    EXPECT_FALSE(paused);
    EXPECT_EQ(volume, 0.25f);
    EXPECT_EQ(position, glm::vec3(1, 2, 3));
    EXPECT_EQ(velocity, glm::vec3(4, 5, 6));
    EXPECT_EQ(mode, LoopNormal | Mode3D | LinearSquareRolloff3D);
    EXPECT_EQ(lo, 100.0f);
    EXPECT_EQ(hi, 500.0f);
    EXPECT_EQ(loops, 3);
    // The channel is running, but nothing consumes its samples, so the position remains where it
    // was set.
    EXPECT_EQ(pcm, 1234u);
}

// The second case asks for automatic choice with a driver list that names no backend; it must end
// in the same silent state as the explicit NoSound.
INSTANTIATE_TEST_SUITE_P(Outputs, SoundLayerNoOutput,
                         testing::Values(NoOutputCase{"NoSound", OutputType::NoSound, nullptr},
                                         NoOutputCase{"NoUsableDevice", OutputType::AutoDetect, "no-such-backend"}),
                         [](const auto& test) { return std::string(test.param.name); });

// The real-time path: a device mixing on its own thread while update() refills the stream.
TEST(SoundLayerDevice, WaveFileWriterHearsAStreamedLoopWithoutGaps)
{
    TempFolder folder("quenlo-sound-device");
    const fs::path output = folder.path / "mix.wav";
    // The configuration sends the wave backend's output to a file in the test's folder. File and
    // variables must be ready before the system is created.
    folder.write("alsoft.conf", "[wave]\nfile=" + output.string() + "\n");
    setenv("ALSOFT_DRIVERS", "wave", 1);
    setenv("ALSOFT_CONF", (folder.path / "alsoft.conf").c_str(), 1);
    WriteSound(folder.path / "loop.ogg", 0.3, 1, Tone(400.0));
    {
        // The inner scope destroys the system before the file is read back.
        std::unique_ptr<System> system;
        ASSERT_EQ(System::Create(system), Result::Ok);
        int drivers = 0;
        ASSERT_EQ(system->getNumDrivers(drivers), Result::Ok);
        ASSERT_GE(drivers, 1);
        // No output was chosen, so the default has to find the wave device by itself.
        ASSERT_EQ(system->init(8, Init3DRightHanded), Result::Ok);
        EXPECT_NE(system->outputDescription().find("OpenAL Soft"), std::string::npos) << system->outputDescription();
        Sound* sound = nullptr;
        ASSERT_EQ(system->createStream(folder.path / "loop.ogg", LoopNormal | Mode2D, sound), Result::Ok);
        // Paused while a few updates fill its queue, as the show's tracks wait for their event.
        Channel channel;
        ASSERT_EQ(system->playSound(ChannelFree, sound, true, channel), Result::Ok);
        for (int frame = 0; frame < 8; ++frame)
            system->update();
        ASSERT_EQ(channel.setPaused(false), Result::Ok);
        // Here time really passes: the device thread mixes while this one sleeps, so the stream
        // runs dry if its queue holds less than the time between two updates.
        for (int frame = 0; frame < 60; ++frame) { // 1.2 s at 50 frames a second
            system->update();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    } // closing the device completes the file

    // libsndfile wants the format field zero when it opens a file for reading, and fills in the
    // rest.
    SF_INFO info{};
    SNDFILE* file = sf_open(output.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    std::vector<float> pcm(size_t(info.frames * info.channels));
    // The loop below goes by the number of frames read, not by the number the header announces.
    const sf_count_t frames = sf_readf_float(file, pcm.data(), info.frames);
    sf_close(file);
    ASSERT_EQ(info.channels, 2);
    std::vector<float> left;
    for (sf_count_t i = 0; i < frames; ++i)
        left.push_back(pcm[size_t(i * 2)]);
    // The device was already writing silence during the pause, so the start of the tone has to be
    // searched for.
    const auto onset = std::find_if(left.begin(), left.end(), [](float v) { return std::fabs(v) > 0.05f; });
    ASSERT_NE(onset, left.end()) << "the loop is not heard";
    // From shortly after the start to shortly before the close, every 10 ms holds the tone.
    const size_t first = size_t(onset - left.begin()) + size_t(info.samplerate / 20);
    // Ten milliseconds hold four whole periods of 400 Hz, so the level does not depend on where a
    // window begins.
    const size_t window = size_t(info.samplerate / 100);
    // Makes sure the windows stay inside the recording. Their 0.8 s cross the loop points at 0.3 s
    // and 0.6 s.
    ASSERT_GT(left.size(), first + size_t(info.samplerate * 0.8));
    for (size_t s = first; s + window <= first + size_t(info.samplerate * 0.8); s += window) {
        double sum = 0.0;
        for (size_t i = s; i < s + window; ++i)
            sum += double(left[i]) * left[i];
        ASSERT_GT(Db(std::sqrt(sum / double(window))), -16.0)
            << "gap at " << double(s - first) / info.samplerate << " s";
    }
}

} // namespace
