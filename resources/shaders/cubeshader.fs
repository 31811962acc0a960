#version 330 core
in vec3 direction;
uniform samplerCube uni_CubeMap;
uniform mat4 uni_ModelViewMatrix; // the camera's rotation
out vec4 frag_Color;
out vec4 frag_LSOcclusion;

#include "sky_grade.glsl"

void main()
{
    vec3 sky = gradeSky(texture(uni_CubeMap, direction).rgb, normalize(direction), towardsSun(mat3(uni_ModelViewMatrix)));
    frag_Color = vec4(sky, 1.0);
    // Open sky lets a little light through to the scattering pass; the sun provides the rest.
    frag_LSOcclusion = vec4(vec3(0.08 * dot(sky, vec3(0.2126, 0.7152, 0.0722))), 1.0);
}
