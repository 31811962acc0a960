// A pixel's footprint, as a pixel four times as fine sees it.

// Four points spread over the footprint (a rotated grid), in pixels from its centre: reading a
// texture at each, at the level of its share of the footprint, gives what finer pixels would.
const vec2 FootprintTaps[4] = vec2[](vec2(-0.125, -0.375), vec2(0.375, -0.125), vec2(0.125, 0.375),
                                     vec2(-0.375, 0.125));

// The share of a pixel inside a cut-out's outline, where its alpha crosses the test's 0.5: the
// edge made one pixel's footprint wide.
float edgeCoverage(float alpha)
{
    return clamp((alpha - 0.5) / max(fwidth(alpha), 1e-4) + 0.5, 0.0, 1.0);
}
