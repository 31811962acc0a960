#version 330 core
// Full-screen quad: clip-space corners in, texture coordinates 0…1 out.
in vec2 in_2DPosition;
out vec2 texCoord;

void main()
{
    texCoord = in_2DPosition * 0.5 + 0.5;
    gl_Position = vec4(in_2DPosition, 0.0, 1.0);
}
