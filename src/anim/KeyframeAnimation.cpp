#include "anim/KeyframeAnimation.h"

#include "core/Log.h"
#include "gpu/Mesh.h"
#include "render/QuenloRenderer.h"
#include "gpu/GpuWork.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

namespace {

// Squared lengths below this count as no movement or no sideways component.
constexpr float Degenerate = 1e-12f;

// A curve needs one control point before and after the segment it is in.
constexpr size_t MinimumKeyframes = 4;

// Moves `segment` forward to the curve segment that holds `elapsed` and returns the parameter
// within it. Past the last curve point the end of the curve is held: segment n − 3 at t = 1.
template <class Key>
float FindSegment(const std::vector<Key>& keys, float elapsed, int32_t& segment)
{
    const int32_t last = int32_t(keys.size()) - 2;
    for (int32_t i = segment; i < last; ++i) {
        const Key& from = keys[size_t(i)];
        const Key& to = keys[size_t(i) + 1];
        if (to.time > elapsed) {
            segment = i;
            return float((double(elapsed) - double(from.time)) / (double(to.time) - double(from.time)));
        }
    }
    segment = last - 1;
    return 1.0f;
}

template <class Key>
float SecondToLastTime(const std::vector<Key>& keys)
{
    return keys.size() < 2 ? 0.0f : keys[keys.size() - 2].time;
}

template <class Key>
void SortByTime(std::vector<Key>& keys)
{
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.time < b.time; });
}

// A curve through fewer keys has no segment: the path would silently never move.
void CheckLength(const std::string& name, size_t keys)
{
    if (keys < MinimumKeyframes)
        LogError(boost::format("Keyframe path '%1%' has %2% keyframes but needs at least %3% (the first and the last "
                               "only shape its ends); it will not move") %
                 name % keys % MinimumKeyframes);
}

// The eye and the point looked at, `elapsed` seconds into the flight; the search for the curve
// segment starts at `segment` and leaves it where the point was found.
LookatKeyframe FlightAt(const std::vector<LookatKeyframe>& keys, float elapsed, int32_t& segment)
{
    const float t = FindSegment(keys, elapsed, segment);
    const LookatKeyframe* k = &keys[size_t(segment) - 1];
    return {CatmullRomPoint(k[0].eye, k[1].eye, k[2].eye, k[3].eye, t),
            CatmullRomPoint(k[0].target, k[1].target, k[2].target, k[3].target, t), elapsed};
}

float Advance(float elapsed, float dt) { return float(double(elapsed) + double(dt)); }

void DrawMark(Renderer& renderer, const DrawContext& context, const glm::vec3& at)
{
    renderer.uploadModelMatrices(context, translate(glm::mat4(1.0f), at));
    ColoredMesh& axes = *renderer.axesMesh;
    axes.bind(*context.program);
    DrawElements(axes.primitiveMode, GLsizei(axes.indexCount), GL_UNSIGNED_INT, nullptr);
}

} // namespace

glm::vec4 CatmullRomWeights(float t)
{
    const float t2 = t * t;
    const float t3 = t2 * t;
    return {2.0f * t2 - t3 - t, 3.0f * t3 - 5.0f * t2 + 2.0f, 4.0f * t2 - 3.0f * t3 + t, t3 - t2};
}

glm::vec3 CatmullRomPoint(const glm::vec3& p0, const glm::vec3& p1, const glm::vec3& p2, const glm::vec3& p3, float t)
{
    const glm::vec4 b = CatmullRomWeights(t);
    return 0.5f * (((b[0] * p0 + b[1] * p1) + b[2] * p2) + b[3] * p3);
}

glm::vec3 CatmullRomTangent(const glm::vec3& p0, const glm::vec3& p1, const glm::vec3& p2, const glm::vec3& p3, float t)
{
    // The weights' derivatives.
    const float t2 = t * t;
    const glm::vec4 b(4.0f * t - 3.0f * t2 - 1.0f, 9.0f * t2 - 10.0f * t, 8.0f * t - 9.0f * t2 + 1.0f, 3.0f * t2 - 2.0f * t);
    return 0.5f * (((b[0] * p0 + b[1] * p1) + b[2] * p2) + b[3] * p3);
}

glm::mat4 LookAtView(const glm::vec3& eye, const glm::vec3& target)
{
    const glm::vec3 f = glm::normalize(target - eye);
    const glm::vec3 s = glm::normalize(glm::vec3(-f.z, 0.0f, f.x)); // f × (0, 1, 0)
    const glm::vec3 u = glm::cross(s, f);
    glm::mat4 view(1.0f);
    view[0] = {s.x, u.x, -f.x, 0.0f};
    view[1] = {s.y, u.y, -f.y, 0.0f};
    view[2] = {s.z, u.z, -f.z, 0.0f};
    view[3] = {-glm::dot(s, eye), -glm::dot(u, eye), glm::dot(f, eye), 1.0f};
    return view;
}

KeyframeAnimation::KeyframeAnimation(std::shared_ptr<SceneObject> object, std::string pathName)
    : name(std::move(pathName)), target(std::move(object))
{
}

void KeyframeAnimation::addKeyframe(const glm::vec3& position, float time)
{
    keyframes.push_back({position, time});
    keyframesSorted = false;
}

void KeyframeAnimation::sortKeyframes()
{
    SortByTime(keyframes);
    keyframesSorted = true;
    CheckLength(name, keyframes.size());
}

float KeyframeAnimation::getDuration() const { return SecondToLastTime(keyframes); }

void KeyframeAnimation::activate()
{
    lastPosition = position(target->getTransform());
    elapsed = 0.0f;
    segment = 1;
    LogInfo("KeyframeAnimation activated");
}

void KeyframeAnimation::update(float dt)
{
    elapsed = elapsedOnClock(Advance(elapsed, dt));
    placeAt(elapsed);
}

void KeyframeAnimation::placeAt(float at)
{
    if (keyframes.size() < MinimumKeyframes)
        return;
    segment = 1; // the pose is a function of the time alone, however it was reached
    const float t = FindSegment(keyframes, at, segment);
    const Keyframe* k = &keyframes[size_t(segment) - 1];
    const glm::vec3 p = CatmullRomPoint(k[0].position, k[1].position, k[2].position, k[3].position, t);

    // The heading is the curve's own there; where the curve stands still, the last one is kept.
    const glm::vec3 d = CatmullRomTangent(k[0].position, k[1].position, k[2].position, k[3].position, t);
    if (glm::dot(d, d) > Degenerate)
        direction = glm::normalize(d);

    float offset = heightOffset;
    glm::vec3 surfaceUp = up;
    if (floatOn)
        floatOn(p, offset, surfaceUp);
    glm::mat4& m = target->transform;
    const glm::vec3 side = glm::cross(direction, surfaceUp);
    // Before the first movement, or heading straight along `up`, there is no heading to turn to:
    // the object keeps the orientation it has.
    if (glm::dot(side, side) > Degenerate) {
        const glm::vec3 right = glm::normalize(side);
        m[0] = glm::vec4(glm::cross(surfaceUp, right), 0.0f);
        m[1] = glm::vec4(surfaceUp, 0.0f);
        m[2] = glm::vec4(right, 0.0f);
    }
    m[3] = glm::vec4(p.x, p.y + offset, p.z, 1.0f);
    lastPosition = p;
}

void KeyframeAnimation::deactivate() { LogInfo("KeyframeAnimation deactivated"); }

void KeyframeAnimation::draw(Renderer& renderer, const DrawContext& context)
{
    for (const Keyframe& key : keyframes)
        DrawMark(renderer, context, key.position);
}

KeyframeLookatCamera::KeyframeLookatCamera(std::shared_ptr<Camera> driven, std::string pathName)
    : name(std::move(pathName)), camera(std::move(driven))
{
}

void KeyframeLookatCamera::addKeyframe(const glm::vec3& eye, const glm::vec3& target, float time)
{
    keyframes.push_back({eye, target, time});
    keyframesSorted = false;
}

void KeyframeLookatCamera::sortKeyframes()
{
    SortByTime(keyframes);
    keyframesSorted = true;
    CheckLength(name, keyframes.size());
}

float KeyframeLookatCamera::getDuration() const { return SecondToLastTime(keyframes); }

void KeyframeLookatCamera::activate()
{
    elapsed = 0.0f;
    segment = 1;
    LogInfo("KeyframeCamera activated");
}

void KeyframeLookatCamera::update(float dt)
{
    if (keyframes.size() < MinimumKeyframes)
        return;
    elapsed = elapsedOnClock(Advance(elapsed, dt));
    segment = 1; // the pose is a function of the time alone, however it was reached
    const LookatKeyframe at = FlightAt(keyframes, elapsed, segment);
    const glm::vec3 eye = at.eye, lookAt = at.target;

    // Looking straight up or down (or at the eye itself) leaves no side axis: keep the last view.
    const glm::vec3 f = lookAt - eye;
    if (!(f.x * f.x + f.z * f.z > Degenerate * glm::dot(f, f)))
        return;
    viewMatrix = LookAtView(eye, lookAt);
    camera->transform = inverse(viewMatrix);
    camera->viewMatrix = viewMatrix;
}

glm::vec3 KeyframeLookatCamera::eyeAt(float at) const
{
    if (keyframes.size() < MinimumKeyframes)
        return camera->transform[3];
    int32_t from = 1;
    return FlightAt(keyframes, at, from).eye;
}

void KeyframeLookatCamera::deactivate() { LogInfo("KeyframeCamera deactivated"); }

void KeyframeLookatCamera::draw(Renderer& renderer, const DrawContext& context)
{
    // A path still being built is not shown.
    if (!keyframesSorted)
        return;
    const glm::vec3 magenta(1.0f, 0.0f, 1.0f);
    for (const LookatKeyframe& key : keyframes) {
        DrawMark(renderer, context, key.eye);
        renderer.addLine(context, key.eye, magenta, key.target, magenta);
    }
}
