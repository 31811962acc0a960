// The show's screenplay built from its script file: the camera's flight, the duck's swim, the intro
// and closing fades, the sun's course, the music, the sea-floor showcase and the eruption.
#include "ShowScript.h"

#include "ShowEvents.h"
#include "ShowScene.h"

#include <glm/glm.hpp>

#include <map>

namespace {

// A point one unit from the eye towards where it looks, computed in double.
glm::vec3 OneUnitAhead(const glm::dvec3& eye, const glm::dvec3& lookAt)
{
    // The eye and the target must differ, or the division by a zero length yields NaN. Narrowing
    // to float comes last, so the subtraction and division keep double precision.
    return glm::vec3(eye + (lookAt - eye) / glm::length(lookAt - eye));
}

} // namespace

ShowScript::ShowScript(ShowScene& showScene, Soundtrack& sound)
    : ShowScript(showScene, sound, ReadScriptFile(ScriptFilePath()))
{
}

ShowScript::ShowScript(ShowScene& showScene, Soundtrack& sound, ScriptData script)
    : data(std::move(script)), scene(showScene), soundtrack(sound)
{
    build();
}

void ShowScript::rebuild(ScriptData script)
{
    timeline.clear();
    data = std::move(script);
    build();
}

void ShowScript::build()
{
    const std::map<std::string, std::shared_ptr<LinearTimelineInterpolator>*> ramps = {
        {"introFadeIn", &introFadeIn}, {"introBlend", &introBlend}, {"introWavyness", &introWavyness},
        {"introFadeOut", &introFadeOut}, {"sunRise", &sunRise},     {"sunSet", &sunSet},
        {"outroFade", &outroFade},     {"creditsFade", &creditsFade}};
    const std::map<std::string, std::shared_ptr<BooleanDuration>*> flags = {{"showcaseActive", &showcaseActive},
                                                                           {"eruptionActive", &eruptionActive}};
    // In the file's order: items of the same start are taken up in the order they were added.
    for (const ScriptItem& item : data.schedule) {
        switch (item.kind) {
        case ScriptItem::Kind::Flight: buildCameraPath(item.start); break;
        case ScriptItem::Kind::Swim: buildDuckPath(item.start); break;
        case ScriptItem::Kind::Pose: {
            // The flight's first pose, so the camera is in place before the first frame is drawn.
            const glm::mat4 pose =
                inverse(LookAtView(glm::vec3(item.eye), glm::vec3(item.eye + item.direction)));
            timeline.addItem(std::make_shared<SetCameraEvent>(scene.cinematicCamera, pose), item.start);
            break;
        }
        case ScriptItem::Kind::Quacks:
            timeline.addItem(std::make_shared<QuackChangeEvent>(soundtrack, item.paused), item.start);
            break;
        case ScriptItem::Kind::Music:
            timeline.addItem(std::make_shared<StartMusicEvent>(soundtrack, item.track), item.start);
            break;
        case ScriptItem::Kind::Ramp: {
            auto& member = *ramps.at(item.drives);
            member = std::make_shared<LinearTimelineInterpolator>(item.duration);
            timeline.addItem(member, item.start);
            break;
        }
        case ScriptItem::Kind::Flag: {
            auto& member = *flags.at(item.drives);
            member = std::make_shared<BooleanDuration>(item.duration);
            timeline.addItem(member, item.start);
            break;
        }
        }
    }
}

float ShowScript::musicStart(int track) const
{
    for (const ScriptItem& item : data.schedule)
        if (item.kind == ScriptItem::Kind::Music && item.track == track)
            return item.start;
    return ShowLength;
}

float ShowScript::firstMusicStart() const
{
    float first = ShowLength;
    for (const ScriptItem& item : data.schedule)
        if (item.kind == ScriptItem::Kind::Music)
            first = std::min(first, item.start);
    return first;
}


void ShowScript::buildCameraPath(float start)
{
    cameraPath = std::make_shared<KeyframeLookatCamera>(scene.cinematicCamera, "the camera's flight");
    const double swimHeight = double(scene.terrain->waterHeight) - 20.0;
    for (const FlightKey& key : data.flight) {
        const glm::dvec3 lookAt = key.lookAtSwimHeight ? glm::dvec3(key.lookAt.x, swimHeight, key.lookAt.z) : key.lookAt;
        cameraPath->addKeyframe(glm::vec3(key.eye), OneUnitAhead(key.eye, lookAt), key.time);
    }
    cameraPath->sortKeyframes();
    timeline.addItem(cameraPath, start);
}

void ShowScript::buildDuckPath(float start)
{
    duckPath = std::make_shared<KeyframeAnimation>(scene.duck, "the duck's swim");
    // The duck rides the waves at the point of its path, at the show's time.
    duckPath->floatOn = [this, terrain = scene.terrain](const glm::vec3& p, float& height, glm::vec3& up) {
        const float t = timeline.getTime();
        height = waveHeightAt(*terrain, p.x, p.z, t);
        up = waveNormalAt(*terrain, p.x, p.z, t);
    };
    const float swimHeight = scene.terrain->waterHeight - 20.0f;
    for (const SwimKey& key : data.swim)
        duckPath->addKeyframe({key.x, swimHeight, key.z}, key.time);
    duckPath->sortKeyframes();
    timeline.addItem(duckPath, start);
}
