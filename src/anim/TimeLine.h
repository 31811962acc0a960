#pragma once
// The show's clock: scheduled items that are started, stepped and ended as the clock passes their
// start and end times. Events (items of no duration) fire once; ramps and flags hold values the
// show reads every frame. Time comes only from `advance` and `SetTime`, so a fixed step replays a
// show exactly.
#include "scene/Camera.h"

#include <algorithm>
#include <list>
#include <memory>
#include <queue>
#include <utility>
#include <vector>

class TimeLine;

class TimeLineItem {
public:
    // How long the item runs after `startTime`; below EventDuration it is a one-shot event.
    virtual float getDuration() const = 0;
    virtual ~TimeLineItem() = default;
    // Once, when the clock passes `startTime`.
    virtual void activate() = 0;
    // With every step while running; the first call catches up from `startTime`.
    virtual void update(float /*dt*/) {}
    // Once, when the clock passes the end; events never end.
    virtual void deactivate() {}
    // The timeline rewound past the item.
    virtual void reset() {}

    // Seconds since the item's start on its timeline's clock: what it shows is a function of this,
    // not of the steps that led there. Without a timeline, `fallback`.
    float elapsedOnClock(float fallback) const;
    // Whether the item runs at time `t` of its timeline: after its start, up to and with its end.
    bool runsAt(float t) const { return t > startTime && t <= startTime + getDuration(); }

    TimeLine* owner = nullptr;
    float startTime = 0.0f;
};

constexpr float EventDuration = 1e-8f;

class TimeLine : public TimeLineItem {
public:
    TimeLine() = default;
    // Items point back at their timeline.
    TimeLine(const TimeLine&) = delete;
    TimeLine& operator=(const TimeLine&) = delete;

    void addItem(std::shared_ptr<TimeLineItem> item, float startTime);
    // Moves the clock by `dt`: ends the running items that ran out, steps the others, then starts
    // the items that became due, each caught up to the new time. Returns the new time.
    float advance(float dt);
    // The same, to exactly `t` (not before the current time): a fixed step lands every frame on
    // the same number however the show got there.
    float advanceTo(float t);
    // Forward: one advance by the difference. Otherwise: rewind to 0 and replay up to `t` in one
    // step.
    void SetTime(float t);
    float getTime() const { return currentTime; }

    // The latest end of any item.
    float getDuration() const override;
    void activate() override { reset(); }
    void update(float dt) override { advance(dt); }
    // SetTime(0), logged.
    void reset() override;
    // Drops every item (their owner is cleared) and puts the clock back to 0, for a schedule
    // rebuilt from scratch.
    void clear();

    struct LaterStart {
        bool operator()(const std::shared_ptr<TimeLineItem>& a, const std::shared_ptr<TimeLineItem>& b) const
        {
            return a->startTime > b->startTime;
        }
    };

    std::vector<std::shared_ptr<TimeLineItem>> allItems;
    // Earliest start on top.
    std::priority_queue<std::shared_ptr<TimeLineItem>, std::vector<std::shared_ptr<TimeLineItem>>, LaterStart> pending;
    std::list<std::shared_ptr<TimeLineItem>> active;   // in order of starting
    std::list<std::shared_ptr<TimeLineItem>> finished; // in order of ending
    float currentTime = 0.0f;
    // Set by SetTime: an advance that reached it through an item stops right after that call.
    bool abortUpdate = false;
};

template <class T>
class TimelineInterpolator : public TimeLineItem {
public:
    explicit TimelineInterpolator(float length) : duration(length) {}

    float getDuration() const override { return duration; }
    void activate() override
    {
        elapsed = 0.0f;
        value = getStartValue();
    }
    void update(float dt) override
    {
        elapsed = elapsedOnClock(float(double(elapsed) + double(dt)));
        value = std::clamp(computeValue(), std::min(getStartValue(), getEndValue()),
                           std::max(getStartValue(), getEndValue()));
    }
    void deactivate() override { value = getEndValue(); }
    void reset() override { value = getStartValue(); }

    virtual T computeValue() const = 0;
    virtual T getStartValue() const = 0;
    virtual T getEndValue() const = 0;
    T getValue() const { return value; }

    float duration;
    float elapsed = 0.0f;
    T value{};
};

// 0 until the start, elapsed ÷ duration while running (never beyond 1), exactly 1 after the end.
class LinearTimelineInterpolator : public TimelineInterpolator<float> {
public:
    explicit LinearTimelineInterpolator(float length) : TimelineInterpolator<float>(length) {}
    float computeValue() const override { return elapsed / duration; }
    float getStartValue() const override { return 0.0f; }
    float getEndValue() const override { return 1.0f; }
};

// True while running.
class BooleanDuration : public TimeLineItem {
public:
    explicit BooleanDuration(float length) : duration(length) {}
    float getDuration() const override { return duration; }
    void activate() override { value = true; }
    void deactivate() override { value = false; }
    void reset() override { value = false; }
    bool getValue() const { return value; }

    bool value = false;
    float duration;
};

// Places a camera and derives its view from the placement.
class SetCameraEvent : public TimeLineItem {
public:
    SetCameraEvent(std::shared_ptr<Camera> target, const glm::mat4& placement)
        : camera(std::move(target)), transform(placement)
    {
    }
    float getDuration() const override { return 0.0f; }
    void activate() override;

    std::shared_ptr<Camera> camera;
    glm::mat4 transform;
};
