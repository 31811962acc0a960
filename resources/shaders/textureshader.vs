#version 330 core
// The diffuse texture, unlit.
in vec3 in_Vertex;
in vec2 in_TexCoord;
uniform mat4 uni_ModelViewProjMatrix;
out vec2 texCoord;

void main()
{
    texCoord = in_TexCoord;
    gl_Position = uni_ModelViewProjMatrix * vec4(in_Vertex, 1.0);
}
