#pragma once
// Live only: when frames run late, the 3D scene is drawn at a reduced resolution and scaled up as it
// is composed (the text over it stays sharp), until frames are quick enough for the whole one again.
// Recordings and benchmarks, on their fixed step, always draw it whole.

class LiveResolution {
public:
    // Aims at frames of `frameSeconds` (20 a second).
    explicit LiveResolution(double frameSeconds = 1.0 / 20.0) : target(frameSeconds) {}

    // After each live frame, how long it took; returns whether the next scene is drawn reduced.
    bool update(double frameSeconds);
    bool reduced() const { return lower; }

    // The resolution is judged by the mean frame over this many seconds, so that it does not
    // flicker, nor follow a stall much shorter than that.
    static constexpr double Period = 2.0;
    // A reduced scene has under a third of the pixels (0.55² of them): reduced frames that take less
    // than this share of the aim leave room for the whole one.
    static constexpr double RoomForWhole = 0.3;

private:
    double target;
    double seconds = 0.0; // of the frames of this period
    int frames = 0;
    bool lower = false;
};
