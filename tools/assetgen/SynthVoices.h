#pragma once
// The instruments of the generated music and ambience: pads, bass, lead, drums and effects. Each
// renders one note or hit additively into a buffer at a start time in seconds.
#include "Synth.h"

#include <functional>

namespace assetgen::synth {

// Detuned band-limited saws through a moving low-pass: strings, warm pads, brass and drones.
struct PadParams {
    double note = 60;
    double start = 0;       // seconds
    double length = 2;      // seconds held, attack included; the release follows
    double attack = 1.0;
    double release = 2.0;
    double gain = 0.1;
    int saws = 3;
    double detune = 8;      // cents between the outer saws and the centre
    double spread = 0.6;    // stereo width of the saws
    double q = 0.7;
    double envelopeCutoff = 0.4; // part of the cut-off that follows the amplitude envelope
    std::function<double(double)> cutoff; // Hz at a time in seconds; constant 2000 when empty
};
void RenderPad(Stereo& out, const PadParams& p, uint64_t seed);

// Rounded sine bass with a little drive for harmonics small speakers can reproduce.
struct BassParams {
    double note = 36;
    double start = 0;
    double length = 1;
    double gain = 0.3;
    double drive = 1.5;
    double cutoff = 900;
    double release = 0.1;
};
void RenderBass(Stereo& out, const BassParams& p);

// Breathy flute blended with a filtered saw lead (saw = 0 pure flute, 1 pure saw).
struct LeadParams {
    double note = 72;
    double start = 0;
    double length = 1;
    double attack = 0.06;
    double release = 0.25;
    double gain = 0.15;
    double pan = 0.0;
    double saw = 0.0;
    double cutoff = 3000;
    double breath = 0.05;
    double vibrato = 0.08; // semitones
};
void RenderLead(Stereo& out, const LeadParams& p, uint64_t seed);

enum class Drum { Kick, SoftKick, Snare, Brush, HiHat, OpenHat, Shaker, Tom, Timpani, Crash };
struct HitParams {
    Drum drum = Drum::Kick;
    double start = 0;
    double gain = 0.5;
    double pan = 0.0;
    double note = 45; // tuned drums (toms, timpani)
};
void RenderHit(Stereo& out, const HitParams& p, uint64_t seed);

// Noise swept upwards through a band-pass while it swells: the build-up before an accent.
void RenderRiser(Stereo& out, double start, double length, double gain, uint64_t seed);
// A deep sine that falls an octave: the weight under a big accent.
void RenderSubDrop(Stereo& out, double start, double gain);

// A decaying sine whose pitch rises: a bubble (low) or a droplet (high).
struct BlipParams {
    double start = 0;
    double frequency = 800;
    double rise = 0.5;  // relative pitch rise per decay time
    double decay = 0.03;
    double gain = 0.2;
    double pan = 0.0;
};
void RenderBlip(Stereo& out, const BlipParams& p, bool wrap = false);

} // namespace assetgen::synth
