#version 330 core
// The opening: the title fades in over black; the black then dissolves into the scene along a
// rippling front, and the title ripples away.
in vec2 texCoord;
uniform sampler2D uni_DiffuseMap;   // the title logo, with alpha
uniform vec2 uni_Screensize;
uniform float uni_IntroFadeIn;      // 0…1: the title appears
uniform float uni_IntroBlend;       // 0…1: the black gives way to the scene
uniform float uni_IntroWavyness;    // 0…1: the title starts to ripple
uniform float uni_IntroFadeOut;     // 0…1: the title is gone
uniform float uni_Time;
out vec4 frag_Color;
out vec4 frag_LSOcclusion;

const float LogoWidth = 0.62; // of the screen's width

void main()
{
    // Aspect-correct coordinates around the centre, y up, x across −0.5…0.5 of the width.
    vec2 p = (texCoord - 0.5) * vec2(1.0, uni_Screensize.y / uni_Screensize.x);

    // The black dissolves from the centre outwards along a front with ripples running around it.
    float ripple = 0.035 * sin(atan(p.y, p.x) * 7.0 + uni_Time * 2.3) + 0.02 * sin(length(p) * 40.0 - uni_Time * 4.0);
    float front = uni_IntroBlend * 0.95 - 0.1;
    float black = smoothstep(front - 0.06, front + 0.06, length(p) + ripple);
    // Whole before the dissolve begins (the ripples would let the scene through at the centre), gone
    // once it ends.
    black = uni_IntroBlend <= 0.0 ? 1.0 : uni_IntroBlend >= 1.0 ? 0.0 : black;

    // The title, rippling as it goes.
    vec2 logoSize = vec2(textureSize(uni_DiffuseMap, 0));
    vec2 q = p / LogoWidth * vec2(1.0, logoSize.x / logoSize.y) + 0.5;
    float wave = uni_IntroWavyness * uni_IntroWavyness;
    q += wave * vec2(sin(q.y * 24.0 + uni_Time * 5.0), cos(q.x * 18.0 + uni_Time * 4.0)) * 0.03;
    vec4 logo = texture(uni_DiffuseMap, q);
    float inside = step(0.0, q.x) * step(q.x, 1.0) * step(0.0, q.y) * step(q.y, 1.0);
    float logoAlpha = logo.a * inside * uni_IntroFadeIn * (1.0 - uni_IntroFadeOut);

    // Title over black over the scene, as one colour with its coverage.
    float alpha = logoAlpha + black * (1.0 - logoAlpha);
    vec3 color = alpha > 0.0 ? logo.rgb * logoAlpha / alpha : vec3(0.0);
    frag_Color = vec4(color, alpha);
    frag_LSOcclusion = vec4(0.0);
}
