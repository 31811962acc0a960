// How far a sample that the next coarser grid leaves out has slid onto that grid's surface: not at
// all before the last fifth of its level's range, wholly at its end. The ranges are spaced for this
// slide (see DetailRanges), for the ground and the sea alike.
uniform vec3 uni_CameraPos;
uniform vec4 uni_DetailRanges; // where levels 0, 1, 2 and 3 end, by distance from the eye

float detailSlide(int level, vec3 worldPoint)
{
    float end = uni_DetailRanges[level];
    return clamp((distance(worldPoint, uni_CameraPos) - 0.8 * end) / (0.2 * end), 0.0, 1.0);
}
