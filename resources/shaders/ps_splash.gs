#version 330 core
// The churned water around a diver: type-1 records rise at their own speeds with a lively wobble
// and start again at the bottom of the column once they pass the surface, so the column never
// empties. Records of other types are kept as they are.
layout(points) in;
layout(points, max_vertices = 1) out;

in vec3 position[];
in float rotation[];
in float scale[];
flat in int type[];
in vec3 velocity[];
in float lifetime[];

uniform float uni_Time;
uniform float uni_TimeDelta;
uniform float uni_WaterHeight; // the still water's level

out vec3 out_Position;
out float out_Rotation;
out float out_Scale;
flat out int out_Type;
out vec3 out_Velocity;
out float out_Lifetime;

const int Churn = 1;
const float ColumnHeight = 220.0; // the column reaches this far below the still water

void emit(vec3 p, float r, float s, int t, vec3 v, float l)
{
    out_Position = p;
    out_Rotation = r;
    out_Scale = s;
    out_Type = t;
    out_Velocity = v;
    out_Lifetime = l;
    EmitVertex();
    EndPrimitive();
}

void main()
{
    float dt = uni_TimeDelta;
    if (type[0] != Churn) {
        emit(position[0], rotation[0], scale[0], type[0], velocity[0], lifetime[0]);
        return;
    }
    // Each record's own rise speed and size give it its own wobble.
    float rise = velocity[0].y;
    float phase = rise * 1.37 + scale[0] * 2.71;
    vec2 wobble = (6.0 + 0.5 * scale[0]) * vec2(sin(uni_Time * 2.3 + phase), cos(uni_Time * 1.9 + phase * 1.3));
    vec3 v = vec3(wobble.x, rise, wobble.y);
    vec3 p = position[0] + v * dt;
    if (p.y > uni_WaterHeight)
        p.y -= ColumnHeight * ceil((p.y - uni_WaterHeight) / ColumnHeight);
    emit(p, rotation[0], scale[0], Churn, v, lifetime[0] + dt);
}
