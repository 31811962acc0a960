#version 330 core
layout(points) in;
layout(triangle_strip, max_vertices = 4) out;
uniform mat4 uni_ProjectionMatrix;
out vec2 offset; // −1…1 across the quad

// Half-size of the quad in view units at the sprite's distance of 10: the disc is a small part of
// it, the rest is the halo.
const float HalfSize = 2.4;

void main()
{
    vec4 center = gl_in[0].gl_Position;
    for (int i = 0; i < 4; ++i) {
        vec2 corner = vec2(i & 1, i >> 1) * 2.0 - 1.0;
        offset = corner;
        gl_Position = uni_ProjectionMatrix * (center + vec4(corner * HalfSize, 0.0, 0.0));
        EmitVertex();
    }
    EndPrimitive();
}
