#version 330 core
// The end of the day: black drawn over the frame, from the edges inwards, complete at 1.
in vec2 texCoord;
uniform float uni_IntroFadeOut; // 0 nothing, 1 black
out vec4 frag_Color;
out vec4 frag_LSOcclusion;

void main()
{
    float edge = length(texCoord - 0.5) * 1.4142; // 0 at the centre, 1 in the corners
    float amount = clamp(uni_IntroFadeOut * 1.35 - (1.0 - edge) * 0.35, 0.0, 1.0);
    frag_Color = vec4(0.0, 0.0, 0.0, amount);
    frag_LSOcclusion = vec4(0.0);
}
