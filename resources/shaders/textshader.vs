#version 330 core
// Text quads, already in normalised device units at their size on the screen; only moved into place.
in vec2 in_Vertex;
in vec2 in_TexCoord;
uniform mat3 uni_TextMatrix;
out vec2 texCoord;

void main()
{
    texCoord = in_TexCoord;
    gl_Position = vec4((uni_TextMatrix * vec3(in_Vertex, 1.0)).xy, 0.0, 1.0);
}
