#pragma once
// Timeline items that move things along uniform Catmull-Rom curves through timed keyframes: an
// object that heads along its path, and a camera that flies one curve while looking at a second.
// The curve runs from keyframe 1 to the second-to-last; the first and last only shape its ends.
// Keyframe times count from the item's start. Both draw their keyframes for debugging.
#include "scene/Camera.h"
#include "render/Drawable.h"
#include "anim/TimeLine.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct Keyframe {
    glm::vec3 position;
    float time;
};

struct LookatKeyframe {
    glm::vec3 eye;
    glm::vec3 target; // the point looked at
    float time;
};

// The uniform Catmull-Rom weights of P0…P3 at t; they sum to 2 (the point halves them).
glm::vec4 CatmullRomWeights(float t);
// Passes through p1 at t = 0 and through p2 at t = 1.
glm::vec3 CatmullRomPoint(const glm::vec3& p0, const glm::vec3& p1, const glm::vec3& p2, const glm::vec3& p3, float t);
// The curve's derivative along t there.
glm::vec3 CatmullRomTangent(const glm::vec3& p0, const glm::vec3& p1, const glm::vec3& p2, const glm::vec3& p3, float t);
// The view from `eye` towards `target` with the world's +Y up. The direction must not be vertical.
glm::mat4 LookAtView(const glm::vec3& eye, const glm::vec3& target);

class KeyframeAnimation : public TimeLineItem, public Drawable {
public:
    // `name` says which path a message is about.
    explicit KeyframeAnimation(std::shared_ptr<SceneObject> object, std::string name = "keyframe path");

    void addKeyframe(const glm::vec3& position, float time);
    // Once after the last addKeyframe, before the item first runs. A path of fewer than four keys
    // cannot move; that is logged as an error naming the path.
    void sortKeyframes();

    // The time of the last curve point.
    float getDuration() const override;
    void activate() override;
    // Places the object where the curve is at the timeline's time (see placeAt).
    void update(float dt) override;
    // Places the object on the curve `at` seconds after the item's start (its end held beyond),
    // with its +X along the curve and its +Y along `up`, raised by `heightOffset`; `floatOn`, when
    // set, gives both for the point instead.
    void placeAt(float at);
    void deactivate() override;
    // An axes mark at every keyframe.
    void draw(Renderer& renderer, const DrawContext& context) override;

    std::string name;
    std::vector<Keyframe> keyframes;
    std::shared_ptr<SceneObject> target;
    float elapsed = 0.0f;
    int32_t segment = 1;
    bool keyframesSorted = false;
    float heightOffset = 0.0f;
    glm::vec3 lastPosition{0.0f}; // the curve point of the last placement, without heightOffset
    glm::vec3 direction{0.0f};
    glm::vec3 up{0.0f, 1.0f, 0.0f};
    // The surface the object rides on (waves, for a floating object): its height and normal at a point.
    std::function<void(const glm::vec3& point, float& heightOffset, glm::vec3& up)> floatOn;
};

class KeyframeLookatCamera : public TimeLineItem, public Drawable {
public:
    explicit KeyframeLookatCamera(std::shared_ptr<Camera> driven, std::string name = "camera path");

    void addKeyframe(const glm::vec3& eye, const glm::vec3& target, float time);
    // As KeyframeAnimation::sortKeyframes.
    void sortKeyframes();

    float getDuration() const override;
    void activate() override;
    // Sets the camera's view and its placement (the view's inverse); scale and pitch stay.
    void update(float dt) override;
    // Where the eye is `elapsed` seconds after the start (held at the ends of the curve).
    glm::vec3 eyeAt(float elapsed) const;
    void deactivate() override;
    // Once sorted: an axes mark at every eye and a magenta line to what it looks at.
    void draw(Renderer& renderer, const DrawContext& context) override;

    std::string name;
    std::vector<LookatKeyframe> keyframes;
    std::shared_ptr<Camera> camera;
    float elapsed = 0.0f;
    int32_t segment = 1;
    bool keyframesSorted = false;
    glm::mat4 viewMatrix{1.0f};
};
