// The studio's colours, linear: the haze at the horizon that the floor fades into and the sky rises
// from, the sky overhead, and the tints of the light that reaches a surface from the sky above and
// from the floor below.
const vec3 Horizon = vec3(0.66, 0.70, 0.76);
const vec3 Overhead = vec3(0.10, 0.19, 0.40);
const vec3 SkyFill = vec3(0.62, 0.74, 1.00);
const vec3 FloorFill = vec3(0.80, 0.66, 0.52);
