#version 330 core
// Textured Phong lighting from the sun, computed per fragment in view space.
in vec3 in_Vertex;
in vec3 in_Normal;
in vec2 in_TexCoord;
uniform mat4 uni_ModelViewProjMatrix;
uniform mat4 uni_ModelViewMatrix;
uniform mat3 uni_NormalMatrix;
out vec3 viewPosition;
out vec3 viewNormal;
out vec2 texCoord;

void main()
{
    viewPosition = vec3(uni_ModelViewMatrix * vec4(in_Vertex, 1.0));
    viewNormal = uni_NormalMatrix * in_Normal;
    texCoord = in_TexCoord;
    gl_Position = uni_ModelViewProjMatrix * vec4(in_Vertex, 1.0);
}
