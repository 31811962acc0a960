#version 330 core
// The sea. Every vertex carries the ground height beneath it in y; the surface goes to the water
// level, raised by four sine wave trains, and the ground height becomes the depth of the water.
// The water mesh sits at the world origin, so the trains run along world x and z.
in vec3 in_Vertex;
// A sample that the next coarser grid leaves out slides onto that grid's surface over the last
// fifth of its level's range, as the ground's do: in_Normal holds the offset (x, z) to the coarser
// samples on either side and the sample's last level (y; above 2: every level has it),
// in_TexCoord their ground heights.
in vec3 in_Normal;
in vec2 in_TexCoord;
uniform mat4 uni_ModelViewProjMatrix;
uniform float uni_WaterHeight;
uniform float uni_Time;
out vec3 worldPosition;
out float depth;     // of the still water above the ground
out float waveHeight; // above the still water

#include "waves.glsl"
#include "detail_slide.glsl"

void main()
{
    vec2 p = in_Vertex.xz;
    depth = uni_WaterHeight - in_Vertex.y;
    float h = waveSurface(p, uni_Time, depth);
    int level = int(in_Normal.y);
    if (level <= 2) {
        float slide = detailSlide(level, vec3(p.x, uni_WaterHeight, p.y));
        vec2 depths = uni_WaterHeight - in_TexCoord;
        float coarser = 0.5 * (waveSurface(p - in_Normal.xz, uni_Time, depths.x) +
                               waveSurface(p + in_Normal.xz, uni_Time, depths.y));
        h = mix(h, coarser, slide);
        depth = mix(depth, 0.5 * (depths.x + depths.y), slide);
    }
    worldPosition = vec3(p.x, uni_WaterHeight + h, p.y);
    waveHeight = h;
    gl_Position = uni_ModelViewProjMatrix * vec4(worldPosition, 1.0);
}
