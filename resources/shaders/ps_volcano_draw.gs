#version 330 core
// A camera-facing square as wide as the record's size in world units, turned by its rotation.
// Sprites that would shrink below a pixel or two keep that size and give up strength instead, so
// distant sparks neither vanish nor flicker. Built with GLOW, for the glow target: only what glows,
// the lava and the embers.
layout(points) in;
layout(triangle_strip, max_vertices = 4) out;
in vec4 viewPosition[];
in float size[];
in float turn[];
in vec3 litBy[];
uniform mat4 uni_ProjectionMatrix;
out vec2 texCoord;
out float spriteSize;
out float coverage;
flat out float twinkle;
out vec3 light;

const float MinHalfSize = 0.004; // in normalised device units
const float SmokeSize = 64.0;    // see ps_volcano

void main()
{
    if (size[0] <= 0.0)
        return; // sources draw nothing
#ifdef GLOW
    if (size[0] >= SmokeSize)
        return;
#endif
    vec4 center = viewPosition[0];
    float extent = 0.5 * size[0];
    float screenHalf = extent * uni_ProjectionMatrix[1][1] / max(-center.z, 0.001);
    float grow = max(1.0, MinHalfSize / screenHalf);
    extent *= grow;
    float c = cos(turn[0]), s = sin(turn[0]);
    mat2 rotation = mat2(c, s, -s, c);
    for (int i = 0; i < 4; ++i) {
        vec2 corner = vec2(i & 1, i >> 1) * 2.0 - 1.0;
        texCoord = corner * 0.5 + 0.5;
        spriteSize = size[0];
        coverage = 1.0 / (grow * grow);
        // Embers turn quickly: their turn makes them flare and fade.
        twinkle = 0.7 + 0.3 * sin(turn[0] * 5.0);
        light = litBy[0];
        gl_Position = uni_ProjectionMatrix * (center + vec4(rotation * corner * extent, 0.0, 0.0));
        EmitVertex();
    }
    EndPrimitive();
}
