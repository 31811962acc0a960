#version 330 core
in vec2 texCoord;
out vec4 frag_Color;
out vec4 frag_LSOcclusion;

void main()
{
    vec2 cell = floor(texCoord * 8.0);
    float checker = mod(cell.x + cell.y, 2.0);
    frag_Color = vec4(mix(vec3(0.15), vec3(0.85), checker), 1.0);
    frag_LSOcclusion = vec4(0.0);
}
