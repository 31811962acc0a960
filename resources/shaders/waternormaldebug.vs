#version 330 core
// Debug view of the sea's normals: each vertex of the water surface, with the normal of the four
// wave trains there, for the geometry stage to turn into a line.
in vec3 in_Vertex;
uniform float uni_WaterHeight;
uniform float uni_Time;
out vec3 normal;

#include "waves.glsl"

void main()
{
    // On the surface as the water program places it, settled near the shore, and so is its slope.
    float depth = uni_WaterHeight - in_Vertex.y;
    vec2 slope = vec2(0.0);
    for (int i = 0; i < 4; ++i)
        slope += uni_Amplitude[i] * uni_Frequency[i] * cos(wavePhase(i, in_Vertex.xz, uni_Time)) * uni_Direction[i];
    slope *= smoothstep(0.0, uni_WaveSettleDepth, depth);
    normal = normalize(vec3(-slope.x, 1.0, -slope.y));
    float h = waveSurface(in_Vertex.xz, uni_Time, depth);
    gl_Position = vec4(in_Vertex.x, uni_WaterHeight + h, in_Vertex.z, 1.0);
}
