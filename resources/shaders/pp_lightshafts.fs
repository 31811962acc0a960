#version 330 core
// Sun shafts: the occlusion image (bright where the sun and the open sky are seen, dark where
// palms, rocks or smoke stand in front of them) blurred radially towards the sun's screen position.
// Written to a small target of its own; the scatter pass adds it over the scene.
in vec2 texCoord;
uniform sampler2D uni_LightScatterTexture;  // the occlusion image, sampled strongly blurred
uniform vec2 uni_LightPosScreenSpace;       // the sun, 0…1 across the screen
out vec4 frag_Color;

const int Samples = 50;
const float Density = 0.92;   // how far towards the sun the samples reach
const float Decay = 0.965;    // each step nearer the sun counts a little less

void main()
{
    // Shafts fade as the sun leaves the screen; far outside it their direction means nothing.
    vec2 outside = max(abs(uni_LightPosScreenSpace - 0.5) - 0.5, 0.0);
    float onScreen = 1.0 - smoothstep(0.0, 0.6, length(outside));
    if (onScreen <= 0.0) {
        frag_Color = vec4(0.0);
        return;
    }

    vec2 step = (texCoord - uni_LightPosScreenSpace) * (Density / float(Samples));
    vec2 uv = texCoord;
    float weight = 1.0;
    float light = 0.0;
    for (int i = 0; i < Samples; ++i) {
        uv -= step;
        light += texture(uni_LightScatterTexture, clamp(uv, 0.0, 1.0)).r * weight;
        weight *= Decay;
    }
    frag_Color = vec4(light / float(Samples) * onScreen);
}
