/*
 * Loads the show's sounds from a fixed set of descriptions, then plays, moves and silences them
 * through the Sound functions. Each description goes through prepare(), which loads the file and,
 * unless it is a one-shot, starts it paused on a channel kept for later calls to adjust. Volumes,
 * pauses, the filter and the music's position are also written to `state`, which the getters read
 * back, except musicPlayedPosition(), which asks the channel itself. Music started before load()
 * changes only that record, because there is no sound to play yet.
 */
#include "Soundtrack.h"

#include "core/Log.h"

#include <boost/format.hpp>

#include <iterator>

// A sound of the show: its file, the line logged when it loads, what the errors of its loading and
// of its first play say was being done, and how it waits to be played. A one-shot has no play
// context: it is only loaded. A spatial loop waits at `at`, falling off from 100 to `maximum`.
struct Soundtrack::Part {
    const char* file;
    // A boost::format pattern that prepare() feeds the resolved path; without a %1% in it,
    // boost::format throws.
    const char* logLine;
    Sound::Placement placement;
    Sound::Loading loading;
    const char* loadContext;
    // Null marks a one-shot: prepare() returns before it plays anything or touches a channel.
    const char* playContext = nullptr;
    bool loop = false;
    glm::vec3 at{0.0f};
    Sound::Rolloff rolloff = Sound::Rolloff::Linear;
    float maximum = 0.0f;
    // Sounding at volume 0 from the start rather than paused.
    bool sounding = false;
};

namespace {

using Part = Soundtrack::Part;
using Sound::Loading;
using Sound::Placement;
using Sound::Rolloff;

// The place, rolloff and maximum keep their defaults, since prepare() reads them only for spatial
// sounds.
constexpr Part Track(const char* file)
{
    return {.file = file, .logLine = "Loading music: %1%", .placement = Placement::Direct,
            .loading = Loading::Streamed, .loadContext = "loading music file", .playContext = "playing music file"};
}

// A looping sound in space, waiting paused at a stand-in place; the show moves it every frame.
constexpr Part Loop(const char* file, Rolloff rolloff, float maximum)
{
    return {.file = file, .logLine = "Loading sound: %1%", .placement = Placement::Spatial, .loading = Loading::Whole,
            .loadContext = "loading sound file", .playContext = "playing sound file", .loop = true,
            .at = {0.0f, 400.0f, 0.0f}, .rolloff = rolloff, .maximum = maximum};
}

// The music, by track number from 1; they load first, in this order.
constexpr Part Tracks[] = {Track("music.mp3"), Track("music2.mp3")};

// The surf plays from the start at the flight's first place, silent until the intro fades it in.
constexpr Part Waves = {.file = "waves.ogg", .logLine = "Loading sound: %1%", .placement = Placement::Spatial,
                        .loading = Loading::Streamed, .loadContext = "loading waves", .playContext = "playing waves file",
                        .loop = true, .at = {1929.0f, 380.0f, -1371.0f}, .rolloff = Rolloff::LinearSquare,
                        .maximum = 500.0f, .sounding = true};
constexpr Part Bubbles = Loop("bubbles.ogg", Rolloff::LinearSquare, 1500.0f);
constexpr Part Quacks = Loop("quacking.wav", Rolloff::Linear, 1000.0f);
constexpr Part Splash = {.file = "splash.wav", .logLine = "Loading sound: %1%", .placement = Placement::Direct,
                         .loading = Loading::Whole, .loadContext = "loading sound file"};

} // namespace

// The vector has an empty entry for each track from the start, so a valid track number can be
// looked up before load().
Soundtrack::Soundtrack(float musicVolume) : tracks(std::size(Tracks)) { state.baseVolume = musicVolume; }

void Soundtrack::prepare(const Part& part, Loaded& loaded)
{
    LogInfo(boost::format(part.logLine) % Sound::path(part.file).string());
    // A sound that is already loaded is kept, so calling one of the load functions again only
    // starts it afresh on its channel.
    if (!loaded.sound)
        loaded.sound = Sound::load(part.file, part.placement, part.loading, part.loadContext);
    if (!part.playContext)
        return;
    // Starting paused leaves time to place the sound and set its falloff before any of it is
    // heard.
    const int played = Sound::play(loaded.sound, {.loop = part.loop, .paused = true}, loaded.channel);
    if (part.placement == Placement::Spatial) {
        Sound::place(loaded.channel, part.at);
        Sound::setRolloff(loaded.channel, part.rolloff, 100.0f, part.maximum);
    }
    if (part.sounding) {
        // The volume drops to 0 before the pause is lifted; the other way round, the surf could be
        // heard at full volume for a moment.
        Sound::setVolume(loaded.channel, 0.0f);
        Sound::setPaused(loaded.channel, false);
    }
    // The result of the play is looked at only here, so the channel calls above run even when the
    // play failed.
    Sound::check(played, part.playContext);
}

void Soundtrack::load()
{
    // Sounds and channels of an earlier Sound::Init are gone with it.
    tracks.assign(tracks.size(), {});
    // Emptying the handles matters because prepare() skips loading whenever a sound is still set.
    waves = bubbles = quacks = splash = {};
    currentMusic = {};
    for (int track = 1; track <= int(tracks.size()); ++track)
        loadMusic(track);
    loadWaves();
    loadBubbles();
    loadQuacks();
    loadSplash();
}

void Soundtrack::loadMusic(int track)
{
    // at() comes before the plain array index below and guards it: the vector has as many entries
    // as the table, and track 0 turns into a huge index, so both 0 and 3 throw std::out_of_range.
    Loaded& loaded = tracks.at(size_t(track - 1));
    prepare(Tracks[track - 1], loaded);
}

void Soundtrack::loadMusic2() { loadMusic(2); }
void Soundtrack::loadWaves() { prepare(Waves, waves); }
void Soundtrack::loadBubbles() { prepare(Bubbles, bubbles); }
void Soundtrack::loadQuacks() { prepare(Quacks, quacks); }
void Soundtrack::loadSplash() { prepare(Splash, splash); }

void Soundtrack::playMusic(int track)
{
    // An unknown number throws here, before the record changes or the playing track is stopped.
    Loaded& started = tracks.at(size_t(track - 1));
    state.track = track;
    ++state.starts;
    state.musicPaused = false;
    state.musicPosition = 0.0;
    // Without a loaded sound the start is still counted and recorded, but the current channel is
    // left as it was.
    if (started.sound) {
        Sound::stop(currentMusic);
        Sound::play(started.sound, {}, started.channel);
        // Each start returns to the base volume, so a fade made with setMusicVolume() does not
        // carry over to the next track.
        Sound::setVolume(started.channel, state.baseVolume);
        currentMusic = started.channel;
    }
    state.musicVolume = state.baseVolume;
}

void Soundtrack::playMusic2() { playMusic(2); }

void Soundtrack::stopMusic()
{
    Sound::stop(currentMusic);
    // Track 0 turns the music setters into no-ops until the next start. The start count and the
    // last volume and position stay readable.
    state.track = 0;
    state.musicPaused = false;
}

void Soundtrack::setMusicPaused(bool paused)
{
    if (!state.track)
        return;
    state.musicPaused = paused;
    Sound::setPaused(currentMusic, paused);
}

void Soundtrack::setMusicVolume(float volume)
{
    if (!state.track)
        return;
    state.musicVolume = volume;
    Sound::setVolume(currentMusic, volume);
}

void Soundtrack::setMusicPosition(double seconds)
{
    if (!state.track)
        return;
    // This keeps the position asked for, which does not advance as the track plays.
    state.musicPosition = seconds;
    Sound::setPosition(currentMusic, seconds);
}

float Soundtrack::musicVolume() const { return state.baseVolume; }

void Soundtrack::setWavesVolume(float volume)
{
    // Unlike the music setters, this has no check for a started track: the surf already runs
    // silently once loaded, and raising its volume is what makes it heard.
    state.wavesVolume = volume;
    Sound::setVolume(waves.channel, volume);
}

void Soundtrack::setWavesTime(double seconds) { Sound::setPosition(waves.channel, seconds); }
void Soundtrack::setQuacksTime(double seconds) { Sound::setPosition(quacks.channel, seconds); }
void Soundtrack::setBubblesTime(double seconds) { Sound::setPosition(bubbles.channel, seconds); }
void Soundtrack::setQuackPosition(const glm::vec3& position) { Sound::place(quacks.channel, position); }

void Soundtrack::setQuacksPaused(bool paused)
{
    state.quacksPaused = paused;
    Sound::setPaused(quacks.channel, paused);
}

void Soundtrack::setBubblesPaused(bool paused)
{
    state.bubblesPaused = paused;
    Sound::setPaused(bubbles.channel, paused);
}

void Soundtrack::setFilterActive(bool active)
{
    state.filterActive = active;
    Sound::setUnderwaterFilter(active);
}

void Soundtrack::playSplash()
{
    // Counted whether or not a sound is loaded. The splash keeps no channel of its own, so there
    // is nothing to pause or stop afterwards.
    ++state.splashes;
    Sound::playOnce(splash.sound);
}

void Soundtrack::enterWater()
{
    // The filter goes on first, so that neither the bubbles nor the splash starts unmuffled.
    setFilterActive(true);
    setBubblesPaused(false);
    playSplash();
}

void Soundtrack::leaveWater()
{
    // The bubbles are paused while the filter still works, so they are not heard unmuffled on the
    // way up.
    setBubblesPaused(true);
    setFilterActive(false);
}

int Soundtrack::currentMusicTrack() const { return state.track; }
int Soundtrack::musicStartCount() const { return state.starts; }
bool Soundtrack::musicPaused() const { return state.musicPaused; }
float Soundtrack::currentMusicVolume() const { return state.musicVolume; }
double Soundtrack::musicPosition() const { return state.musicPosition; }
double Soundtrack::musicPlayedPosition() const { return Sound::position(currentMusic); }
float Soundtrack::wavesVolume() const { return state.wavesVolume; }
bool Soundtrack::quacksPaused() const { return state.quacksPaused; }
bool Soundtrack::bubblesPaused() const { return state.bubblesPaused; }
bool Soundtrack::filterActive() const { return state.filterActive; }
int Soundtrack::splashCount() const { return state.splashes; }
