#version 330 core
// Round bubbles from the bubble texture.
in vec2 texCoord;
in float opacity;
uniform sampler2D uni_DiffuseMap;
out vec4 frag_Color;
out vec4 frag_LSOcclusion;

void main()
{
    vec4 bubble = texture(uni_DiffuseMap, texCoord);
    frag_Color = vec4(bubble.rgb, bubble.a * opacity);
    frag_LSOcclusion = vec4(0.0, 0.0, 0.0, bubble.a * opacity);
}
