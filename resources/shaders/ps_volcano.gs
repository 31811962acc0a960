#version 330 core
// Volcano update. Type-0 records are the sources in the crater: they keep themselves and emit lava
// bombs, embers and smoke at steady average rates, so some two and a half thousand records are
// alive at a time. Bombs fly out with random speeds, fall under gravity, shrink as they cool and die
// after a few seconds; embers are sparks torn off the jet that the hot air carries for longer,
// slowly cooling; smoke rises, slows, spreads, drifts with the wind and thins out as it grows.
// ps_volcano_draw reads a sprite's look from its size alone: below CoolSize an ember, up to
// SmokeSize a glowing bomb (the smaller, the cooler of each), from there on smoke (the larger, the
// thinner). Sources have size 0.
layout(points) in;
layout(points, max_vertices = 39) out;

in vec3 position[];
in float rotation[];
in float scale[];
flat in int type[];
in vec3 velocity[];
in float lifetime[];

uniform float uni_Time;
uniform float uni_TimeDelta;
uniform sampler1D uni_RandomTexture;

out vec3 out_Position;
out float out_Rotation;
out float out_Scale;
flat out int out_Type;
out vec3 out_Velocity;
out float out_Lifetime;

const int Source = 0;
const int Bomb = 1;
const int Smoke = 2;
const int Ember = 3;

const float Pi = 3.14159265;
// Average births per second and source. A long pass adds at most the Max… counts and drops the
// rest rather than flooding the buffer.
const float LavaRate = 120.0;
const float SmokeRate = 3.0;
const int MaxLavaPerPass = 24;
const int MaxSmokePerPass = 4;
const float EmberRate = 45.0;
const int MaxEmbersPerPass = 10;

const float Gravity = 100.0;
const float Cooling = 6.0;     // size a bomb loses per second
const float CoolSize = 8.0;    // a bomb shrinks no further; embers stay below it

const float EmberSize = 7.5;      // when torn off the jet
const float EmberEndSize = 1.5;   // cold
const float EmberCooling = 0.65;  // size lost per second
const float EmberLift = 0.55;     // of gravity the hot air takes off them

const float SmokeSize = 64.0;     // the smallest puff; ps_volcano_draw knows it too
const float SmokeEndSize = 380.0; // fully thinned out; ps_volcano_draw knows it too
const float SmokeGrowth = 22.0;   // size gained per second
const float SmokeRise = 40.0;     // the speed a puff settles to
const vec2 Wind = vec2(22.0, -8.0);

// Source records keep their counters where nothing else needs the room: the fractional births
// still owed in velocity.x (bombs), velocity.y (embers; the seeds' −100 counts as none) and
// velocity.z (smoke), the time since the first pass in lifetime.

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

uint hash(uint x)
{
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

// A vector in −1…1 from the renderer's random table: a different entry for every draw of a pass,
// every record and every pass time, and the same one for the same time, so a replay repeats itself.
uint draws = 0u;
vec3 random3()
{
    uint key = hash(floatBitsToUint(uni_Time) ^ hash(uint(gl_PrimitiveIDIn) * 64u + draws++));
    uint entries = uint(max(textureSize(uni_RandomTexture, 0), 1));
    return texelFetch(uni_RandomTexture, int(key % entries), 0).xyz;
}

void erupt()
{
    float dt = uni_TimeDelta;
    float age = lifetime[0] + dt;
    // Slow surges make the fountain breathe; averaged over time they come to 1.
    float surge = 0.55 + 1.5 * pow(0.5 + 0.5 * sin(age * 1.3 + 2.0 * sin(age * 0.37)), 3.0);
    float lava = velocity[0].x + LavaRate * surge * dt;
    float embers = max(velocity[0].y, 0.0) + EmberRate * surge * dt;
    float smoke = velocity[0].z + SmokeRate * dt;
    int lavaCount = min(int(lava), MaxLavaPerPass);
    int emberCount = min(int(embers), MaxEmbersPerPass);
    int smokeCount = min(int(smoke), MaxSmokePerPass);
    emit(position[0], rotation[0], scale[0], Source, vec3(fract(lava), fract(embers), fract(smoke)), age);

    for (int i = 0; i < lavaCount; ++i) {
        vec3 a = random3(), b = random3();
        vec3 heading = vec3(cos(a.x * Pi), 0.0, sin(a.x * Pi));
        // Most of it leaves as a hot, steep jet; the rest spatters wide and cools sooner.
        bool jet = b.z > -0.2;
        vec3 v = jet ? heading * (5.0 + 30.0 * abs(a.y)) + vec3(0.0, 310.0 + 50.0 * a.z, 0.0)
                     : heading * (40.0 + 70.0 * abs(a.y)) + vec3(0.0, 215.0 + 65.0 * a.z, 0.0);
        float size = jet ? 51.0 + 7.0 * b.x : 33.0 + 7.0 * b.x;
        vec3 p = position[0] + heading * 20.0 * abs(b.x);
        // Born at some moment of the pass, so a burst leaves as a stream rather than a clump.
        p += v * dt * (0.5 + 0.5 * b.y);
        emit(p, b.x * Pi, size, Bomb, v, 5.0 + b.y);
    }
    for (int i = 0; i < emberCount; ++i) {
        vec3 a = random3(), b = random3();
        vec3 heading = vec3(cos(a.x * Pi), 0.0, sin(a.x * Pi));
        // From anywhere along the lower jet, flung wider than the bombs.
        vec3 v = heading * (25.0 + 75.0 * abs(a.y)) + vec3(0.0, 170.0 + 90.0 * a.z, 0.0);
        vec3 p = position[0] + heading * 15.0 * abs(b.x) + vec3(0.0, 60.0 + 60.0 * b.y, 0.0);
        emit(p, b.z * Pi, EmberSize - 1.5 * abs(b.x), Ember, v, 7.0 + 2.0 * b.y);
    }
    for (int i = 0; i < smokeCount; ++i) {
        vec3 a = random3(), b = random3();
        vec3 heading = vec3(cos(a.x * Pi), 0.0, sin(a.x * Pi));
        vec3 v = heading * (8.0 + 18.0 * abs(a.y)) + vec3(0.0, 130.0 + 20.0 * a.z, 0.0);
        vec3 p = position[0] + heading * 35.0 * abs(b.x) + vec3(0.0, 10.0, 0.0);
        emit(p, b.y * Pi, SmokeSize + 6.0 + 6.0 * b.z, Smoke, v, 24.0);
    }
}

void main()
{
    float dt = uni_TimeDelta;
    if (type[0] == Source) {
        erupt();
    } else if (type[0] == Bomb) {
        float left = lifetime[0] - dt;
        if (left <= 0.0)
            return;
        vec3 v = velocity[0];
        v.y -= Gravity * dt;
        v *= max(1.0 - 0.04 * dt, 0.0); // a little air drag
        float s = max(scale[0] - Cooling * dt, CoolSize);
        emit(position[0] + v * dt, rotation[0] + 2.0 * dt, s, Bomb, v, left);
    } else if (type[0] == Ember) {
        float left = lifetime[0] - dt;
        if (left <= 0.0)
            return;
        vec3 v = velocity[0];
        v.y -= Gravity * (1.0 - EmberLift) * dt;
        v *= max(1.0 - 0.3 * dt, 0.0); // light, so the air holds them back
        v.xz += (Wind - v.xz) * min(0.2 * dt, 1.0);
        float s = max(scale[0] - EmberCooling * dt, EmberEndSize);
        emit(position[0] + v * dt, rotation[0] + 3.0 * dt, s, Ember, v, left);
    } else if (type[0] == Smoke) {
        float left = lifetime[0] - dt;
        float s = scale[0] + SmokeGrowth * dt;
        if (left <= 0.0 || s >= SmokeEndSize)
            return;
        vec3 v = velocity[0];
        // Buoyancy settles the rise; the wind takes over from the burst's sideways push.
        v.y += (SmokeRise - v.y) * min(0.35 * dt, 1.0);
        v.xz += (Wind - v.xz) * min(0.15 * dt, 1.0);
        float spin = rotation[0] >= 0.0 ? 0.12 : -0.12;
        emit(position[0] + v * dt, rotation[0] + spin * dt, s, Smoke, v, left);
    }
    // Records of any other type are not the volcano's and are dropped.
}
