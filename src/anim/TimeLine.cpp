#include "anim/TimeLine.h"

#include "core/Log.h"

#include <algorithm>
#include <iterator>

namespace {

// Clock sums are formed in double so that a long run of small steps rounds once per step.
float Add(float a, float b) { return float(double(a) + double(b)); }

} // namespace

void TimeLine::addItem(std::shared_ptr<TimeLineItem> item, float start)
{
    item->owner = this;
    item->startTime = start;
    allItems.push_back(item);
    pending.push(std::move(item));
}

float TimeLineItem::elapsedOnClock(float fallback) const
{
    return owner ? float(double(owner->getTime()) - double(startTime)) : fallback;
}

float TimeLine::advance(float dt) { return advanceTo(Add(currentTime, dt)); }

float TimeLine::advanceTo(float t)
{
    abortUpdate = false;
    const float dt = float(double(t) - double(currentTime));
    currentTime = t;

    // Ending comes before starting, so an item handing over at the same moment ends first.
    for (auto it = active.begin(); it != active.end();) {
        TimeLineItem& item = **it;
        const auto next = std::next(it);
        if (currentTime > item.startTime + item.getDuration()) {
            // Moved before the call: a callback that rewinds then finds the item where it belongs.
            finished.splice(finished.end(), active, it);
            item.deactivate();
        } else {
            item.update(dt);
        }
        if (abortUpdate)
            return currentTime;
        it = next;
    }

    while (!pending.empty() && currentTime > pending.top()->startTime) {
        std::shared_ptr<TimeLineItem> item = pending.top();
        pending.pop();
        (item->getDuration() < EventDuration ? finished : active).push_back(item);
        item->activate();
        if (abortUpdate)
            return currentTime;
        // An item that became due within the step catches up at once.
        const float late = float(double(currentTime) - double(item->startTime));
        if (late > 0.0f)
            item->update(late);
        if (abortUpdate)
            return currentTime;
        // A step over its whole span (a jump) ends it too, so the frame drawn next shows it over.
        if (currentTime > item->startTime + item->getDuration() && !active.empty() && active.back() == item) {
            finished.splice(finished.end(), active, std::prev(active.end()));
            item->deactivate();
        }
    }
    return currentTime;
}

void TimeLine::SetTime(float t)
{
    LogInfo("SetTime called");
    if (t > currentTime) {
        advanceTo(t);
    } else {
        while (!active.empty()) {
            const auto it = active.begin();
            finished.splice(finished.end(), active, it);
            (*it)->deactivate();
        }
        while (!finished.empty()) {
            std::shared_ptr<TimeLineItem> item = std::move(finished.front());
            finished.pop_front();
            item->reset();
            pending.push(std::move(item));
        }
        currentTime = 0.0f;
        if (t > 0.0f)
            advanceTo(t);
    }
    // When an item moved the clock from inside an advance, that advance must not go on over the
    // rebuilt collections; a later advance clears the flag.
    abortUpdate = true;
}

void TimeLine::reset()
{
    SetTime(0.0f);
    LogInfo("Timeline reset");
}

void TimeLine::clear()
{
    for (const std::shared_ptr<TimeLineItem>& item : allItems)
        item->owner = nullptr;
    allItems.clear();
    pending = {};
    active.clear();
    finished.clear();
    currentTime = 0.0f;
    abortUpdate = true;
}

float TimeLine::getDuration() const
{
    float latest = 0.0f;
    for (const std::shared_ptr<TimeLineItem>& item : allItems)
        latest = std::max(latest, item->startTime + item->getDuration());
    return latest;
}

void SetCameraEvent::activate()
{
    camera->transform = transform;
    camera->updateViewMatrix();
}
