#pragma once
// The show's sound: its music tracks, the surf, the duck's quacking, the bubbles under water and the
// splash of a dive, on the engine's sound. What the show set is kept here, readable with or without
// an output, for the tests.
#include "sound/QuenloSound.h"

#include <glm/vec3.hpp>

#include <vector>

class Soundtrack {
public:
    static constexpr float DefaultMusicVolume = 0.3f;

    // `musicVolume` is the volume every track starts at (linear, 0 to 1).
    explicit Soundtrack(float musicVolume = DefaultMusicVolume);

    // Loads every sound of the show in its order (after Sound::Init) and prepares its channel: the
    // tracks wait at their beginnings, the surf plays silent at the flight's first place, the bubbles
    // and the quacking wait paused. Throws when a sound file is missing or cannot be decoded.
    void load();
    // Loads track `track` (from 1) alone; loadMusic2 is track 2.
    void loadMusic(int track = 1);
    void loadMusic2();
    void loadWaves();
    void loadBubbles();
    void loadQuacks();
    void loadSplash();

    // Stops the playing track and starts track `track` (from 1) from its beginning.
    void playMusic(int track = 1);
    void playMusic2();
    // Stops the playing track: no music at all.
    void stopMusic();

    // The current music channel (the track started last); nothing happens before the first start.
    void setMusicPaused(bool paused);
    void setMusicVolume(float volume);
    void setMusicPosition(double seconds);
    // The volume every track starts at: the base of the closing fade.
    float musicVolume() const;

    void setWavesVolume(float volume);
    // Where the loops play: `seconds` into the surf, the quacking or the bubbles (taken round their length).
    void setWavesTime(double seconds);
    void setQuacksTime(double seconds);
    void setBubblesTime(double seconds);
    void setQuackPosition(const glm::vec3& position);
    void setQuacksPaused(bool paused);
    void setBubblesPaused(bool paused);
    // The underwater low-pass filter: active muffles everything, inactive bypasses it.
    void setFilterActive(bool active);
    // Plays the splash once on a free channel.
    void playSplash();
    // Going under water: the filter muffles everything, the bubbles play and the splash sounds once.
    void enterWater();
    // Coming up: the bubbles stop and the filter is bypassed.
    void leaveWater();

    // What the show set: 0 before any track, else the number of the track started last.
    int currentMusicTrack() const;
    int musicStartCount() const;
    bool musicPaused() const;
    float currentMusicVolume() const;
    double musicPosition() const;
    // Where the current track is playing now, in seconds of its file.
    double musicPlayedPosition() const;
    float wavesVolume() const;
    bool quacksPaused() const;
    bool bubblesPaused() const;
    bool filterActive() const;
    int splashCount() const;

    // One of the show's sounds, its file and how it waits to be played.
    struct Part;

private:
    struct Loaded {
        Sound::SoundId sound;
        Sound::Channel channel;
    };
    void prepare(const Part& part, Loaded& loaded);

    std::vector<Loaded> tracks; // by number from 1
    Loaded waves, bubbles, quacks, splash;
    Sound::Channel currentMusic;

    struct State {
        int track = 0;
        int starts = 0;
        bool musicPaused = false;
        float musicVolume = 0.0f;
        float baseVolume = DefaultMusicVolume;
        double musicPosition = 0.0;
        float wavesVolume = 0.0f;
        bool quacksPaused = true;
        bool bubblesPaused = true;
        bool filterActive = false;
        int splashes = 0;
    } state;
};
