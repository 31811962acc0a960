// The engine's sound as any program uses it: error texts, start-up, sounds loaded by name, the
// controls of a channel, placement, one-shots, the underwater filter and files that cannot be
// loaded, all measured in the loopback mix.
#include "core/Exception.h"
#include "core/ResourceFolder.h"
#include "sound/QuenloSound.h"

#include "gl/GLFixture.h"
#include "gl/TempFolder.h"
#include "gl/sound/MixCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace soundtest;
namespace fs = std::filesystem;

// The band is 80 Hz wide, so asking for 500 Hz takes in 460 to 540 and asking for 1000 Hz takes in
// 960 to 1040. The two test tones never count towards each other.
double Band(const Mix& mix, double hz) { return BandDb(mix.channel(-1), hz - 40.0, hz + 40.0); }

TEST(SoundErrorText, NamesTheCodeAndWhatWasBeingDone)
{
    // The codes sit at the edges of the table of names: 0 counts as a name like the others, 95 is
    // the last one with a name, and 96, 200 and -1 fall outside and must get the fallback text.
    const std::tuple<int, const char*, const char*> cases[] = {
        {23, "loading waves", "FMOD ERROR 23 (FMOD_ERR_FILE_NOTFOUND) while: loading waves"},
        {0, "<unspecified>", "FMOD ERROR 0 (FMOD_OK) while: <unspecified>"},
        {95, "x", "FMOD ERROR 95 (FMOD_ERR_MUSIC_NOCALLBACK) while: x"},
        {96, "x", "FMOD ERROR 96 (UNKNOWN ERROR VALUE!) while: x"},
        {200, "playing music file", "FMOD ERROR 200 (UNKNOWN ERROR VALUE!) while: playing music file"},
        {-1, "x", "FMOD ERROR -1 (UNKNOWN ERROR VALUE!) while: x"},
    };
    for (const auto& [code, context, text] : cases)
        EXPECT_EQ(FmodErrorText(code, context), text);
    // Code 0 passes silently. Any other code tested here is thrown with the same wording that
    // FmodErrorText gives.
    EXPECT_NO_THROW(Sound::check(0, "x"));
    EXPECT_EQ(ErrorOf([] { Sound::check(10, "playing the theme"); }),
              "FMOD ERROR 10 (FMOD_ERR_CHANNEL_ALLOC) while: playing the theme");
}

// A resource folder of short sounds: "steps" holds 1 kHz for its first half second, then 500 Hz;
// "tone" is 500 Hz, "noise" white noise.
class SoundTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The ring has to exist before a test calls Init, because tests read Init's messages from
        // it. Init itself is left to each test, as the output rate differs and one test runs
        // without it.
        CreateLogRing();
        WriteSound(sounds / "steps.ogg", 2.0, 2, [](long i, int c) {
            return i < FileRate / 2 ? Tone(1000.0)(i, c) : Tone(500.0)(i, c);
        });
        WriteSound(sounds / "tone.wav", 1.0, 1, Tone(500.0));
        WriteSound(sounds / "noise.wav", 0.3, 2, Noise(0.3));
        SetResourceFolder(folder.path);
    }
    void TearDown() override
    {
        // This also runs after a test that never called Init, so Shutdown must accept that. It
        // comes before the ring goes and before the folder member is destroyed, so the sound
        // system ends while both still exist.
        Sound::Shutdown();
        DestroyLogRing();
    }

    // Starts a sound that is expected to play and hands back its channel. A refusal is recorded as
    // a failure but the test goes on, since gtest's fatal assertions cannot be used in a function
    // that returns a value.
    Sound::Channel play(Sound::SoundId sound, Sound::Start start)
    {
        Sound::Channel channel;
        EXPECT_EQ(Sound::play(sound, start, channel), 0);
        return channel;
    }

    // Must stay declared before sounds, which is built from its path; members are initialized in
    // the order of declaration.
    TempFolder folder{"quenlo-sound"};
    const fs::path sounds = folder.path / "sounds";
};

TEST_F(SoundTest, InitLogsItsOutputAndRefusesASecondCall)
{
    EXPECT_EQ(Sound::description(), "no output");
    Sound::Init(Sound::Output::Loopback, 48000);
    const std::vector<std::string> logged = LoggedMessages();
    // Fatal on a wrong count, because both entries are indexed below.
    ASSERT_EQ(logged.size(), 2u);
    // Only the start of the library's version is fixed, so a newer 1.x release still passes.
    EXPECT_TRUE(Sound::description().starts_with("OpenAL Soft 1.") &&
                Sound::description().ends_with(" loopback at 48000 Hz"))
        << Sound::description();
    EXPECT_EQ(logged[0], "Sound initialized: " + Sound::description() + ".");
    EXPECT_TRUE(logged[1].starts_with("Sound output by OpenAL Soft, decoding by libsndfile")) << logged[1];
    EXPECT_EQ(ErrorOf([] { Sound::Init(Sound::Output::Loopback, 48000); }), "Double initialization of Sound System!");

    // After Shutdown a new Init is allowed, and the other rate shows that the description comes
    // from the second call.
    Sound::Shutdown();
    EXPECT_EQ(Sound::description(), "no output");
    Sound::Init(Sound::Output::Loopback, 44100);
    EXPECT_TRUE(Sound::description().ends_with(" loopback at 44100 Hz")) << Sound::description();
}

// Before Init nothing plays and nothing fails, but nothing can be loaded either.
TEST_F(SoundTest, CallsBeforeInitDoNothing)
{
    Sound::Channel channel;
    EXPECT_NE(Sound::play({0}, {}, channel), 0);
    Sound::setPosition(channel, 1.0);
    EXPECT_EQ(Sound::position(channel), 0.0);
    Sound::playOnce({0});
    Sound::setUnderwaterFilter(true);
    Sound::update();
    // Filled with ones so that zeros can only come from renderMix, which must write silence
    // itself: 16 frames of 2 channels make 32 samples.
    std::vector<float> mix(2 * 16, 1.0f);
    Sound::renderMix(mix.data(), 16);
    EXPECT_EQ(std::count(mix.begin(), mix.end(), 0.0f), 32);
    EXPECT_EQ(ErrorOf([] { Sound::load("tone.wav", Sound::Placement::Direct, Sound::Loading::Whole); }),
              "The sound system is not initialized");
}

class SoundLoading : public SoundTest, public testing::WithParamInterface<Sound::Loading> {};

// The same controls on a sound decoded whole and on a stream.
TEST_P(SoundLoading, ChannelPlaysPausesFadesMovesAndStops)
{
    Sound::Init(Sound::Output::Loopback, MixRate);
    EXPECT_EQ(Sound::path("steps.ogg"), sounds / "steps.ogg");
    const Sound::SoundId steps = Sound::load("steps.ogg", Sound::Placement::Direct, GetParam());
    ASSERT_TRUE(steps);
    EXPECT_EQ(LoggedMessages().size(), 2u) << "loading logs: the program says what it loads";

    // Started paused, the channel must stay at 0 while 0.2 s of mix goes by. The next 0.4 s then
    // lie wholly within the 1 kHz half second; had the clock run on, they would reach into the 500
    // Hz part.
    Sound::Channel channel = play(steps, {.paused = true});
    EXPECT_EQ(channel.sound.index, steps.index);
    EXPECT_LT(Render(0.2).level(), -90.0) << "a paused channel sounds";
    EXPECT_EQ(Sound::position(channel), 0.0);

    Sound::setPaused(channel, false);
    Mix mix = Render(0.4);
    const double opening = Band(mix, 1000.0);
    EXPECT_GT(opening, Band(mix, 500.0) + 30.0) << "it does not start from its beginning";

    // The new position can be read back at once, before any update. From 1.0 on the file holds
    // only 500 Hz, so the bands must swap places.
    Sound::setPosition(channel, 1.0);
    EXPECT_NEAR(Sound::position(channel), 1.0, 1e-3);
    mix = Render(0.4);
    const double held = Band(mix, 500.0);
    EXPECT_GT(held, Band(mix, 1000.0) + 30.0) << "the position did not skip the opening";
    // The tolerance is wider than one video frame, about 0.033 s, which is the step in which
    // Render advances the sound.
    EXPECT_NEAR(Sound::position(channel), 1.0 + 0.4, 0.05);

    // Half the amplitude is 20 * log10(0.5) = -6.02 dB. The short render before measuring drops
    // the change-over. Playback is still before 1.8 s here, so the 2 s file has not run out.
    Sound::setVolume(channel, 0.5f);
    Render(0.05);
    EXPECT_NEAR(Band(Render(0.3), 500.0), held - 6.02, 1.0);

    Sound::stop(channel);
    Render(0.05);
    EXPECT_LT(Render(0.2).level(), -90.0) << "a stopped channel sounds";
    EXPECT_EQ(Sound::position(channel), 0.0);
    Sound::setPaused(channel, false); // stale: nothing happens
    EXPECT_LT(Render(0.2).level(), -90.0);
}

INSTANTIATE_TEST_SUITE_P(Loadings, SoundLoading, testing::Values(Sound::Loading::Whole, Sound::Loading::Streamed),
                         [](const auto& test) {
                             return std::string(test.param == Sound::Loading::Whole ? "Whole" : "Streamed");
                         });

TEST_F(SoundTest, PositionIsTakenRoundTheLengthOfALoopOnly)
{
    Sound::Init(Sound::Output::Loopback, MixRate);
    const Sound::SoundId tone = Sound::load("tone.wav", Sound::Placement::Direct, Sound::Loading::Whole);
    // The tone lasts 1 s, so 2.25 in a loop becomes 0.25. A negative position becomes 0 in both
    // modes and is not wrapped to the end.
    const struct {
        bool loop;
        double seconds, position;
    } cases[] = {{true, 2.25, 0.25}, {true, 0.5, 0.5}, {true, -1.0, 0.0},
                 {false, 0.25, 0.25}, {false, -1.0, 0.0}};
    for (const auto& c : cases) {
        // Paused, so the position cannot move between setting and reading it and can be compared
        // exactly.
        const Sound::Channel channel = play(tone, {.loop = c.loop, .paused = true});
        Sound::setPosition(channel, c.seconds);
        EXPECT_DOUBLE_EQ(Sound::position(channel), c.position) << c.seconds << (c.loop ? " looping" : " once");
        Sound::stop(channel);
    }
}

// A spatial loop around the listener, who stands at the origin looking down -z; it falls off from 10
// to 110.
TEST_F(SoundTest, SpatialChannelIsPlacedAndRollsOff)
{
    Sound::Init(Sound::Output::Loopback, MixRate);
    const Sound::SoundId tone = Sound::load("tone.wav", Sound::Placement::Spatial, Sound::Loading::Whole);
    Sound::setListener({0, 0, 0}, {0, 0, -1}, {0, 1, 0});
    // Plays the tone at one place and returns what is heard. Nothing is mixed between play and
    // setRolloff, so the sound is never captured unplaced. The first 0.1 s is thrown away, and the
    // stop keeps each sound out of the next measurement.
    const auto heard = [&](const glm::vec3& at, Sound::Rolloff rolloff) {
        const Sound::Channel channel = play(tone, {.loop = true});
        Sound::place(channel, at);
        Sound::setRolloff(channel, rolloff, 10.0f, 110.0f);
        Render(0.1);
        const Mix mix = Render(0.3);
        Sound::stop(channel);
        return mix;
    };
    // At 10, the minimum distance, nothing is taken off yet, so this level is the reference for
    // the changes below.
    const double ahead = heard({0, 0, -10}, Sound::Rolloff::Linear).level();
    // At 60 the linear gain is (110 - 60) / (110 - 10) = 0.5, or -6.02 dB; squared it is 0.25, or
    // -12.04 dB. With the view along -z and y up, +x is on the right.
    const struct {
        const char* name;
        glm::vec3 at;
        Sound::Rolloff rolloff;
        int louderEar;                // -1: neither
        std::optional<double> change; // dB against the sound ahead at the minimum distance
    } cases[] = {
        {"left", {-10, 0, 0}, Sound::Rolloff::Linear, 0, {}},
        {"right", {10, 0, 0}, Sound::Rolloff::Linear, 1, {}},
        {"half way, linear", {0, 0, -60}, Sound::Rolloff::Linear, -1, -6.02},
        {"half way, squared", {0, 0, -60}, Sound::Rolloff::LinearSquare, -1, -12.04},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Mix mix = heard(c.at, c.rolloff);
        const double left = mix.level(0), right = mix.level(1);
        if (c.louderEar < 0) {
            EXPECT_NEAR(left, right, 0.5);
        } else {
            EXPECT_GT(c.louderEar == 0 ? left - right : right - left, 6.0);
        }
        if (c.change) {
            EXPECT_NEAR(mix.level() - ahead, *c.change, 0.5);
        }
    }
    EXPECT_LT(heard({0, 0, -200}, Sound::Rolloff::Linear).level(), -90.0) << "heard out of range";
}

TEST_F(SoundTest, OneShotPlaysOnceOnAChannelOfItsOwn)
{
    Sound::Init(Sound::Output::Loopback, MixRate);
    const Sound::SoundId tone = Sound::load("tone.wav", Sound::Placement::Direct, Sound::Loading::Whole);
    const Sound::SoundId noise = Sound::load("noise.wav", Sound::Placement::Direct, Sound::Loading::Whole);
    play(tone, {.loop = true});
    Sound::playOnce(noise);
    const Mix mix = Render(1.0);
    // The 500 Hz loop has next to nothing between 4 and 16 kHz, so this band shows the noise
    // alone. The noise lasts 0.3 s: the first 0.25 s falls inside it and the stretch from 0.5 s
    // after its end.
    const auto high = [&](double from, double to) { return BandDb(mix.slice(from, to).channel(-1), 4000.0, 16000.0); };
    EXPECT_GT(high(0.0, 0.25), high(0.5, 1.0) + 40.0) << "the one-shot is not heard, or goes on";
    EXPECT_NEAR(Band(mix.slice(0.0, 0.25), 500.0), Band(mix.slice(0.5, 1.0), 500.0), 3.0)
        << "the one-shot took the looping channel's place";
}

TEST_F(SoundTest, UnderwaterFilterMufflesEverythingUntilBypassed)
{
    WriteSound(sounds / "surf.wav", 1.0, 2, Noise(0.3));
    Sound::Init(Sound::Output::Loopback, MixRate);
    play(Sound::load("surf.wav", Sound::Placement::Direct, Sound::Loading::Whole), {.loop = true});
    // Noise reaches into the high band that the filter cuts. Each reading skips 0.1 s first, so a
    // switch made just before it has settled.
    const auto high = [] {
        Render(0.1);
        return BandDb(Render(0.4).channel(-1), 4000.0, 16000.0);
    };
    const double open = high();
    Sound::setUnderwaterFilter(true);
    EXPECT_LT(high(), open - 10.0) << "not muffled";
    Sound::setUnderwaterFilter(false);
    EXPECT_NEAR(high(), open, 1.0) << "still muffled";
}

struct BadFile {
    const char* name;
    const char* content; // nullptr: missing
    const char* context; // nullptr: the default
    const char* message;
};
// gtest finds this by argument-dependent lookup, so it must stay in the namespace of BadFile. It
// makes failures show the file name.
void PrintTo(const BadFile& c, std::ostream* out) { *out << c.name; }

class SoundBadFile : public SoundTest, public testing::WithParamInterface<BadFile> {};

TEST_P(SoundBadFile, IsRefusedWithTheContextAndAdviceNamingTheFile)
{
    const BadFile& bad = GetParam();
    if (bad.content)
        folder.write(fs::path("sounds") / bad.name, bad.content);
    Sound::Init(Sound::Output::Loopback, MixRate);
    try {
        // A case with a context loads a direct stream, one without loads a spatial sound whole, so
        // both ways of loading must refuse the file with the same kind of error.
        if (bad.context)
            Sound::load(bad.name, Sound::Placement::Direct, Sound::Loading::Streamed, bad.context);
        else
            Sound::load(bad.name, Sound::Placement::Spatial, Sound::Loading::Whole);
        ADD_FAILURE() << "loaded";
    } catch (const quenlo::Error& e) {
        EXPECT_STREQ(e.what(), bad.message);
        EXPECT_THAT(e.advice, testing::HasSubstr(fs::absolute(sounds / bad.name).string()));
    }
}

// A missing file gives code 23 and one that cannot be decoded gives 25, each once with the default
// context and once with its own.
INSTANTIATE_TEST_SUITE_P(
    Files, SoundBadFile,
    testing::Values(
        BadFile{"missing.wav", nullptr, nullptr, "FMOD ERROR 23 (FMOD_ERR_FILE_NOTFOUND) while: loading sound file"},
        BadFile{"missing.ogg", nullptr, "loading the theme",
                "FMOD ERROR 23 (FMOD_ERR_FILE_NOTFOUND) while: loading the theme"},
        BadFile{"damaged.wav", "RIFF, but nothing more", nullptr,
                "FMOD ERROR 25 (FMOD_ERR_FORMAT) while: loading sound file"},
        BadFile{"damaged.mp3", "no sound", "loading the theme",
                "FMOD ERROR 25 (FMOD_ERR_FORMAT) while: loading the theme"}),
    [](const auto& test) {
        // Test names may not contain a dot, so "missing.wav" becomes "missing_wav". Each name in
        // the list therefore needs a dot, and only the first is replaced.
        std::string name = test.param.name;
        name[name.find('.')] = '_';
        return name;
    });

} // namespace
