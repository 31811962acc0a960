#version 330 core
// Bubble update, vertex stage: hands each record to the geometry stage, which decides its fate.
// Fixed locations keep the update arrays valid when the program is reloaded.
layout(location = 0) in vec3 in_Vertex;
layout(location = 1) in float in_Rotation;
layout(location = 2) in float in_Scale;
layout(location = 3) in int in_PType;
layout(location = 4) in vec3 in_PVelocity;
layout(location = 5) in float in_PLifetime;

out vec3 position;
out float rotation;
out float scale;
flat out int type;
out vec3 velocity;
out float lifetime;

void main()
{
    position = in_Vertex;
    rotation = in_Rotation;
    scale = in_Scale;
    type = in_PType;
    velocity = in_PVelocity;
    lifetime = in_PLifetime;
}
