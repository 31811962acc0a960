#version 330 core
// Debug view of the sea's normals: each vertex of the water surface, with the normal of the four
// wave trains there, for the geometry stage to turn into a line.
in vec3 in_Vertex;
uniform float uni_WaterHeight;
uniform float uni_Time;
uniform float uni_Amplitude[4];
uniform float uni_Frequency[4];
uniform float uni_Phase[4];
uniform vec2 uni_Direction[4];
out vec3 normal;

void main()
{
    float h = 0.0;
    vec2 slope = vec2(0.0);
    for (int i = 0; i < 4; ++i) {
        float theta = uni_Frequency[i] * dot(uni_Direction[i], in_Vertex.xz) + uni_Phase[i] * uni_Time;
        h += uni_Amplitude[i] * sin(theta);
        slope += uni_Amplitude[i] * uni_Frequency[i] * cos(theta) * uni_Direction[i];
    }
    normal = normalize(vec3(-slope.x, 1.0, -slope.y));
    // On the surface as the water program places it, settled near the shore.
    h *= smoothstep(0.0, 12.0, uni_WaterHeight - in_Vertex.y);
    gl_Position = vec4(in_Vertex.x, uni_WaterHeight + h, in_Vertex.z, 1.0);
}
