#version 330 core
// One short line per point, from the surface along its normal.
layout(points) in;
layout(line_strip, max_vertices = 2) out;
in vec3 normal[];
uniform mat4 uni_ModelViewProjMatrix;
out float along; // 0 at the surface, 1 at the tip

const float Length = 12.0;

void main()
{
    vec4 base = gl_in[0].gl_Position;
    along = 0.0;
    gl_Position = uni_ModelViewProjMatrix * base;
    EmitVertex();
    along = 1.0;
    gl_Position = uni_ModelViewProjMatrix * (base + vec4(normal[0] * Length, 0.0));
    EmitVertex();
    EndPrimitive();
}
