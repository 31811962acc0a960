#version 330 core
// Everything solid: the model and the floor, lit in view space, with the point's place in the
// shadow map and its world normal for the light from the sky and the floor.
in vec3 in_Vertex;
in vec3 in_Normal;
in vec2 in_TexCoord;
uniform mat4 uni_ModelViewProjMatrix;
uniform mat4 uni_ModelViewMatrix;
uniform mat4 uni_ModelMatrix;
uniform mat3 uni_NormalMatrix;
uniform mat4 uni_ModelLightMatrix;
out vec3 viewPosition;
out vec3 viewNormal;
out vec3 worldNormal;
out vec2 texCoord;
out vec4 shadowCoord;

void main()
{
    viewPosition = vec3(uni_ModelViewMatrix * vec4(in_Vertex, 1.0));
    viewNormal = uni_NormalMatrix * in_Normal;
    worldNormal = mat3(uni_ModelMatrix) * in_Normal; // models are placed without stretching
    texCoord = in_TexCoord;
    shadowCoord = uni_ModelLightMatrix * vec4(in_Vertex, 1.0);
    gl_Position = uni_ModelViewProjMatrix * vec4(in_Vertex, 1.0);
}
