#version 330 core
// The sky behind everything: the screen quad, with the way each corner looks into the world.
in vec2 in_2DPosition;
uniform mat4 uni_InverseViewProjectionMatrix;
out vec3 lookDirection;

void main()
{
    vec4 near = uni_InverseViewProjectionMatrix * vec4(in_2DPosition, -1.0, 1.0);
    vec4 far = uni_InverseViewProjectionMatrix * vec4(in_2DPosition, 1.0, 1.0);
    lookDirection = far.xyz / far.w - near.xyz / near.w;
    gl_Position = vec4(in_2DPosition, 1.0, 1.0);
}
