#version 330 core
// The sea. Every vertex carries the ground height beneath it in y; the surface goes to the water
// level, raised by four sine wave trains, and the ground height becomes the depth of the water.
// The water mesh sits at the world origin, so the trains run along world x and z.
in vec3 in_Vertex;
uniform mat4 uni_ModelViewProjMatrix;
uniform float uni_WaterHeight;
uniform float uni_Time;
out vec3 worldPosition;
out float depth;     // of the still water above the ground
out float waveHeight; // above the still water

#include "waves.glsl"

void main()
{
    depth = uni_WaterHeight - in_Vertex.y;
    float h = waveSurface(in_Vertex.xz, uni_Time, depth);
    worldPosition = vec3(in_Vertex.x, uni_WaterHeight + h, in_Vertex.z);
    waveHeight = h;
    gl_Position = uni_ModelViewProjMatrix * vec4(worldPosition, 1.0);
}
