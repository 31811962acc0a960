// Edge smoothing of a finished image by its luma: where the contrast around a pixel says it lies on
// an edge, the edge's direction and its ends (searched along it a few texels) say how far the pixel
// lies from where the edge crosses it, and the image is read that far across the edge; pixels
// finer than the search (a twig, a fringe) are blended with their neighbours by their contrast.
// Reads level 0 only; the neighbours are fetched whole, without filtering.

const float EdgeContrast = 0.125;     // of the brightest luma around, below which nothing is an edge
const float EdgeContrastFloor = 0.04; // in dark parts
const float SubpixelBlend = 0.75;
const int EdgeSearchSteps = 3;
const float EdgeSearchStride[3] = float[](1.0, 2.0, 4.0);

float EdgeLuma(vec3 colour)
{
    return dot(colour, vec3(0.299, 0.587, 0.114));
}

float LumaAt(sampler2D image, vec2 uv)
{
    return EdgeLuma(textureLod(image, uv, 0.0).rgb);
}

float LumaOf(sampler2D image, ivec2 texel)
{
    return EdgeLuma(texelFetch(image, texel, 0).rgb);
}

vec3 SmoothedEdges(sampler2D image, vec2 uv)
{
    ivec2 size = textureSize(image, 0);
    ivec2 p = ivec2(uv * vec2(size));
    ivec2 last = size - 1;
    vec3 centre = texelFetch(image, p, 0).rgb;
    float m = EdgeLuma(centre);
    float n = LumaOf(image, min(p + ivec2(0, 1), last));
    float s = LumaOf(image, max(p - ivec2(0, 1), ivec2(0)));
    float e = LumaOf(image, min(p + ivec2(1, 0), last));
    float w = LumaOf(image, max(p - ivec2(1, 0), ivec2(0)));
    float brightest = max(m, max(max(n, s), max(e, w)));
    float darkest = min(m, min(min(n, s), min(e, w)));
    float contrast = brightest - darkest;
    if (contrast < max(EdgeContrastFloor, brightest * EdgeContrast))
        return centre;

    float ne = LumaOf(image, clamp(p + ivec2(1, 1), ivec2(0), last));
    float nw = LumaOf(image, clamp(p + ivec2(-1, 1), ivec2(0), last));
    float se = LumaOf(image, clamp(p + ivec2(1, -1), ivec2(0), last));
    float sw = LumaOf(image, clamp(p + ivec2(-1, -1), ivec2(0), last));

    // Across rows or across columns: where the luma changes most.
    float acrossRows = 2.0 * abs(n + s - 2.0 * m) + abs(ne + se - 2.0 * e) + abs(nw + sw - 2.0 * w);
    float acrossColumns = 2.0 * abs(e + w - 2.0 * m) + abs(ne + nw - 2.0 * n) + abs(se + sw - 2.0 * s);
    bool horizontal = acrossRows >= acrossColumns;
    vec2 texel = 1.0 / vec2(size);
    float stepAcross = horizontal ? texel.y : texel.x;
    float before = horizontal ? s : w;
    float after = horizontal ? n : e;
    float gradientBefore = abs(before - m);
    float gradientAfter = abs(after - m);
    float edgeLuma;
    if (gradientBefore >= gradientAfter) {
        stepAcross = -stepAcross;
        edgeLuma = 0.5 * (before + m);
    } else {
        edgeLuma = 0.5 * (after + m);
    }
    float gradient = 0.25 * max(gradientBefore, gradientAfter);

    // Along the edge, half a texel across it, both ways until the luma leaves the edge's.
    vec2 onEdge = uv + (horizontal ? vec2(0.0, 0.5 * stepAcross) : vec2(0.5 * stepAcross, 0.0));
    vec2 along = horizontal ? vec2(texel.x, 0.0) : vec2(0.0, texel.y);
    vec2 back = onEdge - along, ahead = onEdge + along;
    float endBack = LumaAt(image, back) - edgeLuma;
    float endAhead = LumaAt(image, ahead) - edgeLuma;
    bool backDone = abs(endBack) >= gradient, aheadDone = abs(endAhead) >= gradient;
    for (int i = 1; i < EdgeSearchSteps && !(backDone && aheadDone); ++i) {
        if (!backDone) {
            back -= along * EdgeSearchStride[i];
            endBack = LumaAt(image, back) - edgeLuma;
            backDone = abs(endBack) >= gradient;
        }
        if (!aheadDone) {
            ahead += along * EdgeSearchStride[i];
            endAhead = LumaAt(image, ahead) - edgeLuma;
            aheadDone = abs(endAhead) >= gradient;
        }
    }
    float toBack = horizontal ? uv.x - back.x : uv.y - back.y;
    float toAhead = horizontal ? ahead.x - uv.x : ahead.y - uv.y;
    bool backNearer = toBack < toAhead;
    float offset = 0.5 - min(toBack, toAhead) / (toBack + toAhead);
    // Only from the end whose luma turns the way the centre's does is the edge crossing the pixel.
    bool centreDarker = m < edgeLuma;
    if (((backNearer ? endBack : endAhead) < 0.0) == centreDarker)
        offset = 0.0;

    float neighbours = (2.0 * (n + s + e + w) + ne + nw + se + sw) / 12.0;
    float fine = clamp(abs(neighbours - m) / contrast, 0.0, 1.0);
    fine = (-2.0 * fine + 3.0) * fine * fine;
    offset = max(offset, fine * fine * SubpixelBlend);

    vec2 read = uv + (horizontal ? vec2(0.0, offset * stepAcross) : vec2(offset * stepAcross, 0.0));
    return textureLod(image, read, 0.0).rgb;
}
