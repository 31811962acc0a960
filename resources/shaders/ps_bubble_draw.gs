#version 330 core
// A camera-facing square as wide as the record's size, never turned: the bubble's highlight stays
// where the light is. Bubbles fade with distance as the murky water swallows them, and fade out
// before they grow large on the screen right in front of the eye; distant ones keep a pixel or two
// of size, giving up opacity instead.
layout(points) in;
layout(triangle_strip, max_vertices = 4) out;
in vec4 viewPosition[];
in float size[];
uniform mat4 uni_ProjectionMatrix;
out vec2 texCoord;
out float opacity;

const float MinHalfSize = 0.003; // in normalised device units
const float ClearDistance = 30.0;
const float LostDistance = 300.0;
const float LargestHalfSize = 0.25; // in normalised device units; larger ones do not show
// Near the eye bubbles crowd and overlap, so each shows fainter there than one further off.
const float NearOpacity = 0.35;
const float FarOpacity = 0.75;

void main()
{
    if (size[0] <= 0.0)
        return; // emitters draw nothing
    vec4 center = viewPosition[0];
    float extent = 0.5 * size[0];
    float screenHalf = extent * uni_ProjectionMatrix[1][1] / max(-center.z, 0.001);
    float distance = length(center.xyz);
    float opacityHere = mix(NearOpacity, FarOpacity, smoothstep(ClearDistance, 5.0 * ClearDistance, distance));
    float visibility = opacityHere * (1.0 - smoothstep(ClearDistance, LostDistance, distance)) *
                       (1.0 - smoothstep(0.4 * LargestHalfSize, LargestHalfSize, screenHalf));
    if (visibility <= 0.0)
        return;
    float grow = max(1.0, MinHalfSize / screenHalf);
    extent *= grow;
    for (int i = 0; i < 4; ++i) {
        vec2 corner = vec2(i & 1, i >> 1) * 2.0 - 1.0;
        texCoord = corner * 0.5 + 0.5;
        opacity = visibility / (grow * grow);
        gl_Position = uni_ProjectionMatrix * (center + vec4(corner * extent, 0.0, 0.0));
        EmitVertex();
    }
    EndPrimitive();
}
