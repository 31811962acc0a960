#pragma once
// The show's screenplay on its timeline, as its script file writes it: the camera's flight and the
// duck's swim, the intro and closing fades, the sun's course, the music and the quacking, the
// sea-floor showcase and the eruption, each at its time.
#include "ScriptFile.h"

#include "anim/KeyframeAnimation.h"
#include "anim/TimeLine.h"

#include <memory>
#include <vector>

class ShowScene;
class Soundtrack;

class ShowScript {
public:
    // The show lasts this long on the timeline's clock; the program ends when it is over. Every
    // time of the script lies within it.
    static constexpr float ShowLength = 140.0f;
    // Schedules everything of the resource folder's script, moving the scene's cinematic camera
    // and duck; throws when the script is missing or has a mistake.
    ShowScript(ShowScene& scene, Soundtrack& soundtrack);
    ShowScript(ShowScene& scene, Soundtrack& soundtrack, ScriptData script);
    ShowScript(const ShowScript&) = delete;
    ShowScript& operator=(const ShowScript&) = delete;

    // Replaces the schedule and the paths with `script`'s; the clock is back at 0 (the caller moves
    // it where the show was).
    void rebuild(ScriptData script);

    // When music track `track` (from 1) starts, or the show's end when no item starts it.
    float musicStart(int track) const;
    // The first music start: before it none plays.
    float firstMusicStart() const;

    // The script as read: its acts (in order, for the bar, the chapters, the benchmark's plots and
    // trace), its schedule and its keys.
    ScriptData data;
    // When the flight and the swim begin, and when the volcano erupts and for how long: as their
    // items on the timeline have them.
    float cameraPathStart() const { return cameraPath->startTime; }
    float duckPathStart() const { return duckPath->startTime; }
    float eruptionStart() const { return eruptionActive->startTime; }
    float eruptionLength() const { return eruptionActive->getDuration(); }

    TimeLine timeline;
    std::shared_ptr<LinearTimelineInterpolator> introBlend, introFadeIn, introFadeOut, introWavyness;
    std::shared_ptr<LinearTimelineInterpolator> sunRise, sunSet, outroFade, creditsFade;
    std::shared_ptr<BooleanDuration> eruptionActive, showcaseActive;
    std::shared_ptr<KeyframeLookatCamera> cameraPath;
    std::shared_ptr<KeyframeAnimation> duckPath;

private:
    void build();
    void buildCameraPath(float start);
    void buildDuckPath(float start);

    ShowScene& scene;
    Soundtrack& soundtrack;
};
