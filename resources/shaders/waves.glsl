// The sea's four wave trains, uploaded once from the terrain's values, and the depth over which
// they settle towards the shore. The terrain's height query follows the same formula.
uniform float uni_Amplitude[4];
uniform float uni_Frequency[4];
uniform float uni_Phase[4];
uniform vec2 uni_Direction[4];
uniform float uni_WaveSettleDepth;

float wavePhase(int i, vec2 p, float t) { return uni_Frequency[i] * dot(uni_Direction[i], p) + uni_Phase[i] * t; }

// The surface above the still water at p (world x and z) and time t, where the still water is
// `depth` deep: the waves settle over the last units of depth, so that the waterline stays where
// the shore meets the still water and the foam drawn there.
float waveSurface(vec2 p, float t, float depth)
{
    float h = 0.0;
    for (int i = 0; i < 4; ++i)
        h += uni_Amplitude[i] * sin(wavePhase(i, p, t));
    return h * smoothstep(0.0, uni_WaveSettleDepth, depth);
}
