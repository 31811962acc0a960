#pragma once
// The show's screenplay on its timeline: the camera's flight and the duck's swim, the intro and
// closing fades, the sun's course, the music and the quacking, the sea-floor showcase and the
// eruption, each at its time.
#include "anim/KeyframeAnimation.h"
#include "anim/TimeLine.h"

#include <array>

#include <memory>
#include <vector>

class ShowScene;
class Soundtrack;

// Where one act of the show begins on its clock.
struct Act {
    const char* name;
    float start;
};

class ShowScript {
public:
    // The show lasts this long on the timeline's clock; the program ends when it is over.
    static constexpr float ShowLength = 140.0f;
    // When each music track starts on that clock (track 1 first), and when the flight and the swim
    // begin. The script starts every track of the soundtrack at its time here.
    static constexpr std::array<float, 2> MusicStarts = {18.0f, 70.0f};
    static constexpr float MusicOneStart = MusicStarts[0];
    static constexpr float MusicTwoStart = MusicStarts[1];
    static constexpr float CameraPathStart = 17.0f;
    static constexpr float DuckPathStart = 11.0f;
    // When the volcano erupts, and for how long.
    static constexpr float EruptionStart = 100.0f;
    static constexpr float EruptionLength = 25.0f;
    // The show's acts in order, for the benchmark's plots and trace.
    static const std::vector<Act>& Acts();

    // Schedules everything, moving the scene's cinematic camera and duck.
    ShowScript(ShowScene& scene, Soundtrack& soundtrack);
    ShowScript(const ShowScript&) = delete;
    ShowScript& operator=(const ShowScript&) = delete;

    TimeLine timeline;
    std::shared_ptr<LinearTimelineInterpolator> introBlend, introFadeIn, introFadeOut, introWavyness;
    std::shared_ptr<LinearTimelineInterpolator> sunRise, sunSet, outroFade, creditsFade;
    std::shared_ptr<BooleanDuration> eruptionActive, showcaseActive;
    std::shared_ptr<KeyframeLookatCamera> cameraPath;
    std::shared_ptr<KeyframeAnimation> duckPath;

private:
    void buildCameraPath(ShowScene& scene);
    void buildDuckPath(ShowScene& scene);
};
