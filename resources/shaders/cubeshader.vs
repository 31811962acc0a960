#version 330 core
// The sky: the cube around the eye looks the cube map up by direction.
in vec3 in_Vertex;
uniform mat4 uni_ModelViewProjMatrix;
out vec3 direction;

void main()
{
    direction = in_Vertex;
    gl_Position = uni_ModelViewProjMatrix * vec4(in_Vertex, 1.0);
}
