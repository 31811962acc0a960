/*
 * Composes two pieces of music in code and mixes them to stereo. A song function lays out tempo
 * and chords, and the instrument functions read that Song to place their notes, each on its own
 * stem, which Send adds to a bus with dry, reverb and echo channels. RenderMusicPart runs one
 * group of instruments, and MasterMusic adds the groups up. Echo, hall and levelling act on the
 * sum, so mastering has to wait for the parts, which must belong to the same track to have
 * matching lengths.
 */
#include "Music.h"

#include "SynthVoices.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace assetgen {

namespace {

using namespace synth;

// Pitches are counted in semitones, 12 to the octave. The bass has a field of its own because the
// pads and the harp use just the voicing.
struct Chord {
    double bar;   // position in bars from the start
    double beats; // duration
    std::vector<int> voicing;
    int bass;
};

// A melody note: start and length in beats from the start of a phrase.
struct Note {
    double beat, beats;
    int pitch;
};

// Value that moves between key points, interpolated in the logarithm (for cut-offs and gains).
class Curve {
public:
    // Needs at least one key, x in ascending order and y above zero, since the interpolation
    // divides by y and raises the ratio to a power.
    Curve(std::vector<std::pair<double, double>> keys) : points(std::move(keys)) {}
    double operator()(double x) const
    {
        // Outside the keys the end values hold.
        if (x <= points.front().first)
            return points.front().second;
        for (size_t i = 1; i < points.size(); ++i)
            if (x < points[i].first) {
                const auto [x0, y0] = points[i - 1];
                const auto [x1, y1] = points[i];
                // Equal steps in x multiply y by equal factors. Halfway between 900 and 1300 this
                // gives about 1082, not the 1100 of a straight line, which sounds more even for
                // frequencies.
                return y0 * std::pow(y1 / y0, (x - x0) / (x1 - x0));
            }
        return points.back().second;
    }

private:
    std::vector<std::pair<double, double>> points; // (x, y > 0), x ascending
};

// Converts between musical position and seconds, with four beats to a bar throughout. Chords must
// be in order of bar, because chordAt relies on it.
struct Song {
    double bpm;
    double seconds; // rendered length, tails included
    std::vector<Chord> chords;

    double beat() const { return 60.0 / bpm; }
    // Also serves for durations, as it counts from zero: at 90 bpm, at(1) is 2.67 s, the length of
    // one bar.
    double at(double bar, double beat = 0.0) const { return (bar * 4.0 + beat) * 60.0 / bpm; }
    // The inverse of at(), used where an effect is written in bars but evaluated in seconds.
    double bars(double t) const { return t / (4.0 * beat()); }
    // Searches backwards for the latest chord that has begun, so bar 3.75 finds the one starting
    // at 3.5. The tolerance absorbs rounding in the bar position. A position before the first
    // chord gets that first chord; the list must not be empty.
    const Chord& chordAt(double bar) const
    {
        for (auto it = chords.rbegin(); it != chords.rend(); ++it)
            if (bar >= it->bar - 1e-9)
                return *it;
        return chords.front();
    }
    size_t frames() const { return Frames(seconds); }
};

// The chord's notes an octave up, five of them, for arpeggios.
std::vector<int> ArpNotes(const Chord& chord)
{
    std::vector<int> notes;
    for (int n : chord.voicing)
        notes.push_back(n + 12);
    std::sort(notes.begin(), notes.end());
    // Four-note chords gain a fifth note by repeating the lowest an octave up: {54, 59, 61, 62}
    // becomes {66, 71, 73, 74} and then 78. The index needs a voicing of at least four notes.
    while (notes.size() < 5)
        notes.push_back(notes[notes.size() - 4] + 12);
    notes.resize(5);
    return notes;
}

// Adds to the bus without clearing it, so the instruments of a part can share one. The levels are
// independent: a reverb send does not reduce the dry sound.
void Send(MusicBus& bus, const Stereo& stem, float dry, float reverb, float echo)
{
    if (dry > 0.0f)
        bus.dry.mix(stem, dry);
    if (reverb > 0.0f)
        bus.reverb.mix(stem, reverb);
    if (echo > 0.0f)
        bus.echo.mix(stem, echo);
}

// Pads hold a note across chord changes when the next chord keeps it, as strings would.
void RenderChordPad(Stereo& out, const Song& song, double fromBar, double toBar, PadParams base, int transpose,
                    uint64_t seed, const std::function<void(PadParams&)>& shape = {})
{
    // One sounding note, possibly spanning several chords. Times are in seconds.
    struct Held {
        int pitch;
        double start, end;
    };
    std::vector<Held> held;
    for (const Chord& chord : song.chords) {
        // A chord is chosen by its start alone, with toBar excluded. One that begins inside the
        // range keeps its full length even if it ends later.
        if (chord.bar < fromBar - 1e-9 || chord.bar >= toBar - 1e-9)
            continue;
        const double start = song.at(chord.bar), end = start + chord.beats * song.beat();
        for (int n : chord.voicing) {
            const int pitch = n + transpose;
            // A note is prolonged when its pitch ended just as this chord starts. In the island's
            // first two bars 50, 57, 61 and 66 carry over as eight-beat notes, while 64 stops and
            // 54 enters.
            auto it = std::find_if(held.begin(), held.end(), [&](const Held& h) {
                return h.pitch == pitch && std::fabs(h.end - start) < 1e-6;
            });
            if (it != held.end())
                it->end = end;
            else
                held.push_back({pitch, start, end});
        }
    }
    // Rendering waits until the lengths are final. The counter gives each held note its own
    // repeatable seed.
    uint64_t k = 0;
    for (const Held& h : held) {
        PadParams p = base;
        p.note = h.pitch;
        p.start = h.start;
        p.length = h.end - h.start;
        // Called after pitch and time are filled in, so the callback can decide by position in the
        // song.
        if (shape)
            shape(p);
        RenderPad(out, p, seed + 7919 * ++k);
    }
}

// Humanised timing and strength for played notes.
struct Feel {
    // Every call to time or gain draws from this generator, so adding or moving a note changes the
    // variation of the notes after it.
    Rng rng;
    double timing, strength;
    // Shifts by up to the given number of seconds either way. The limit at zero keeps an early
    // first note from starting before the buffer.
    double time(double t) { return std::max(0.0, t + timing * (rng.uniform() * 2.0 - 1.0)); }
    // The strength is a fraction: 0.06 on a gain of 0.17 gives about 0.16 to 0.18.
    double gain(double g) { return g * (1.0 + strength * (rng.uniform() * 2.0 - 1.0)); }
};

// The modulator ratio of 3.5 is not a whole number, which gives the inharmonic overtones of a
// bell. The written note length is ignored: the hold is a fixed 1.6 s.
void RenderBells(Stereo& out, const Song& song, double bar, const std::vector<Note>& notes, double gain,
                 double pan)
{
    for (const Note& n : notes)
        RenderFm(out, Frames(song.at(bar, n.beat)),
                 {.note = double(n.pitch), .ratio = 3.5, .index = 1.2, .indexDecay = 0.25, .decay = 1.0,
                  .hold = 1.6, .release = 0.6, .gain = gain, .pan = pan});
}

// A ratio of 1 keeps the overtones harmonic. Unlike the bells, notes are held for their written
// length, so 1.5 beats at 90 bpm last one second.
void RenderPiano(Stereo& out, const Song& song, double bar, const std::vector<Note>& notes, double gain, double pan)
{
    for (const Note& n : notes)
        RenderFm(out, Frames(song.at(bar, n.beat)),
                 {.note = double(n.pitch), .ratio = 1.0, .index = 1.6, .indexDecay = 0.3, .decay = 1.4,
                  .hold = n.beats * song.beat(), .release = 0.4, .gain = gain, .pan = pan});
}

// A quick shimmer down the chord: the closing sparkle.
std::vector<Note> Chime(const std::vector<int>& pitches)
{
    std::vector<Note> notes;
    // Notes follow at quarter-beat steps in the order given, so the caller's list sets the
    // direction. Eight pitches take two beats.
    for (size_t i = 0; i < pitches.size(); ++i)
        notes.push_back({0.25 * double(i), 0.25, pitches[i]});
    return notes;
}

// Melody lines, in beats from the first bar of the phrase.
const std::vector<Note> kIslandTheme = {
    {0, 1.5, 78}, {1.5, 0.5, 76}, {2, 1, 78}, {3, 1, 81},   {4, 2, 83},   {6, 0.5, 81},
    {6.5, 0.5, 78}, {7, 1, 76}, {8, 1.5, 74}, {9.5, 0.5, 76}, {10, 1, 78}, {11, 1, 74}, {12, 3, 76}};
// Placed at bar 12 by IslandMelody. It covers 38 beats and ends at bar 21.5, inside the final
// chord's two bars.
const std::vector<Note> kIslandSong = {
    {0, 1.5, 83},  {1.5, 0.5, 81}, {2, 1, 79},  {3, 1, 78},     {4, 2, 76},  {6, 1, 73},  {7, 1, 76},
    {8, 1.5, 81},  {9.5, 0.5, 78}, {10, 1, 76}, {11, 1, 73},    {12, 3, 74}, {15, 1, 78}, {16, 1.5, 79},
    {17.5, 0.5, 78}, {18, 1, 76},  {19, 1, 78}, {20, 2, 81},    {22, 1, 85}, {23, 1, 81}, {24, 3, 83},
    {27, 0.5, 81}, {27.5, 0.5, 78}, {28, 2, 76}, {30, 1, 73},   {31, 1, 76}, {32, 6, 74}};
// Starts with the eruption at bar 12 and lasts 44 beats, to bar 23. That leaves a bar free before
// the sunset theme.
const std::vector<Note> kEruptionSong = {
    {0, 1.5, 78},  {1.5, 0.5, 74}, {2, 1, 71},  {3, 1, 73},   {4, 1.5, 74},  {5.5, 0.5, 76}, {6, 1, 74},
    {7, 1, 71},    {8, 1.5, 69},   {9.5, 0.5, 71}, {10, 1, 74}, {11, 1, 78}, {12, 3, 76},    {15, 1, 73},
    {16, 1.5, 78}, {17.5, 0.5, 81}, {18, 1.5, 83}, {19.5, 0.5, 81}, {20, 1.5, 79}, {21.5, 0.5, 78},
    {22, 2, 74},   {24, 1, 76},    {25, 1, 79}, {26, 1, 83},  {27, 1, 81},   {28, 2, 83},    {30, 1, 82},
    {31, 1, 85},   {32, 3, 83},    {35, 1, 81}, {36, 2, 85},  {38, 1, 83},   {39, 1, 81},    {40, 4, 78}};
const std::vector<Note> kSunsetTheme = {{0, 1.5, 79}, {1.5, 0.5, 78}, {2, 2, 76},   {4, 1.5, 78},
                                        {5.5, 0.5, 76}, {6, 2, 73},  {8, 1.5, 74}, {9.5, 0.5, 76},
                                        {10, 1, 78},  {11, 1, 83},   {12, 2, 81},  {14, 2, 76}, {16, 6, 78}};

// ---- Track 1: the flight over the island. D major, calm, layers joining every four bars. ----

Song IslandSong()
{
    // The length stays zero until the chords are laid out and is set at the end of the function.
    Song s{90.0, 0.0, {}};
    // Three rounds of the same four bars, covering bars 0 to 11. The last bar of a round is split
    // between two chords of two beats.
    for (int r = 0; r < 3; ++r) {
        const double b = 4.0 * r;
        s.chords.push_back({b + 0, 4, {50, 57, 61, 64, 66}, 38}); // Dmaj9
        s.chords.push_back({b + 1, 4, {50, 54, 57, 61, 66}, 35}); // Bm9
        s.chords.push_back({b + 2, 4, {47, 54, 57, 62, 66}, 31}); // Gmaj9
        s.chords.push_back({b + 3, 2, {50, 57, 62, 64, 69}, 33}); // Asus4
        s.chords.push_back({b + 3.5, 2, {49, 57, 61, 64, 69}, 33}); // A
    }
    s.chords.push_back({12, 4, {47, 54, 57, 62, 66}, 31});   // Gmaj9
    s.chords.push_back({13, 4, {49, 54, 57, 61, 64}, 33});   // A6
    s.chords.push_back({14, 4, {49, 52, 57, 61, 64}, 30});   // F#m7
    s.chords.push_back({15, 4, {50, 54, 57, 61, 66}, 35});   // Bm9
    s.chords.push_back({16, 4, {50, 54, 55, 59, 62}, 40});   // Em9
    s.chords.push_back({17, 4, {49, 52, 57, 61, 64}, 30});   // F#m7
    s.chords.push_back({18, 4, {47, 54, 57, 62, 66}, 31});   // Gmaj9
    s.chords.push_back({19, 2, {50, 57, 62, 64, 69}, 33});   // Asus4
    s.chords.push_back({19.5, 2, {49, 55, 57, 61, 64}, 33}); // A7
    s.chords.push_back({20, 8, {50, 57, 61, 64, 66}, 38});   // Dmaj9, held to the end
    // The last chord ends at bar 22, 58.67 s in. The extra 3.5 s leave room for releases and
    // reverb.
    s.seconds = s.at(22) + 3.5;
    return s;
}

void IslandPad(const Song& s, MusicBus& bus)
{
    Stereo stem(s.frames());
    // Keys are in bars, so the filter follows the form of the piece at any tempo. It opens towards
    // bar 19 and closes for the ending.
    const Curve cutoff({{0, 900}, {4, 1300}, {12, 2500}, {19, 3500}, {21, 1800}, {23, 1000}});
    // The lambda refers to the local curve and the song by reference, so these parameters must not
    // be kept beyond this function.
    PadParams p{.attack = 1.6, .release = 2.8, .gain = 0.06, .saws = 3, .detune = 9, .spread = 0.7, .q = 0.7,
                .envelopeCutoff = 0.3, .cutoff = [&](double t) { return cutoff(s.bars(t)); }};
    RenderChordPad(stem, s, 0, 22, p, 0, 101);
    Send(bus, stem, 1.0f, 0.5f, 0.0f);
}

void IslandHarp(const Song& s, MusicBus& bus)
{
    Stereo stem(s.frames());
    Feel feel{Rng(202), 0.006, 0.1};
    static constexpr int kPattern[8] = {0, 1, 2, 3, 4, 3, 2, 1};
    // Counts eighths from bar 4 up to bar 20. Eighths of a bar are exact in binary, so the
    // comparisons below need no tolerance.
    for (int eighth = 4 * 8; eighth < 20 * 8; ++eighth) {
        const double bar = eighth / 8.0;
        const bool quarterOnly = bar < 8.0; // the harp joins in quarters, then moves to eighths
        if (quarterOnly && eighth % 2)
            continue;
        // While odd eighths are skipped, the pattern reduces to 0, 2, 4, 2. The same index sets
        // the pan, from -0.4 for the lowest note to 0.4 for the highest.
        const int index = kPattern[eighth % 8];
        const int pitch = ArpNotes(s.chordAt(bar))[size_t(index)];
        const double level = bar < 8 ? 0.5 : bar < 12 ? 0.8 : 1.0;
        const double accent = eighth % 2 ? 0.8 : 1.0;
        RenderPluck(stem, Frames(feel.time(s.at(bar))),
                    {.note = double(pitch), .decay = 2.0, .length = 2.4, .bright = 0.45,
                     .gain = feel.gain(0.55 * level * accent), .pan = -0.4 + 0.2 * index},
                    uint64_t(5000 + eighth));
    }
    // A last slow rise through the home chord.
    const std::vector<int> last = ArpNotes(s.chordAt(20));
    // One note per beat over five beats, starting with the final chord and untouched by the random
    // timing.
    for (size_t i = 0; i < last.size(); ++i)
        RenderPluck(stem, Frames(s.at(20, double(i))),
                    {.note = double(last[i]), .decay = 3.0, .length = 4.0, .bright = 0.4, .gain = 0.45,
                     .pan = -0.4 + 0.2 * double(i)},
                    uint64_t(6000 + i));
    Send(bus, stem, 0.8f, 0.35f, 0.3f);
}

void IslandBass(const Song& s, MusicBus& bus)
{
    Stereo stem(s.frames());
    // The 0.03 s taken off the length leaves a small gap, so repeated notes are heard as separate
    // strokes.
    auto play = [&](double bar, double beat, double beats, int note, double gain) {
        RenderBass(stem, {.note = double(note), .start = s.at(bar, beat), .length = beats * s.beat() - 0.03,
                          .gain = gain, .drive = 1.4, .cutoff = 700});
    };
    for (const Chord& c : s.chords) {
        // The bass is silent for the first four bars. The closing chord is left out here because
        // it gets its own long note after the loop.
        if (c.bar < 4 || c.bar >= 20)
            continue;
        if (c.bar < 12) {
            play(c.bar, 0, c.beats - 0.1, c.bass, c.bar < 8 ? 0.07 : 0.1);
        } else if (c.beats < 4) {
            // A chord of two beats has room for just half of the full pattern, so it uses the root
            // and its octave.
            play(c.bar, 0, 1.5, c.bass, 0.12);
            play(c.bar, 1.5, 0.5, c.bass + 12, 0.1);
        } else {
            // Root, its octave and fifth: movement without leaving the chord.
            play(c.bar, 0, 1.5, c.bass, 0.13);
            play(c.bar, 1.5, 0.5, c.bass, 0.1);
            play(c.bar, 2, 1, c.bass + 7, 0.1);
            play(c.bar, 3, 0.5, c.bass + 12, 0.09);
            play(c.bar, 3.5, 0.5, c.bass + 7, 0.09);
        }
    }
    play(20, 0, 7.5, 38, 0.11);
    Send(bus, stem, 1.0f, 0.08f, 0.0f);
}

void IslandMelody(const Song& s, MusicBus& bus)
{
    Stereo stem(s.frames());
    // Bells call from far away in the opening bars.
    const std::vector<Note> call = {{0, 1, 85}, {1, 1, 81}, {2, 2, 78}};
    // Call and answer alternate every two bars from opposite sides, and the second pair is
    // quieter.
    const std::vector<Note> answer = {{0, 1, 83}, {1, 1, 81}, {2, 2, 76}};
    RenderBells(stem, s, 1, call, 0.11, 0.3);
    RenderBells(stem, s, 3, answer, 0.11, -0.3);
    RenderBells(stem, s, 5, call, 0.09, 0.3);
    RenderBells(stem, s, 7, answer, 0.09, -0.3);
    RenderBells(stem, s, 20, Chime({90, 88, 85, 81, 78, 76, 73, 69}), 0.12, 0.0);
    // The theme on the electric piano, then sung out by the flute.
    RenderPiano(stem, s, 8, kIslandTheme, 0.2, 0.15);
    // Timing spread is zero and only the strength varies, so the flute stays exactly on the beat.
    Feel feel{Rng(303), 0.0, 0.06};
    // The seed comes from the note's position. Beats fall on halves, so beat * 4 is whole and
    // differs between notes: beat 1.5 gives 7006.
    for (const Note& n : kIslandSong)
        RenderLead(stem, {.note = double(n.pitch), .start = s.at(12, n.beat), .length = n.beats * s.beat(),
                          .attack = 0.07, .release = 0.3, .gain = feel.gain(0.17), .pan = 0.1, .saw = 0.0,
                          .breath = 0.05, .vibrato = 0.1},
                   uint64_t(7000 + n.beat * 4));
    Send(bus, stem, 0.8f, 0.45f, 0.22f);
}

void IslandDrums(const Song& s, MusicBus& bus)
{
    Stereo stem(s.frames());
    Feel feel{Rng(404), 0.004, 0.15};
    uint64_t seed = 10000;
    // Shared by the drum hits so that each one gets fresh timing, strength and seed. Inserting a
    // hit therefore alters the details of those after it.
    auto hit = [&](Drum drum, double bar, double beat, double gain, double pan = 0.0) {
        RenderHit(stem, {.drum = drum, .start = feel.time(s.at(bar, beat)), .gain = feel.gain(gain), .pan = pan},
                  ++seed);
    };
    for (int bar = 8; bar < 20; ++bar) {
        // Shaker on the eighths, with the offbeats louder than the beats to give the rhythm a
        // lift.
        for (int e = 0; e < 8; ++e)
            hit(Drum::Shaker, bar, 0.5 * e, e % 2 ? 0.07 : 0.045, 0.35);
        if (bar < 12) {
            hit(Drum::SoftKick, bar, 0, 0.25);
        } else {
            hit(Drum::SoftKick, bar, 0, 0.42);
            hit(Drum::SoftKick, bar, 2.5, 0.3);
            hit(Drum::Brush, bar, 1, 0.14, -0.15);
            hit(Drum::Brush, bar, 3, 0.14, -0.15);
        }
    }
    // One bar long from bar 11, so that it leads straight into the crash on bar 12.
    RenderRiser(stem, s.at(11), s.at(1), 0.06, 11);
    hit(Drum::Crash, 12, 0, 0.1);
    hit(Drum::Crash, 20, 0, 0.08);
    hit(Drum::SoftKick, 20, 0, 0.3);
    Send(bus, stem, 0.9f, 0.2f, 0.0f);
}

// ---- Track 2: under the sea, up into the eruption, and the sunset. B minor to D major. ----

Song EruptionSong()
{
    Song s{96.0, 0.0, {}};
    // Two rounds of a four-bar sequence fill bars 0 to 7, the underwater section. The rest is
    // written out because it does not repeat.
    for (int r = 0; r < 2; ++r) {
        const double b = 4.0 * r;
        s.chords.push_back({b + 0, 4, {54, 59, 61, 62}, 35});   // Bm(add9)
        s.chords.push_back({b + 1, 4, {54, 59, 61, 62}, 31});   // Gmaj7(#11)
        s.chords.push_back({b + 2, 4, {54, 55, 59, 62}, 40});   // Em9
        s.chords.push_back({b + 3, 2, {54, 59, 61, 66}, 30});   // F#sus4
        s.chords.push_back({b + 3.5, 2, {54, 58, 61, 66}, 30}); // F#
    }
    s.chords.push_back({8, 4, {55, 59, 62, 66}, 31});      // Gmaj7
    s.chords.push_back({9, 4, {57, 61, 64, 69}, 33});      // A
    s.chords.push_back({10, 4, {54, 59, 62, 66}, 35});     // Bm
    s.chords.push_back({11, 2, {54, 59, 61, 66}, 30});     // F#sus4
    s.chords.push_back({11.5, 2, {54, 58, 61, 66}, 30});   // F#
    s.chords.push_back({12, 4, {54, 59, 62, 66}, 35});     // Bm: the eruption
    s.chords.push_back({13, 4, {55, 59, 62, 67}, 31});     // G
    s.chords.push_back({14, 4, {54, 57, 62, 66}, 38});     // D
    s.chords.push_back({15, 4, {57, 61, 64, 69}, 33});     // A
    s.chords.push_back({16, 4, {54, 59, 62, 66}, 35});     // Bm
    s.chords.push_back({17, 4, {55, 59, 62, 67}, 31});     // G
    s.chords.push_back({18, 4, {55, 59, 64, 67}, 40});     // Em
    s.chords.push_back({19, 2, {54, 59, 61, 66}, 30});     // F#sus4
    s.chords.push_back({19.5, 2, {54, 58, 61, 66}, 30});   // F#
    s.chords.push_back({20, 4, {55, 59, 62, 67}, 31});     // G
    s.chords.push_back({21, 4, {57, 61, 64, 69}, 33});     // A
    s.chords.push_back({22, 4, {54, 59, 62, 66}, 43});     // Gmaj7
    s.chords.push_back({23, 4, {54, 57, 62, 66}, 42});     // D/F#
    s.chords.push_back({24, 4, {55, 59, 62, 67}, 40});     // Em7
    s.chords.push_back({25, 4, {54, 57, 61, 66}, 38});     // Dmaj7
    s.chords.push_back({26, 4, {54, 59, 62, 66}, 43});     // Gmaj7
    s.chords.push_back({27, 2, {57, 62, 64, 69}, 45});     // Asus4
    s.chords.push_back({27.5, 2, {57, 61, 64, 69}, 45});   // A
    s.chords.push_back({28, 12, {57, 61, 64, 66}, 38});    // Dmaj9, held to the end
    // At 96 bpm a bar lasts 2.5 s, so the last chord ends at 77.5 s and the track is 81 s long.
    // The eruption at bar 12 falls on 30 s.
    s.seconds = s.at(31) + 3.5;
    return s;
}

// Bar 12 counts as climax and bar 22 does not. Pads, brass and harp ask here, but the bass and
// drum loops and the high strings have these limits written in, so a change must be made there
// too.
bool InClimax(double bar) { return bar >= 12.0 - 1e-9 && bar < 22.0 - 1e-9; }

void EruptionPads(const Song& s, MusicBus& bus)
{
    Stereo stem(s.frames());
    // Rises steeply from 900 at bar 8 to 4000 at bar 12, so the strings brighten as the eruption
    // approaches.
    const Curve cutoff({{0, 700}, {8, 900}, {12, 4000}, {22, 3500}, {26, 2000}, {31, 1000}});
    auto cut = [&](double t) { return cutoff(s.bars(t)); };
    // A low drone holds the deep water.
    for (int note : {35, 42})
        RenderPad(stem, {.note = double(note), .start = 0, .length = s.at(8), .attack = 3, .release = 5, .gain = 0.06,
                         .saws = 2, .detune = 5, .spread = 0.4, .envelopeCutoff = 0.2,
                         .cutoff = [](double) { return 500.0; }},
                  uint64_t(200 + note));
    // Attack is left out because the callback below sets it for each note.
    PadParams strings{.release = 2.5, .gain = 0.06, .saws = 3, .detune = 9, .spread = 0.7, .q = 0.8,
                      .envelopeCutoff = 0.3, .cutoff = cut};
    // Strings swell in slowly, bite in the climax and settle back for the sunset.
    RenderChordPad(stem, s, 0, 31, strings, 0, 211, [&](PadParams& p) {
        // Judged by where a held note begins, not by the chords it passes through. Notes 54 and 66
        // start at bar 10 and carry into bar 12, so they keep the slow attack while the new notes
        // bite.
        const double bar = s.bars(p.start);
        p.attack = InClimax(bar) ? 0.4 : 1.8;
        if (bar >= 22)
            p.gain *= 0.75;
    });
    // High strings double the climax an octave up.
    PadParams high{.attack = 0.3, .release = 1.5, .gain = 0.03, .saws = 3, .detune = 12, .spread = 0.9, .q = 0.7,
                   .envelopeCutoff = 0.3, .cutoff = cut};
    RenderChordPad(stem, s, 12, 22, high, 12, 223);
    Send(bus, stem, 1.0f, 0.5f, 0.0f);
}

void EruptionBrass(const Song& s, MusicBus& bus)
{
    Stereo stem(s.frames());
    uint64_t seed = 300;
    for (const Chord& c : s.chords) {
        // Chords are struck afresh here. Notes common to two chords are not tied as in
        // RenderChordPad, which gives the brass its punch.
        if (!InClimax(c.bar))
            continue;
        // The bar comes straight from the chord table as a whole number, so exact comparison
        // works. The first chord is 40% stronger, 0.098 against 0.07.
        const double accent = c.bar == 12.0 ? 1.4 : 1.0;
        for (int note : c.voicing)
            RenderPad(stem, {.note = double(note), .start = s.at(c.bar), .length = c.beats * s.beat() - 0.05,
                             .attack = 0.06, .release = 0.5, .gain = 0.07 * accent, .saws = 3, .detune = 6,
                             .spread = 0.5, .q = 1.0, .envelopeCutoff = 0.6,
                             .cutoff = [](double) { return 2200.0; }},
                      ++seed);
    }
    Send(bus, stem, 1.0f, 0.35f, 0.0f);
}

void EruptionHarp(const Song& s, MusicBus& bus)
{
    Stereo stem(s.frames());
    Feel feel{Rng(505), 0.006, 0.12};
    // Bubbles of sound in the deep: high chord tones at random, echoing away.
    Rng rng(506);
    // Three plucks per bar for the first ten bars, on random eighths. They overlap the regular
    // harp, which enters at bar 4.
    for (int bar = 0; bar < 10; ++bar)
        for (int k = 0; k < 3; ++k) {
            const double beat = 0.5 * std::floor(rng.uniform() * 8.0);
            // Two octaves above the voicing, as ArpNotes already adds one. The index stays within
            // the five notes as long as uniform() is below 1.
            const int pitch = ArpNotes(s.chordAt(bar + beat / 4.0))[size_t(rng.uniform() * 5.0)] + 12;
            RenderPluck(stem, Frames(s.at(bar, beat)),
                        {.note = double(pitch), .decay = 1.2, .length = 1.6, .bright = 0.6,
                         .gain = 0.25 + 0.17 * rng.uniform(), .pan = rng.uniform(-0.7, 0.7)},
                        rng.next());
        }
    static constexpr int kRise[4] = {0, 2, 1, 3};
    static constexpr int kWave[8] = {0, 1, 2, 3, 4, 3, 2, 1};
    for (int eighth = 4 * 8; eighth < 30 * 8; ++eighth) {
        const double bar = eighth / 8.0;
        int index;
        double gain;
        if (bar < 12) { // quarters while the camera drifts under water
            if (eighth % 2)
                continue;
            // Halving the count turns eighths into quarters, so the four steps of the pattern fill
            // one bar.
            index = kRise[(eighth / 2) % 4];
            // Grows from 0.3 at bar 4 towards 0.42 at bar 12.
            gain = 0.3 + 0.12 * (bar - 4) / 8;
        } else {
            index = kWave[eighth % 8];
            // Over the last two bars the gain falls in a line: bar 28 gives 0.28 and bar 29 gives
            // 0.14.
            gain = InClimax(bar) ? 0.25 : bar < 28 ? 0.28 : 0.28 * (30 - bar) / 2;
        }
        const int pitch = ArpNotes(s.chordAt(bar))[size_t(index)];
        RenderPluck(stem, Frames(feel.time(s.at(bar))),
                    {.note = double(pitch), .decay = 1.8, .length = 2.2, .bright = InClimax(bar) ? 0.7 : 0.4,
                     .gain = feel.gain(gain * (eighth % 2 ? 0.8 : 1.0)), .pan = -0.4 + 0.2 * index},
                    uint64_t(8000 + eighth));
    }
    Send(bus, stem, 0.8f, 0.4f, 0.4f);
}

void EruptionBass(const Song& s, MusicBus& bus)
{
    Stereo stem(s.frames());
    auto play = [&](double bar, double beat, double beats, int note, double gain, double cutoff, double drive) {
        RenderBass(stem, {.note = double(note), .start = s.at(bar, beat), .length = beats * s.beat() - 0.03,
                          .gain = gain, .drive = drive, .cutoff = cutoff});
    };
    // Semitones above the chord's bass for the eighths of a bar: root, octave (12) and fifth (7).
    static constexpr int kOstinato[8] = {0, 0, 12, 0, 0, 12, 7, 12};
    for (int eighth = 4 * 8; eighth < 22 * 8; ++eighth) {
        const double bar = eighth / 8.0;
        const Chord& c = s.chordAt(bar);
        const double beat = 0.5 * (eighth % 8);
        if (bar < 8) {
            // True on the first eighth of a chord, so one long note is played per chord, not one
            // per eighth. The exact comparison holds because chord starts and eighths are both
            // exact binary fractions.
            if (bar == c.bar)
                play(bar, 0, c.beats - 0.1, c.bass, 0.09, 500, 1.2);
        } else if (bar < 12) {
            // Repeated eighths on the root swell from 0.07 to almost 0.13 by bar 12. At 0.45 beats
            // they stop just short of the next.
            play(bar, beat, 0.45, c.bass, (0.07 + 0.06 * (bar - 8) / 4) * (eighth % 2 ? 0.8 : 1.0), 500, 1.4);
        } else {
            play(bar, beat, 0.45, c.bass + kOstinato[eighth % 8], eighth % 2 ? 0.095 : 0.11, 900, 2.0);
        }
    }
    // The sunset goes back to one soft, held note per chord, up to the end.
    for (const Chord& c : s.chords)
        if (c.bar >= 22)
            play(c.bar, 0, c.beats - 0.1, c.bass, 0.08, 600, 1.3);
    Send(bus, stem, 1.0f, 0.08f, 0.0f);
}

void EruptionMelody(const Song& s, MusicBus& bus)
{
    Stereo stem(s.frames());
    Feel feel{Rng(606), 0.0, 0.06};
    // A larger saw share, a quicker attack and about twice the gain of the island flute, so that
    // the tune carries over brass and drums.
    for (const Note& n : kEruptionSong)
        RenderLead(stem, {.note = double(n.pitch), .start = s.at(12, n.beat), .length = n.beats * s.beat(),
                          .attack = 0.04, .release = 0.35, .gain = feel.gain(0.35), .pan = 0.0, .saw = 0.55,
                          .cutoff = 3200, .breath = 0.03, .vibrato = 0.12},
                   uint64_t(9000 + n.beat * 4));
    RenderPiano(stem, s, 24, kSunsetTheme, 0.16, 0.15);
    // Falls together with the last chord and the long final note of the sunset theme, which is at
    // beat 16 after bar 24.
    RenderBells(stem, s, 28, Chime({90, 88, 85, 81, 78, 76, 73, 69}), 0.12, 0.0);
    Send(bus, stem, 0.8f, 0.45f, 0.2f);
}

void EruptionDrums(const Song& s, MusicBus& bus)
{
    Stereo stem(s.frames());
    Feel feel{Rng(707), 0.003, 0.1};
    uint64_t seed = 20000;
    // The note matters for the tuned hits, which pass their own pitch; others leave it at the
    // default.
    auto hit = [&](Drum drum, double bar, double beat, double gain, double pan = 0.0, double note = 45) {
        RenderHit(stem,
                  {.drum = drum, .start = feel.time(s.at(bar, beat)), .gain = feel.gain(gain), .pan = pan, .note = note},
                  ++seed);
    };
    // The rumble grows: timpani on the downbeats, then a kick, toms and a snare roll.
    for (int bar = 6; bar < 12; ++bar)
        hit(Drum::Timpani, bar, 0, 0.15 + 0.05 * (bar - 6), 0.0, s.chordAt(bar).bass + 12);
    // Four kicks to the bar, from 0.22 in bar 8 to 0.37 in bar 11.
    for (int bar = 8; bar < 12; ++bar)
        for (int beat = 0; beat < 4; ++beat)
            hit(Drum::Kick, bar, beat, 0.22 + 0.05 * (bar - 8));
    // Toms are tuned to the chord so the rolls ring with the harmony.
    auto root = [&](double bar) { return s.chordAt(bar).bass + 12; };
    for (int e = 0; e < 16; ++e) {
        // The integer division is intended: e = 13 gives bar 11 and beat 2.5. The pitch alternates
        // between the root and the fifth above it, looked up at the exact beat so it follows the
        // change at bar 11.5.
        const double bar = 10 + e / 8, beat = 0.5 * (e % 8);
        hit(Drum::Tom, bar, beat, 0.12 + 0.015 * e, e % 2 ? 0.3 : -0.3, root(bar + beat / 4) + (e % 2 ? 7 : 0));
    }
    // Sixteenths through the whole of bar 11, growing from 0.05 to 0.35.
    for (int k = 0; k < 16; ++k)
        hit(Drum::Snare, 11, 0.25 * k, 0.05 + 0.3 * k / 15.0, 0.1);
    // Two bars long, 5 s, so it ends as the eruption hits at bar 12.
    RenderRiser(stem, s.at(10), s.at(2), 0.15, 21);

    // The eruption.
    hit(Drum::Kick, 12, 0, 0.7);
    // 35 is the bass of the chord at bar 12, raised an octave as root() does.
    hit(Drum::Timpani, 12, 0, 0.6, 0.0, 35 + 12);
    hit(Drum::Tom, 12, 0, 0.5, 0.0, 35 + 12);
    hit(Drum::Crash, 12, 0, 0.45);
    RenderSubDrop(stem, s.at(12), 0.4);

    for (int bar = 12; bar < 22; ++bar) {
        for (double beat : {0.0, 1.5, 2.0})
            hit(Drum::Kick, bar, beat, beat == 0.0 ? 0.55 : 0.42);
        hit(Drum::Snare, bar, 1, 0.3, 0.1);
        hit(Drum::Snare, bar, 3, 0.3, 0.1);
        hit(Drum::Tom, bar, 0, 0.22, -0.2, root(bar));
        // Looked up half a bar later, so a chord that changes in mid-bar is followed.
        hit(Drum::Tom, bar, 2, 0.18, 0.2, root(bar + 0.5));
        for (int e = 0; e < 8; ++e)
            hit(e == 7 ? Drum::OpenHat : Drum::HiHat, bar, 0.5 * e, e % 2 ? 0.09 : 0.06, 0.3);
        // Bars 15 and 19 qualify. The four sixteenths step down the arpeggio, lowered two octaves:
        // over the A chord of bar 15 they are 57, 52, 49 and 45, moving from right to left.
        if (bar % 4 == 3) // a falling tom fill leads into the next phrase
            for (int k = 0; k < 4; ++k)
                hit(Drum::Tom, bar, 3 + 0.25 * k, 0.2 + 0.04 * k, 0.4 - 0.25 * k,
                    ArpNotes(s.chordAt(bar + 0.75))[size_t(3 - k)] - 24);
        // Crashes answer the two fills. Bar 12 already has its own, louder one above.
        if (bar == 16 || bar == 20)
            hit(Drum::Crash, bar, 0, 0.32);
    }
    hit(Drum::Crash, 22, 0, 0.22);
    hit(Drum::Timpani, 22, 0, 0.3, 0.0, 43);
    Send(bus, stem, 0.65f, 0.2f, 0.0f);
}

// ---- Parts and master ----

using Instrument = void (*)(const Song&, MusicBus&);

// The outer list is the unit of work: a group is rendered by one RenderMusicPart call into a bus
// of its own.
struct Track {
    Song (*song)();
    std::vector<std::vector<Instrument>> parts; // grouped to take about the same time each
};

// Tracks are numbered from 1, and other numbers throw. The tables are built once and live until
// the program ends, so the returned reference stays valid.
const Track& TrackOf(int track)
{
    static const Track island{IslandSong, {{IslandPad}, {IslandBass, IslandHarp, IslandMelody, IslandDrums}}};
    static const Track eruption{
        EruptionSong,
        {{EruptionPads}, {EruptionBrass, EruptionBass}, {EruptionHarp, EruptionMelody, EruptionDrums}}};
    if (track == 1)
        return island;
    if (track == 2)
        return eruption;
    throw std::runtime_error("no music track " + std::to_string(track));
}

} // namespace

int MusicPartCount(int track) { return int(TrackOf(track).parts.size()); }

// Builds its own song and bus and reads the track table without changing it, so parts do not
// depend on one another or on their order. Parts count from zero; an index out of range, negative
// ones included, makes at() throw.
MusicBus RenderMusicPart(int track, int part)
{
    const Track& t = TrackOf(track);
    const Song song = t.song();
    const size_t n = song.frames();
    MusicBus bus{Stereo(n), Stereo(n), Stereo(n)};
    for (Instrument instrument : t.parts.at(size_t(part)))
        instrument(song, bus);
    return bus;
}

// Takes the buses of one track and returns the finished mix. The song is rebuilt here for its
// length and tempo, so the track number must be the one the parts were rendered with.
Stereo MasterMusic(int track, const std::vector<MusicBus>& parts)
{
    const Song song = TrackOf(track).song();
    const size_t n = song.frames();
    Stereo dry(n), reverb(n), echo(n);
    for (const MusicBus& part : parts) {
        dry.mix(part.dry);
        reverb.mix(part.reverb);
        echo.mix(part.echo);
    }
    // Dotted-eighth echoes, then one shared hall for everything.
    PingPong(echo, 0.75 * song.beat(), 0.38f, 3000.0);
    // The echoes are heard directly and also feed the hall at a lower level. This has to come
    // before the hall is processed, or they would stay dry.
    dry.mix(echo);
    reverb.mix(echo, 0.4f);
    // Low notes stay out of the hall: a long bass tail only muddies the mix.
    OnePole lowCutL, lowCutR;
    lowCutL.set(180.0);
    lowCutR.set(180.0);
    // Left and right have separate filters because a filter remembers past samples; sharing one
    // would leak sound between the channels.
    for (size_t i = 0; i < n; ++i) {
        reverb.left[i] = lowCutL.highpass(reverb.left[i]);
        reverb.right[i] = lowCutR.highpass(reverb.right[i]);
    }
    Reverb hall(3.2, 5000.0, 1.3, 0.025);
    // Works in place, so the channel that held the sends holds the hall sound when it is mixed in
    // below.
    hall.process(reverb, 1.0f);
    dry.mix(reverb);

    // Nothing below hearing: rumble only eats headroom.
    OnePole hpL1, hpL2, hpR1, hpR2;
    // Two filters in a row per side double the steepness of the cut, as one pole alone falls off
    // by just 6 dB per octave.
    for (OnePole* f : {&hpL1, &hpL2, &hpR1, &hpR2})
        f->set(25.0);
    for (size_t i = 0; i < n; ++i) {
        dry.left[i] = hpL2.highpass(hpL1.highpass(dry.left[i]));
        dry.right[i] = hpR2.highpass(hpR1.highpass(dry.right[i]));
    }
    // Both tracks play at the same volume in the show: match their loudest passages, then catch
    // the drum peaks below full scale with room for the encoder's overshoot.
    const float loudest = LoudestRms(dry, 6.0);
    // A silent mix is left alone, since its level would be a zero divisor. Otherwise the gain is
    // target over measured level: -14 dB is about 0.2, so a loudest passage of 0.1 is doubled.
    if (loudest > 0.0f)
        Scale(dry, float(DbGain(-14.0)) / loudest);
    // Follows the scaling, which can raise peaks. The other way round, the ceiling of 0.84 would
    // no longer hold.
    Limit(dry, 0.84f);
    // Comes last so that the fades do not influence the loudness measurement or the limiter.
    Fade(dry, 0.01, 2.0);
    return dry;
}

} // namespace assetgen
