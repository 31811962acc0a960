// The renderer's light at a point (PointLightSource), for the programs built with POINT_LIGHT.
// Positions come in world space or in view space; the caller passes the light's in the same one.
#ifdef POINT_LIGHT
uniform vec3 uni_PointLightPosition;     // world space
uniform vec3 uni_PointLightViewPosition; // view space
uniform vec3 uni_PointLightColor;
uniform float uni_PointLightRadius;

// What reaches `p` from the light: the colour falling off like the square of the distance, though
// softly near the light, where a fire is no point, and on to nothing at the radius.
vec3 pointLightAt(vec3 lightPosition, vec3 p)
{
    vec3 d = lightPosition - p;
    float r = max(uni_PointLightRadius, 1e-3);
    float reach = dot(d, d) / (r * r);
    float window = max(1.0 - reach, 0.0);
    return uni_PointLightColor * (window * window / (1.0 + 12.0 * reach));
}

// The light on a surface at `p` facing `n` (unit length).
vec3 pointLight(vec3 lightPosition, vec3 p, vec3 n)
{
    vec3 d = lightPosition - p;
    float facing = max(dot(n, d) * inversesqrt(max(dot(d, d), 1e-6)), 0.0);
    return pointLightAt(lightPosition, p) * facing;
}
#endif
