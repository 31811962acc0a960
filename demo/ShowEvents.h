#pragma once
// The script's events that start the music and let the duck quack, on the show's soundtrack.
#include "Soundtrack.h"
#include "anim/TimeLine.h"

// Starts a music track; caught up late (a jump, a slow frame), it is placed where it would be.
class StartMusicEvent : public TimeLineItem {
public:
    explicit StartMusicEvent(Soundtrack& sound, int number = 1) : soundtrack(sound), track(number) {}
    float getDuration() const override { return 0.0f; }
    void activate() override;
    void update(float late) override;

    Soundtrack& soundtrack;
    int track;
};

// Lets the duck quack (false) or silences it (true); a quacking caught up late is placed where it
// would be.
class QuackChangeEvent : public TimeLineItem {
public:
    QuackChangeEvent(Soundtrack& sound, bool pause) : soundtrack(sound), paused(pause) {}
    float getDuration() const override { return 0.0f; }
    void activate() override;
    void update(float late) override;

    Soundtrack& soundtrack;
    bool paused;
};
