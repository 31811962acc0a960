// Far ground comes from coarser grids. A sample that the next coarser grid leaves out slides onto
// that grid's surface over the last fifth of its level's range, so it lies on it wherever a tile of
// the coarser level can meet it: tiles of two levels meet without a crack, and a tile that changes
// level shows no jump. in_TexCoord holds the height on the coarser surface and the sample's last
// level (above 2: every level has it).
in vec2 in_TexCoord;

#include "detail_slide.glsl"

vec3 detailedVertex(vec3 p, mat4 model)
{
    int level = int(in_TexCoord.y);
    if (level > 2)
        return p;
    return vec3(p.x, mix(p.y, in_TexCoord.x, detailSlide(level, vec3(model * vec4(p, 1.0)))), p.z);
}
