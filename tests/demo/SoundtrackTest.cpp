// The show's soundtrack: its start-up, the music's order, its files' errors, no device, and a
// scripted flight over the generated sounds, all measured in the mix.
#include "Soundtrack.h"
#include "core/Exception.h"
#include "core/ResourceFolder.h"

#include "gl/GLFixture.h"
#include "gl/TempFolder.h"
#include "gl/sound/MixCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace soundtest;
namespace fs = std::filesystem;

// Six short sounds of the show's names in a resource folder of their own. Track 1 opens with 1 kHz
// for half a second, then holds 500 Hz; track 2 is 300 Hz.
class SoundtrackTest : public testing::Test {
protected:
    void SetUp() override
    {
        CreateLogRing();
        const fs::path sounds = folder.path / "sounds";
        WriteSound(sounds / "music.mp3", 3.0, 2, [](long i, int c) {
            return i < FileRate / 2 ? Tone(1000.0)(i, c) : Tone(500.0)(i, c);
        });
        WriteSound(sounds / "music2.mp3", 3.0, 2, Tone(300.0));
        WriteSound(sounds / "waves.ogg", 0.5, 2, Noise(0.3));
        WriteSound(sounds / "bubbles.ogg", 0.5, 2, Tone(800.0));
        WriteSound(sounds / "quacking.wav", 0.5, 2, Tone(1200.0));
        WriteSound(sounds / "splash.wav", 0.3, 2, Noise(0.3));
        SetResourceFolder(folder.path);
    }
    void TearDown() override { DestroyLogRing(); }

    // The sound system and the show's sounds, as the show starts them.
    void start(Sound::Output output = Sound::Output::Loopback)
    {
        Sound::Init(output, 48000);
        soundtrack.load();
    }

    TempFolder folder{"quenlo-sound"};
    Soundtrack soundtrack{0.5f};
};

TEST_F(SoundtrackTest, LoadsEverySoundInOrderAndOnlyTheSurfRuns)
{
    start();
    const fs::path sounds = folder.path / "sounds";
    const std::vector<std::string> expected = {
        "Loading music: " + (sounds / "music.mp3").string(),
        "Loading music: " + (sounds / "music2.mp3").string(),
        "Loading sound: " + (sounds / "waves.ogg").string(),
        "Loading sound: " + (sounds / "bubbles.ogg").string(),
        "Loading sound: " + (sounds / "quacking.wav").string(),
        "Loading sound: " + (sounds / "splash.wav").string(),
    };
    std::vector<std::string> logged = LoggedMessages();
    ASSERT_EQ(logged.size(), expected.size() + 2);
    EXPECT_TRUE(logged[0].starts_with("Sound initialized: OpenAL Soft 1.") &&
                logged[0].ends_with(" loopback at 48000 Hz."))
        << logged[0];
    EXPECT_TRUE(logged[1].starts_with("Sound output by OpenAL Soft, decoding by libsndfile")) << logged[1];
    EXPECT_EQ(std::vector<std::string>(logged.begin() + 2, logged.end()), expected);

    EXPECT_EQ(soundtrack.currentMusicTrack(), 0);
    EXPECT_EQ(soundtrack.wavesVolume(), 0.0f);
    EXPECT_TRUE(soundtrack.quacksPaused());
    EXPECT_TRUE(soundtrack.bubblesPaused());
    EXPECT_FALSE(soundtrack.filterActive());

    // At the shore the surf plays, at volume 0 until the intro raises it; nothing else is heard.
    Sound::setListener({1929.0f, 400.0f, -1300.0f}, {0, 0, -1}, {0, 1, 0});
    EXPECT_LT(Render(0.3).level(), -90.0);
    soundtrack.setWavesVolume(0.5f);
    Render(0.1);
    const Mix surf = Render(0.5);
    EXPECT_GT(surf.level(), -30.0) << "the surf is not heard";
    for (double hz : {800.0, 1200.0}) // the bubbles' and the quacks' tones
        EXPECT_GT(BandDb(surf.channel(-1), 2000.0, 2080.0), BandDb(surf.channel(-1), hz - 40.0, hz + 40.0) - 6.0)
            << hz << " Hz plays";
}

TEST_F(SoundtrackTest, EachTrackStopsTheOtherAndStartsFromItsBeginning)
{
    start();
    auto band = [](const Mix& mix, double hz) { return BandDb(mix.channel(-1), hz - 40.0, hz + 40.0); };

    // Before the first track the music calls change nothing.
    soundtrack.setMusicPaused(true);
    soundtrack.setMusicVolume(0.1f);
    EXPECT_FALSE(soundtrack.musicPaused());
    EXPECT_LT(Render(0.2).level(), -90.0);

    soundtrack.playMusic();
    EXPECT_EQ(soundtrack.currentMusicTrack(), 1);
    EXPECT_FLOAT_EQ(soundtrack.musicVolume(), 0.5f);
    EXPECT_FLOAT_EQ(soundtrack.currentMusicVolume(), 0.5f);
    Mix mix = Render(1.2);
    const double opening = band(mix.slice(0.0, 0.4), 1000.0);
    const double held = band(mix.slice(0.7, 1.2), 500.0);
    EXPECT_GT(opening, band(mix.slice(0.0, 0.4), 500.0) + 30.0) << "track 1 does not open with its first notes";
    EXPECT_GT(held, band(mix.slice(0.7, 1.2), 1000.0) + 30.0);

    soundtrack.playMusic2();
    mix = Render(0.5);
    EXPECT_GT(band(mix, 300.0), held - 3.0) << "track 2 is not heard";
    EXPECT_LT(band(mix, 500.0), held - 40.0) << "track 1 goes on under track 2";

    soundtrack.playMusic();
    mix = Render(0.4);
    EXPECT_NEAR(band(mix, 1000.0), opening, 3.0) << "track 1 does not restart from its beginning";
    EXPECT_LT(band(mix, 300.0), held - 40.0) << "track 2 goes on under track 1";
    EXPECT_EQ(soundtrack.musicStartCount(), 3);

    soundtrack.setMusicPosition(1.0);
    EXPECT_EQ(soundtrack.musicPosition(), 1.0);
    mix = Render(0.4);
    EXPECT_NEAR(band(mix, 500.0), held, 3.0);
    EXPECT_LT(band(mix, 1000.0), held - 30.0) << "the position did not skip the opening";

    // The closing fade and the Pause key.
    soundtrack.setMusicVolume(0.25f);
    EXPECT_FLOAT_EQ(soundtrack.currentMusicVolume(), 0.25f);
    EXPECT_FLOAT_EQ(soundtrack.musicVolume(), 0.5f);
    Render(0.05);
    EXPECT_NEAR(band(Render(0.3), 500.0), held - 6.02, 1.0);
    soundtrack.setMusicPaused(true);
    EXPECT_TRUE(soundtrack.musicPaused());
    Render(0.05);
    EXPECT_LT(Render(0.3).level(), -90.0);
    soundtrack.setMusicPaused(false);
    EXPECT_GT(band(Render(0.3), 500.0), held - 10.0);
}

struct BadFile {
    const char* name;
    const char* content; // nullptr: missing
    const char* message;
};
void PrintTo(const BadFile& c, std::ostream* out) { *out << c.name; }

class SoundtrackBadFile : public SoundtrackTest, public testing::WithParamInterface<BadFile> {};

TEST_P(SoundtrackBadFile, StopsStartUpWithItsLoadersContextAndNamesTheFile)
{
    const fs::path path = folder.path / "sounds" / GetParam().name;
    fs::remove(path);
    if (GetParam().content)
        folder.write(fs::path("sounds") / GetParam().name, GetParam().content);
    try {
        start();
        ADD_FAILURE() << "start-up went on";
    } catch (const quenlo::Error& e) {
        EXPECT_STREQ(e.what(), GetParam().message);
        EXPECT_THAT(e.advice, testing::HasSubstr(fs::absolute(path).string()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, SoundtrackBadFile,
    testing::Values(
        BadFile{"music.mp3", nullptr, "FMOD ERROR 23 (FMOD_ERR_FILE_NOTFOUND) while: loading music file"},
        BadFile{"music2.mp3", "no music", "FMOD ERROR 25 (FMOD_ERR_FORMAT) while: loading music file"},
        BadFile{"waves.ogg", nullptr, "FMOD ERROR 23 (FMOD_ERR_FILE_NOTFOUND) while: loading waves"},
        BadFile{"bubbles.ogg", "no bubbles", "FMOD ERROR 25 (FMOD_ERR_FORMAT) while: loading sound file"},
        BadFile{"quacking.wav", nullptr, "FMOD ERROR 23 (FMOD_ERR_FILE_NOTFOUND) while: loading sound file"},
        BadFile{"splash.wav", nullptr, "FMOD ERROR 23 (FMOD_ERR_FILE_NOTFOUND) while: loading sound file"}),
    [](const auto& test) {
        std::string name = test.param.name;
        name.erase(name.find('.'));
        return name + (test.param.content ? "Undecodable" : "Missing");
    });

// On a machine without a usable device the show runs silent and every call keeps its state: with no
// driver at all, and with the default device, which a machine without a sound card cannot open. With
// a device that opens (the null backend stands in for a sound card) the calls work the same. The
// terminal gets none of the audio stack's own messages either way.
struct DeviceCase {
    const char* name;
    const char* drivers; // ALSOFT_DRIVERS, or nullptr to leave OpenAL Soft its default
    const char* initialized;
};

void PrintTo(const DeviceCase& c, std::ostream* out) { *out << c.name; }

class SoundtrackDevice : public SoundtrackTest, public testing::WithParamInterface<DeviceCase> {};

TEST_P(SoundtrackDevice, InitSucceedsWithoutErrorsAndCallsKeepTheirState)
{
    if (GetParam().drivers)
        setenv("ALSOFT_DRIVERS", GetParam().drivers, 1);
    else
        unsetenv("ALSOFT_DRIVERS");
    testing::internal::CaptureStderr();
    start(Sound::Output::Device);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the audio stack's own errors reach the terminal";
    if (GetParam().initialized) {
        EXPECT_TRUE(WasLogged(GetParam().initialized));
    }
    for (int i = 0; i < LogCount(); ++i)
        EXPECT_NE((*GetLogRing())[size_t(i)].level, LogLevel::Error) << (*GetLogRing())[size_t(i)].message;

    Sound::setListener({1929.0f, 400.0f, -1300.0f}, {0, 0, -1}, {0, 1, 0});
    soundtrack.setWavesVolume(0.5f);
    soundtrack.playMusic2();
    soundtrack.setMusicPaused(true);
    soundtrack.setMusicVolume(0.2f);
    soundtrack.setMusicPosition(12.0);
    soundtrack.setQuackPosition({1, 2, 3});
    soundtrack.setQuacksPaused(false);
    soundtrack.setBubblesPaused(false);
    soundtrack.setFilterActive(true);
    soundtrack.playSplash();
    Sound::update();

    EXPECT_EQ(soundtrack.wavesVolume(), 0.5f);
    EXPECT_EQ(soundtrack.currentMusicTrack(), 2);
    EXPECT_TRUE(soundtrack.musicPaused());
    EXPECT_EQ(soundtrack.currentMusicVolume(), 0.2f);
    EXPECT_EQ(soundtrack.musicVolume(), 0.5f);
    EXPECT_EQ(soundtrack.musicPosition(), 12.0);
    EXPECT_FALSE(soundtrack.quacksPaused());
    EXPECT_FALSE(soundtrack.bubblesPaused());
    EXPECT_TRUE(soundtrack.filterActive());
    EXPECT_EQ(soundtrack.splashCount(), 1);
    std::vector<float> mix(2 * 64, 1.0f);
    Sound::renderMix(mix.data(), 64);
    EXPECT_EQ(std::count(mix.begin(), mix.end(), 0.0f), 128);
}

INSTANTIATE_TEST_SUITE_P(Devices, SoundtrackDevice,
                         testing::Values(DeviceCase{"NoDriver", "no-such-backend", "Sound initialized: no output."},
                                         DeviceCase{"DefaultDevice", nullptr, nullptr},
                                         DeviceCase{"SilentDevice", "null", nullptr}),
                         [](const auto& test) { return std::string(test.param.name); });

// A flight over the generated sounds as the show drives them, one video frame at a time: the surf
// fades in at the shore, the duck quacks past from left to right, the camera dives (splash, bubbles,
// muffled sound) and surfaces again.
TEST(SoundtrackShow, ScriptedFlightSoundsRight)
{
#ifndef QUENLO_CONTENT_GENERATED
    GTEST_SKIP() << "built without the content generator";
#endif
    CreateLogRing();
    SetResourceFolder(QUENLO_CONTENT_DIR);
    Sound::Init(Sound::Output::Loopback, MixRate);
    Soundtrack soundtrack;
    soundtrack.load();
    Sound::setListener(glm::vec3(10000000.0f), {0, 0, -1}, {0, 1, 0});

    const glm::vec3 shore(1929.0f, 420.0f, -1300.0f), sea(0.0f, 420.0f, 300.0f), below(0.0f, 370.0f, 300.0f);
    Mix mix;
    std::vector<float> block(2 * VideoFrame);
    bool wasUnderwater = false;
    for (int frame = 0; frame < 15 * 30; ++frame) {
        const float t = float(frame) / 30.0f;
        const bool underwater = t >= 9.0f && t < 13.0f;
        if (underwater && !wasUnderwater)
            soundtrack.enterWater();
        else if (!underwater && wasUnderwater)
            soundtrack.leaveWater();
        wasUnderwater = underwater;
        if (frame == 5 * 30)
            soundtrack.setQuacksPaused(false);
        soundtrack.setWavesVolume(std::clamp((t - 1.0f) / 4.0f, 0.0f, 1.0f) * 0.5f);
        soundtrack.setQuackPosition({300.0f * std::clamp((t - 7.0f) / 2.0f, -1.0f, 1.0f), 400.0f, 150.0f});
        Sound::setListener(t < 5.0f ? shore : underwater ? below : sea, {0, 0, -1}, {0, 1, 0});
        Sound::update();
        Sound::renderMix(block.data(), VideoFrame);
        mix.append(block);
    }

    // Kept for listening.
    const fs::path preview = fs::path(QUENLO_PREVIEW_DIR) / "sound-previews" / "flight.wav";
    fs::create_directories(preview.parent_path());
    SF_INFO info{.frames = 0, .samplerate = MixRate, .channels = 2, .format = SF_FORMAT_WAV | SF_FORMAT_FLOAT};
    if (SNDFILE* file = sf_open(preview.c_str(), SFM_WRITE, &info)) {
        sf_writef_float(file, mix.samples.data(), sf_count_t(mix.frames()));
        sf_close(file);
    }

    auto level = [&](double from, double to, int ear = -1) { return mix.slice(from, to).level(ear); };
    auto high = [&](double from, double to) { return BandDb(mix.slice(from, to).channel(-1), 4000.0, 16000.0); };

    // Surf: silent until the intro starts, then rising with it.
    EXPECT_LT(level(0.0, 0.95), -80.0);
    EXPECT_GT(level(4.5, 5.0), -35.0);
    EXPECT_GT(level(4.5, 5.0), level(1.5, 2.0) + 10.0);
    for (double t = 2.0; t < 5.0; t += 1.0)
        EXPECT_GT(level(t, t + 0.5), level(t - 1.0, t - 0.5)) << "the surf does not rise at " << t << " s";

    // Out at sea the surf is out of range and the duck passes from the left to the right.
    EXPECT_GT(level(5.3, 6.3, 0), level(5.3, 6.3, 1) + 6.0) << "the duck does not start on the left";
    EXPECT_GT(level(7.8, 8.8, 1), level(7.8, 8.8, 0) + 6.0) << "the duck does not end on the right";

    // The dive: a splash, then muffled quacks with bubbles; surfacing brings the highs back. The
    // duck is on the right by then, so the left ear hears the splash and the bubbles on their own.
    EXPECT_GT(level(9.0, 9.3, 0), level(8.6, 9.0, 0) + 20.0) << "no splash";
    EXPECT_LT(high(10.8, 12.8), high(13.3, 15.0) - 10.0) << "not muffled under water";
    auto leftMiddle = [&](double from, double to) { return BandDb(mix.slice(from, to).channel(0), 250.0, 1700.0); };
    EXPECT_GT(leftMiddle(10.8, 12.8), leftMiddle(13.3, 15.0) + 20.0) << "no bubbles under water";
}

} // namespace
