#pragma once
// The timeline bar along the bottom of the window: where the show's acts and its clock sit on it,
// which time a pixel of it stands for, and the clock's steps its keys take (a frame, a second, an
// act) and the stretch the show plays over and over. No GL here: the frame composition draws it.
#include "ShowScript.h"

#include <optional>
#include <vector>

// Where the bar and its parts lie on a framebuffer, in pixels from its lower left corner; laid out
// for the default 800 x 600 window and scaled with the window as the rest of the overlay is.
struct BarLayout {
    BarLayout(int framebufferWidth, int framebufferHeight, float scale, float showLength = ShowScript::ShowLength);

    // The time the pixel column x stands for, clamped to the show; and the column of time t.
    float timeAt(float x) const;
    float xOf(float t) const;
    // Whether a cursor at (x, y), y counted down from the top as the window gives it, is on the bar.
    bool contains(float x, float yFromTop) const;

    int width, height;
    float scale, length;
    float top;                // the bar's upper edge
    float left, right;        // the track's ends
    float trackLow, trackHigh; // the track's lower and upper edges
    float markLow, markHigh;   // the act marks and the playhead
    float labelRows[2];        // baselines of the two rows of act names
    float clockBaseline;       // the clock's and the loop's text
    float margin;
};

// The row (0 or 1) of each act's name: the lower row unless the name would run into the name
// before it there, so that names of acts close together stand one above the other.
std::vector<int> LabelRows(const std::vector<float>& leftEdges, const std::vector<float>& widths, float gap);

// The stretch the show plays over and over: a start once set, then an end. One key sets the start,
// then the end, then clears it.
struct ShowLoop {
    std::optional<float> start, end;

    bool active() const { return start && end; }
    // The next step of the key at show time t; the message says what it did.
    const char* cycle(float t);
    // The current act's stretch, from its start to the next act's or the show's end (the whole
    // show without acts).
    void loopAct(const std::vector<Act>& acts, float t, float showLength);
};

// The steps of the show's clock. A frame is one of the fixed step `fps`; frames lie on its grid,
// so that a step lands on the times a recording at that rate draws.
float StepFrames(float t, int fps, int frames, float latest);
float StepSeconds(float t, float seconds, float latest);
// The start of the act t is in, or of the act before it when t is within the first half second
// of its act (a second press goes further back); nothing before the first.
std::optional<float> PreviousActStart(const std::vector<Act>& acts, float t);
std::optional<float> NextActStart(const std::vector<Act>& acts, float t);
// The act t lies in (the first one before any act's start), and its name ("" without acts).
size_t ActAt(const std::vector<Act>& acts, float t);
std::string ActName(const std::vector<Act>& acts, float t);
// The clock text of the bar: "35.20 s / 140 s"; and the loop's: "loop 30.00 - 35.00 s", "loop
// from 30.00 s" while it waits for its end, "" without one.
std::string BarClockText(float t, float length);
std::string LoopText(const ShowLoop& loop);
