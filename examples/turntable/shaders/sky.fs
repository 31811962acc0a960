#version 330 core
// From the haze at the horizon up to the deep blue overhead, quickly, so that text over the sky
// stands out; below the horizon only haze.
in vec3 lookDirection;
out vec4 frag_Color;

#include "palette.glsl"

void main()
{
    float elevation = max(normalize(lookDirection).y, 0.0);
    frag_Color = vec4(mix(Horizon, Overhead, 1.0 - exp(-7.0 * elevation)), 1.0);
}
