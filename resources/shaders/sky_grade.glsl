// The sky is painted for the day; as the sun sinks it is regraded: warmer, with a glow towards the
// sun near the horizon, and dimmer once the sun is down.
uniform vec3 uni_ParallelLightDirection; // direction the light travels, view space

// The direction towards the sun in world space; `view` is the camera's rotation.
vec3 towardsSun(mat3 view)
{
    return -normalize(transpose(view) * uni_ParallelLightDirection);
}

// 0 while the sun stands above 7°, 1 once it touches the horizon.
float dusk(vec3 sun)
{
    return smoothstep(0.12, -0.01, sun.y);
}

vec3 gradeSky(vec3 sky, vec3 direction, vec3 sun)
{
    float evening = dusk(sun);
    float night = smoothstep(0.0, -0.1, sun.y);
    float glow = pow(max(dot(direction, normalize(vec3(sun.x, max(sun.y, 0.0), sun.z))), 0.0), 5.0);
    float horizon = 1.0 - smoothstep(0.0, 0.35, abs(direction.y));
    vec3 graded = sky * mix(vec3(1.0), vec3(1.05, 0.72, 0.55), evening)
                + vec3(1.0, 0.42, 0.12) * evening * (glow * 0.9 + horizon * 0.3);
    return graded * mix(1.0, 0.3, night);
}

// The sun's own colour: white by day, orange as it sets.
vec3 sunTint(vec3 sun)
{
    return mix(vec3(1.0), vec3(1.0, 0.55, 0.25), dusk(sun));
}
