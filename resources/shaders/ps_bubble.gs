#version 330 core
// Bubbles. Type-0 records are emitters on the sea floor: they keep themselves, hidden (a negative
// size holds the size of the bubbles they release; the lifetime counts down to the next release),
// and two or three times a second release one or two bubbles. Bubbles (type 1) rise the faster the larger
// they are, wobble, grow a little as the pressure drops, and burst as their top reaches the waves'
// surface, which is drawn in front of whatever would rise beyond it.
layout(points) in;
layout(points, max_vertices = 3) out;

in vec3 position[];
in float rotation[];
in float scale[];
flat in int type[];
in vec3 velocity[];
in float lifetime[];

uniform float uni_Time;
uniform float uni_TimeDelta;
uniform float uni_WaterHeight; // the still water's level
uniform sampler1D uni_RandomTexture;

#include "waves.glsl"

out vec3 out_Position;
out float out_Rotation;
out float out_Scale;
flat out int out_Type;
out vec3 out_Velocity;
out float out_Lifetime;

const int Emitter = 0;
const int Bubble = 1;

const float Pi = 3.14159265;
const float MaxAge = 30.0; // no water here is deep enough to need longer
const float Growth = 0.025; // relative growth per second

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

// Whether a bubble of size s at p lies wholly under the surface as the open sea places it, with a
// little to spare: the mesh's straight edges cut under the crests.
bool underSurface(vec3 p, float s)
{
    return p.y + 0.5 * s < uni_WaterHeight + waveSurface(p.xz, uni_Time, uni_WaveSettleDepth) - 0.5;
}

uint hash(uint x)
{
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

// A vector in −1…1 from the renderer's random table, different for every draw, record and time.
uint draws = 0u;
vec3 random3()
{
    uint key = hash(floatBitsToUint(uni_Time) ^ hash(uint(gl_PrimitiveIDIn) * 16u + draws++));
    uint entries = uint(max(textureSize(uni_RandomTexture, 0), 1));
    return texelFetch(uni_RandomTexture, int(key % entries), 0).xyz;
}

void main()
{
    float dt = uni_TimeDelta;
    if (type[0] == Emitter) {
        float size = abs(scale[0]);
        float wait = lifetime[0] - dt;
        int count = 0;
        if (wait <= 0.0) {
            vec3 a = random3();
            count = a.x < 0.0 ? 1 : 2;
            wait = max(wait, 0.0) + 0.5 + 0.25 * a.y;
        }
        emit(position[0], rotation[0], -size, Emitter, velocity[0], wait);
        for (int i = 0; i < count; ++i) {
            vec3 b = random3();
            float s = size * (0.45 + 0.55 * abs(b.x));
            vec3 p = position[0] + vec3(4.0 * b.y, 0.5 * s, 4.0 * b.z);
            if (underSurface(p, s))
                emit(p, b.z * Pi, s, Bubble, vec3(0.0, 18.0 + 1.4 * s + 6.0 * b.y, 0.0), 0.0);
        }
    } else if (type[0] == Bubble) {
        float age = lifetime[0] + dt;
        float s = scale[0] * (1.0 + Growth * dt);
        // The wobble keeps the phase the bubble was born with (in its rotation, which the draw
        // program does not use).
        float phase = rotation[0];
        vec2 wobble = (2.0 + 0.25 * s) * vec2(sin(age * 3.1 + phase), cos(age * 2.3 + phase * 1.7));
        vec3 v = vec3(wobble.x, velocity[0].y, wobble.y);
        vec3 p = position[0] + v * dt;
        if (!underSurface(p, s) || age > MaxAge)
            return; // burst at the surface
        emit(p, phase, s, Bubble, v, age);
    } else {
        emit(position[0], rotation[0], scale[0], type[0], velocity[0], lifetime[0]);
    }
}
