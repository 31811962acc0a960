/*
 * Converts between pixels and show times for the timeline bar, and works out where the clock lands
 * when it steps by frames, seconds or acts. Results come from the arguments alone, except in
 * ShowLoop, which keeps its start and end between key presses. The act functions expect the acts
 * in ascending order of start.
 */
#include "TimelineBar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

BarLayout::BarLayout(int framebufferWidth, int framebufferHeight, float textScale, float showLength)
    : width(framebufferWidth), height(framebufferHeight), scale(textScale), length(showLength)
{
    const auto px = [this](float design) { return std::round(design * scale); };
    margin = px(20.0f);
    top = px(80.0f);
    left = margin;
    // At least one pixel of track remains, since timeAt() divides by its width: at scale 1, a
    // window 30 pixels wide would otherwise end its track at 10, left of its start at 20.
    right = std::max(left + 1.0f, float(width) - margin);
    trackLow = px(12.0f);
    trackHigh = px(20.0f);
    markLow = px(6.0f);
    markHigh = px(26.0f);
    labelRows[0] = px(32.0f);
    labelRows[1] = px(48.0f);
    clockBaseline = px(64.0f);
}

float BarLayout::timeAt(float x) const
{
    const float share = std::clamp((x - left) / (right - left), 0.0f, 1.0f);
    return share * length;
}

float BarLayout::xOf(float t) const { return left + (right - left) * std::clamp(t / length, 0.0f, 1.0f); }

bool BarLayout::contains(float x, float yFromTop) const
{
    return x >= 0.0f && x < float(width) && yFromTop < float(height) && float(height) - yFromTop <= top;
}

std::vector<int> LabelRows(const std::vector<float>& leftEdges, const std::vector<float>& widths, float gap)
{
    std::vector<int> rows(leftEdges.size(), 0);
    float rowEnd[2] = {-1e30f, -1e30f};
    for (size_t i = 0; i < leftEdges.size(); ++i) {
        // The lower row when it has room; the upper one otherwise, or whichever crowds less.
        int row = 0;
        // With a gap of 10 and names 80 wide at 0, 50 and 60, the second goes up, as 50 < 90; the
        // third fits neither row and goes down, where the last name ends at 80 rather than 130.
        if (leftEdges[i] < rowEnd[0] + gap)
            row = leftEdges[i] >= rowEnd[1] + gap || rowEnd[1] < rowEnd[0] ? 1 : 0;
        rows[i] = row;
        rowEnd[row] = leftEdges[i] + widths[i];
    }
    return rows;
}

const char* ShowLoop::cycle(float t)
{
    if (!start) {
        start = t;
        end.reset();
        return "Loop start set";
    }
    if (!end) {
        if (t == *start)
            return "Loop start set"; // an empty stretch waits for another end
        // The end is set while `start` still holds the earlier press: a start at 30 and a press at
        // 20 give 20 to 30.
        end = std::max(t, *start);
        start = std::min(t, *start);
        return "Loop end set";
    }
    start.reset();
    end.reset();
    return "Loop cleared";
}

void ShowLoop::loopAct(const std::vector<Act>& acts, float t, float showLength)
{
    if (acts.empty()) {
        start = 0.0f;
        end = showLength;
        return;
    }
    const size_t act = ActAt(acts, t);
    start = acts[act].start;
    end = act + 1 < acts.size() ? acts[act + 1].start : showLength;
}

float StepFrames(float t, int fps, int frames, float latest)
{
    const long last = long(std::floor(double(latest) * fps + 1e-3)); // a hair below a frame still reaches it
    // Snaps t to its nearest frame before stepping: 1.02 s at 30 fps is frame 31, so one step on
    // is 32. The inner max keeps the clamp's bounds in order when `latest` is negative.
    const long frame = std::clamp(std::lround(double(t) * fps) + frames, 0L, std::max(last, 0L));
    return float(double(frame) / fps);
}

float StepSeconds(float t, float seconds, float latest)
{
    return float(std::clamp(double(t) + double(seconds), 0.0, double(std::max(latest, 0.0f))));
}

size_t ActAt(const std::vector<Act>& acts, float t)
{
    // Without acts the result is still 0, so callers check for an empty list before indexing.
    size_t act = 0;
    for (size_t i = 0; i < acts.size(); ++i)
        if (acts[i].start <= t)
            act = i;
    return act;
}

std::string ActName(const std::vector<Act>& acts, float t)
{
    return acts.empty() ? std::string() : std::string(acts[ActAt(acts, t)].name);
}

std::optional<float> PreviousActStart(const std::vector<Act>& acts, float t)
{
    if (acts.empty())
        return std::nullopt;
    const size_t act = ActAt(acts, t);
    // With acts at 10 and 30, a t of 31 goes back to 30, but 30.3 goes back to 10.
    if (t - acts[act].start >= 0.5f)
        return acts[act].start;
    if (act == 0)
        return t > acts[0].start ? std::optional<float>(acts[0].start) : std::nullopt;
    return acts[act - 1].start;
}

std::optional<float> NextActStart(const std::vector<Act>& acts, float t)
{
    for (const Act& act : acts)
        if (act.start > t)
            return act.start;
    return std::nullopt;
}

std::string BarClockText(float t, float length)
{
    char text[48];
    std::snprintf(text, sizeof text, "%.2f s / %.0f s", double(t), double(length));
    return text;
}

std::string LoopText(const ShowLoop& loop)
{
    char text[64] = "";
    if (loop.active())
        std::snprintf(text, sizeof text, "loop %.2f - %.2f s", double(*loop.start), double(*loop.end));
    else if (loop.start)
        std::snprintf(text, sizeof text, "loop from %.2f s", double(*loop.start));
    return text;
}
