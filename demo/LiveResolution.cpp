#include "LiveResolution.h"

bool LiveResolution::update(double frameSeconds)
{
    if (frameSeconds <= 0.0)
        return lower; // a paused or first frame says nothing of the speed
    seconds += frameSeconds;
    ++frames;
    if (seconds < Period)
        return lower;
    const double mean = seconds / frames;
    lower = lower ? mean >= target * RoomForWhole : mean > target;
    seconds = 0.0;
    frames = 0;
    return lower;
}
