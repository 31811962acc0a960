#version 330 core
in vec2 offset;
uniform mat4 uni_ModelViewMatrix; // the camera's rotation: the sprite itself is not turned
out vec4 frag_Color;
out vec4 frag_LSOcclusion;

#include "sky_grade.glsl"

void main()
{
    float r = length(offset);
    float disc = 1.0 - smoothstep(0.13, 0.16, r);   // the bright core with a crisp but smooth rim
    float glow = exp(-r * 9.0) * 0.9;               // close corona
    float halo = exp(-r * 3.2) * 0.35 * (1.0 - smoothstep(0.7, 1.0, r)); // wide soft halo
    float intensity = clamp(disc + glow + halo, 0.0, 1.0);
    vec3 color = mix(vec3(1.0, 0.78, 0.52), vec3(1.0, 0.98, 0.92), disc) * sunTint(towardsSun(mat3(uni_ModelViewMatrix)));
    frag_Color = vec4(color, intensity);
    frag_LSOcclusion = vec4(vec3(clamp(disc + glow * 0.8, 0.0, 1.0)), intensity);
}
