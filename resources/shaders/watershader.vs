#version 330 core
// The sea. Every vertex carries the ground height beneath it in y; the surface goes to the water
// level, raised by four sine wave trains, and the ground height becomes the depth of the water.
// The water mesh sits at the world origin, so the trains run along world x and z.
in vec3 in_Vertex;
uniform mat4 uni_ModelViewProjMatrix;
uniform float uni_WaterHeight;
uniform float uni_Time;
uniform float uni_Amplitude[4];
uniform float uni_Frequency[4];
uniform float uni_Phase[4];
uniform vec2 uni_Direction[4];
out vec3 worldPosition;
out float depth;     // of the still water above the ground
out float waveHeight; // above the still water

void main()
{
    depth = uni_WaterHeight - in_Vertex.y;
    float h = 0.0;
    for (int i = 0; i < 4; ++i)
        h += uni_Amplitude[i] * sin(uni_Frequency[i] * dot(uni_Direction[i], in_Vertex.xz) + uni_Phase[i] * uni_Time);
    // The waves settle over the last units of depth, so that the waterline stays where the shore
    // meets the still water and the foam drawn there.
    h *= smoothstep(0.0, 12.0, depth);
    worldPosition = vec3(in_Vertex.x, uni_WaterHeight + h, in_Vertex.z);
    waveHeight = h;
    gl_Position = uni_ModelViewProjMatrix * vec4(worldPosition, 1.0);
}
