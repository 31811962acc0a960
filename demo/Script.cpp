// The show's screenplay: the camera's flight, the duck's swim, the intro and closing fades, the
// sun's course, the music, the sea-floor showcase and the eruption, each at its time.
#include "ShowScript.h"

#include "ShowEvents.h"
#include "ShowScene.h"

#include <glm/glm.hpp>

namespace {

struct FlightRow {
    float time;
    glm::dvec3 eye;
    glm::dvec3 lookAt;
    bool watchesDuck; // looks at the duck's row 3 at its swimming height instead
};

// Seconds after the flight starts; rows 0 and 1 repeat the start and row 25 only shapes the end.
const FlightRow Flight[] = {
    {0, {1930, 380, -1370}, {906.1739, 527.5797, -2732.0640}, false},
    {0, {1930, 380, -1370}, {906.1739, 527.5797, -2732.0640}, false},
    {5, {1871.3799, 414.8862, -1872.1564}, {725.3204, 0, -1525.5925}, true},
    {8, {1323.0396, 391.1063, -1946.3462}, {725.3204, 0, -1525.5925}, true},
    {14, {1004.1479, 390.9235, -109.6924}, {604.8910, 263.8480, -867.8942}, false},
    {18, {129.9791, 285.0670, -717.9597}, {-514.3744, 577.2225, -1348.0762}, false},
    {22, {-165.0490, 298.3522, -1017.0621}, {-642.2448, 490.9995, -1443.7249}, false},
    {25, {-559.0011, 343.7990, -1204.5686}, {-896.6024, 500.7081, -1587.5024}, false},
    {29, {-646.5571, 313.0996, -974.8370}, {-830.9164, 353.6233, -1089.2202}, false},
    {33, {-745.0104, 288.4383, -640.3085}, {-839.2549, 313.1010, -718.2742}, false},
    {37, {-2841.3672, 260.9241, 144.2904}, {-2761.7456, 252.6541, 429.4588}, false},
    {41, {-2243.3408, 231.5044, 626.5001}, {-2335.6125, 261.6378, 826.1935}, false},
    {44, {-1664.8439, 232.0297, 1117.7119}, {-2036.9650, 285.6561, 1121.6091}, false},
    {48, {-1478.6663, 384.0486, 1613.2253}, {-1152.9196, 288.0548, 1305.1814}, false},
    {51, {-680.9803, 780.5169, 939.8431}, {-639.8987, 667.2761, 884.9277}, false},
    {53, {-435.4595, 150.2193, 624.9935}, {-300.8446, 40.0462, 582.2129}, false},
    {55, {-300.8446, 40.0463, 582.2129}, {-13.5045, 66.4408, 544.6349}, false},
    {58, {-102.0517, 67.7617, 577.9176}, {-13.5045, 66.4408, 544.6349}, false},
    {62, {256.1243, 88.8442, 586.6080}, {300.3602, 88.8442, 534.6309}, false},
    {65, {481.3328, 92.5922, 423.2240}, {481.3328, 63.0508, 223.1697}, false},
    {70, {538.3690, 96.0460, -78.1215}, {663.2578, 81.1162, 139.9463}, false},
    {74, {796.9943, 170.7017, 349.3483}, {822.6423, 224.5596, 403.8525}, false},
    {78, {1214.9103, 388.6755, 852.2216}, {1193.1604, 368.0495, 920.7861}, false},
    {85, {1610.7245, 621.9204, 1640.0693}, {23.9882, 709.6838, -77.3887}, false},
    {95, {1782.3495, 647.6854, 1771.1027}, {23.9882, 709.6838, -77.3887}, false},
    {99, {1610.7245, 621.9204, 1640.0693}, {0, 0, 0}, false},
};

// Seconds after the swim starts; rows 0 and 9 only shape the ends.
const struct {
    float x, z, time;
} Swim[] = {
    {2669.8926f, -3695.1575f, -99}, {2117.8545f, -3063.2068f, 0}, {1130.4935f, -2287.0674f, 7},
    {725.32043f, -1525.5925f, 14},  {819.81793f, -506.58078f, 21}, {620.6007f, 1268.023f, 28},
    {-3000, -1500, 35},             {-2100, -40, 42},              {-1300, 240, 49},
    {500, -350, 99},
};

// A point one unit from the eye towards where it looks, computed in double.
glm::vec3 OneUnitAhead(const glm::dvec3& eye, const glm::dvec3& lookAt)
{
    return glm::vec3(eye + (lookAt - eye) / glm::length(lookAt - eye));
}

} // namespace

ShowScript::ShowScript(ShowScene& scene, Soundtrack& soundtrack)
{
    buildCameraPath(scene);
    buildDuckPath(scene);

    // The flight's first pose, so the camera is in place before the first frame is drawn.
    const glm::dvec3 startEye(1930, 380, -1370);
    const glm::dvec3 startDirection(-0.5986143, 0.086287394, -0.7963764);
    const glm::mat4 pose = inverse(LookAtView(glm::vec3(startEye), glm::vec3(startEye + startDirection)));
    timeline.addItem(std::make_shared<SetCameraEvent>(scene.cinematicCamera, pose), 0.0f);

    const auto ramp = [this](std::shared_ptr<LinearTimelineInterpolator>& member, float duration, float start) {
        member = std::make_shared<LinearTimelineInterpolator>(duration);
        timeline.addItem(member, start);
    };
    const auto flag = [this](std::shared_ptr<BooleanDuration>& member, float duration, float start) {
        member = std::make_shared<BooleanDuration>(duration);
        timeline.addItem(member, start);
    };
    ramp(introFadeIn, 4.0f, 1.0f);
    timeline.addItem(std::make_shared<QuackChangeEvent>(soundtrack, false), 5.0f);
    ramp(introBlend, 4.0f, 7.0f);
    ramp(introWavyness, 2.0f, 11.0f);
    ramp(introFadeOut, 2.0f, 11.0f);
    for (int track = 1; track <= int(MusicStarts.size()); ++track)
        timeline.addItem(std::make_shared<StartMusicEvent>(soundtrack, track), MusicStarts[size_t(track - 1)]);
    ramp(sunRise, 5.0f, 19.0f);
    timeline.addItem(std::make_shared<QuackChangeEvent>(soundtrack, true), 40.0f);
    flag(showcaseActive, 25.0f, 65.0f);
    ramp(sunSet, 30.0f, 95.0f);
    flag(eruptionActive, EruptionLength, EruptionStart);
    ramp(outroFade, 10.0f, 115.0f);
    ramp(creditsFade, 17.0f, 123.0f);
}

const std::vector<Act>& ShowScript::Acts()
{
    static const std::vector<Act> acts = {
        {"intro", 0.0f},           {"the duck on the water", CameraPathStart}, {"over the island", 35.0f},
        {"under water", 70.0f},    {"the eruption", 100.0f},                   {"closing fade", 115.0f},
        {"credits", 123.0f},
    };
    return acts;
}

void ShowScript::buildCameraPath(ShowScene& scene)
{
    cameraPath = std::make_shared<KeyframeLookatCamera>(scene.cinematicCamera, "the camera's flight");
    const glm::dvec3 duckWatch(725.3204, double(scene.terrain->waterHeight) - 20.0, -1525.5925);
    for (const FlightRow& row : Flight)
        cameraPath->addKeyframe(glm::vec3(row.eye), OneUnitAhead(row.eye, row.watchesDuck ? duckWatch : row.lookAt),
                                row.time);
    cameraPath->sortKeyframes();
    timeline.addItem(cameraPath, CameraPathStart);
}

void ShowScript::buildDuckPath(ShowScene& scene)
{
    duckPath = std::make_shared<KeyframeAnimation>(scene.duck, "the duck's swim");
    // The duck rides the waves at the point of its path, at the show's time.
    duckPath->floatOn = [this, terrain = scene.terrain](const glm::vec3& p, float& height, glm::vec3& up) {
        const float t = timeline.getTime();
        height = waveHeightAt(*terrain, p.x, p.z, t);
        up = waveNormalAt(*terrain, p.x, p.z, t);
    };
    const float swimHeight = scene.terrain->waterHeight - 20.0f;
    for (const auto& row : Swim)
        duckPath->addKeyframe({row.x, swimHeight, row.z}, row.time);
    duckPath->sortKeyframes();
    timeline.addItem(duckPath, DuckPathStart);
}
