// The generated sounds, read back with libsndfile as the program reads them.
#include "AssetGen.h"
#include "SoundFile.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const fs::path kSounds = fs::path(QUENLO_CONTENT_DIR) / "sounds";

struct Decoded {
    SF_INFO info{};
    // Both channels have the same length; a mono file fills them with the same samples.
    std::vector<float> left, right;
    size_t frames() const { return left.size(); }
    double seconds() const { return double(frames()) / 44100.0; }
};

// Reads until the decoder runs dry: an MP3 header may promise more frames than there are.
Decoded Decode(SNDFILE* file, const SF_INFO& info)
{
    // Takes over the open file and closes it before returning, so the caller must not use the
    // handle again.
    Decoded d;
    d.info = info;
    std::vector<float> buffer(4096 * size_t(std::max(1, info.channels)));
    sf_count_t n;
    while ((n = sf_readf_float(file, buffer.data(), 4096)) > 0)
        for (sf_count_t i = 0; i < n; ++i) {
            d.left.push_back(buffer[size_t(i * info.channels)]);
            // The last channel of the frame serves as the right one. In stereo that is sample 2i +
            // 1; in mono it is the left sample again.
            d.right.push_back(buffer[size_t(i * info.channels + info.channels - 1)]);
        }
    sf_close(file);
    return d;
}

Decoded Decode(const fs::path& path)
{
    // libsndfile wants the format field zeroed before it opens a file for reading.
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    // With no handle to ask, sf_strerror(nullptr) reports why the last open failed.
    if (!file)
        throw std::runtime_error("libsndfile cannot open " + path.string() + ": " + sf_strerror(nullptr));
    return Decode(file, info);
}

std::vector<char> Bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Level over both channels together, hence the division by twice the count. The range must not be
// empty and must end within the sound.
double Rms(const Decoded& d, size_t first, size_t count)
{
    double sum = 0.0;
    for (size_t i = first; i < first + count; ++i)
        sum += double(d.left[i]) * d.left[i] + double(d.right[i]) * d.right[i];
    return std::sqrt(sum / double(2 * count));
}

// The floor keeps silence finite, at -240 dB.
double Db(double x) { return 20.0 * std::log10(std::max(x, 1e-12)); }

// Level of every window of `seconds`, stepping by a quarter window.
std::vector<double> WindowLevels(const Decoded& d, double seconds)
{
    // For 3 seconds this is 132300 frames with a step of 33075. A remainder shorter than a window
    // is left out, and a sound shorter than one window yields an empty list.
    const size_t w = size_t(seconds * 44100.0);
    std::vector<double> levels;
    for (size_t s = 0; s + w <= d.frames(); s += w / 4)
        levels.push_back(Db(Rms(d, s, w)));
    return levels;
}

struct SoundFile {
    const char* name;
    // The closing slash in sounds/music/ keeps that prefix from also matching the jobs under
    // sounds/music2/.
    const char* jobs; // prefix of the jobs that write it
    int major;
    double minSeconds, maxSeconds;
};

// googletest finds this by argument lookup and shows the file name in place of the raw bytes of
// the struct.
void PrintTo(const SoundFile& f, std::ostream* out) { *out << f.name; }

std::string TestName(const testing::TestParamInfo<SoundFile>& info)
{
    std::string name = info.param.name;
    std::replace(name.begin(), name.end(), '.', '_');
    return name;
}

// The order matters: the Loop tests pick their files from this table by index.
const SoundFile kFiles[] = {
    {"music.mp3", "sounds/music/", SF_FORMAT_MPEG, 55.0, 70.0},
    {"music2.mp3", "sounds/music2/", SF_FORMAT_MPEG, 75.0, 90.0},
    {"waves.ogg", "sounds/waves", SF_FORMAT_OGG, 9.0, 11.0},
    {"bubbles.ogg", "sounds/bubbles", SF_FORMAT_OGG, 3.5, 4.5},
    {"quacking.wav", "sounds/quacking", SF_FORMAT_WAV, 2.5, 3.5},
    {"splash.wav", "sounds/splash", SF_FORMAT_WAV, 1.2, 1.8},
};

class Sound : public testing::TestWithParam<SoundFile> {};
class Loop : public testing::TestWithParam<SoundFile> {};

TEST_P(Sound, DecodesAsStereo44100WithItsLengthAndNoClipping)
{
    const SoundFile& f = GetParam();
    const Decoded d = Decode(kSounds / f.name);
    // The mask leaves the container type and drops the sample encoding.
    EXPECT_EQ(d.info.format & SF_FORMAT_TYPEMASK, f.major);
    EXPECT_EQ(d.info.samplerate, 44100);
    EXPECT_EQ(d.info.channels, 2);
    EXPECT_GE(d.seconds(), f.minSeconds);
    EXPECT_LE(d.seconds(), f.maxSeconds);
    float peak = 0.0f;
    for (size_t i = 0; i < d.frames(); ++i)
        peak = std::max({peak, std::fabs(d.left[i]), std::fabs(d.right[i])});
    EXPECT_LT(peak, 0.99f) << "clipped";
    EXPECT_GT(peak, 0.3f) << "far too quiet";
}

TEST_P(Loop, JoinsEndToStartWithoutClick)
{
    const SoundFile& f = GetParam();
    const Decoded d = Decode(kSounds / f.name);
    const long n = long(d.frames());
    ASSERT_GT(n, 44100);
    for (const auto* channel : {&d.left, &d.right}) {
        const auto& x = *channel;
        // Wraps any index around the loop, negative ones too: -1 gives the last sample and n the
        // first.
        auto at = [&](long i) { return double(x[size_t((i % n + n) % n)]); };
        // A click: the step from the last sample to the first is one of the loop's largest.
        std::vector<double> steps;
        for (long i = 1; i < n; ++i)
            steps.push_back(std::fabs(at(i) - at(i - 1)));
        std::sort(steps.begin(), steps.end());
        // The limit is the 99.9th percentile. In a loop of 10 seconds, 440 of the 440999 inner
        // steps lie above the chosen one.
        EXPECT_LE(std::fabs(at(0) - at(n - 1)), steps[steps.size() * 999 / 1000]) << "the end jumps to the start";
        // A swell or a cut: the level changes across the join more than it changes anywhere else.
        const long w = 882; // 20 ms
        // The window may start before 0 or run past the end, because at() wraps. The tiny addend
        // keeps the logarithm finite in silence.
        auto level = [&](long first) {
            double sum = 0.0;
            for (long i = first; i < first + w; ++i)
                sum += at(i) * at(i);
            return 10.0 * std::log10(sum / double(w) + 1e-20);
        };
        // Compares the 20 ms before i with the 20 ms after it, so change(0) sets the end of the
        // sound against its start.
        auto change = [&](long i) { return std::fabs(level(i - w) - level(i)); };
        std::vector<double> changes;
        for (long i = w / 2; i < n; i += w / 2)
            changes.push_back(change(i));
        std::sort(changes.begin(), changes.end());
        EXPECT_LE(change(0), changes[changes.size() * 99 / 100]) << "the level jumps at the join";
    }
}

TEST_P(Sound, RegeneratesTheSameBytes)
{
    const SoundFile& f = GetParam();
    const fs::path dir = fs::temp_directory_path() / ("quenlo-sound-test-" + std::to_string(getpid()));
    assetgen::Context context{dir, dir};
    int ran = 0;
    // One job after another, unlike the build's parallel run: the bytes must not depend on order.
    for (const auto& job : assetgen::SoundJobs())
        if (job.name.starts_with(f.jobs)) {
            job.run(context);
            ++ran;
        }
    // Without this, a prefix that matches no job would show up only later, as a difference in
    // bytes.
    ASSERT_GT(ran, 0);
    // Read before the folder is removed. The built file must not be empty, or two unreadable files
    // would compare as equal.
    const std::vector<char> again = Bytes(dir / "sounds" / f.name);
    fs::remove_all(dir);
    const std::vector<char> built = Bytes(kSounds / f.name);
    ASSERT_FALSE(built.empty());
    EXPECT_TRUE(again == built) << f.name << " differs between two generations";
}

INSTANTIATE_TEST_SUITE_P(Sounds, Sound, testing::ValuesIn(kFiles), TestName);
// Only waves, bubbles and quacking are checked as loops; the music and the splash need not join
// up.
INSTANTIATE_TEST_SUITE_P(Sounds, Loop, testing::Values(kFiles[2], kFiles[3], kFiles[4]), TestName);

TEST(Music, BuildsFromAQuietStartAndFadesOut)
{
    for (const char* name : {"music.mp3", "music2.mp3"}) {
        SCOPED_TRACE(name);
        const Decoded d = Decode(kSounds / name);
        const std::vector<double> levels = WindowLevels(d, 3.0);
        const double loudest = *std::max_element(levels.begin(), levels.end());
        EXPECT_GT(loudest, -20.0);
        EXPECT_LT(loudest, -8.0);
        EXPECT_LT(levels.front(), loudest - 6.0) << "starts as loud as it gets";
        // The last 22050 frames are half a second, which must lie more than 30 dB below the
        // loudest window.
        EXPECT_LT(Db(Rms(d, d.frames() - 22050, 22050)), loudest - 30.0) << "does not fade out";
    }
}

TEST(Music, SecondTrackErupts30SecondsIn)
{
    const Decoded d = Decode(kSounds / "music2.mp3");
    const std::vector<double> levels = WindowLevels(d, 2.0);
    const size_t loudest = size_t(std::max_element(levels.begin(), levels.end()) - levels.begin());
    // A window of 2 seconds is 88200 frames and a quarter of it 22050, so index 60 means 30
    // seconds. The check on the approach reads index 20, at 10 seconds.
    const double at = double(loudest) * 0.5; // windows step by half a second
    EXPECT_GE(at, 28.0);
    EXPECT_LE(at, 31.0);
    // The approach is quiet under water, well below the eruption.
    EXPECT_LT(levels[size_t(10.0 / 0.5)], levels[loudest] - 6.0);
}

TEST(OggSerial, RewrittenPagesStayDecodable)
{
    assetgen::synth::Stereo tone(22050);
    for (size_t i = 0; i < tone.frames(); ++i)
        tone.left[i] = tone.right[i] = 0.5f * float(std::sin(0.05 * double(i)));
    std::vector<uint8_t> bytes = assetgen::EncodeSound(tone, ".ogg");
    assetgen::SetOggSerial(bytes, 0x01020304u);

    // Every page carries the new serial, and the checksums let the decoder accept all of them.
    size_t pages = 0;
    // An Ogg page has a header of 27 bytes whose last byte counts the segments; a table with one
    // length per segment follows, then the data.
    for (size_t p = 0; p + 27 <= bytes.size(); ++pages) {
        ASSERT_EQ(std::memcmp(&bytes[p], "OggS", 4), 0);
        // The serial number is stored low byte first at offsets 14 to 17, so 0x01020304 begins
        // with 04 and ends with 01.
        EXPECT_EQ(bytes[p + 14], 0x04);
        EXPECT_EQ(bytes[p + 17], 0x01);
        // Header, table and segment lengths add up to the start of the next page: two segments of
        // 255 and 10 bytes make 27 + 2 + 265 = 294.
        size_t size = 27 + bytes[p + 26];
        for (size_t s = 0; s < bytes[p + 26]; ++s)
            size += bytes[p + 27 + s];
        p += size;
    }
    EXPECT_GE(pages, 3u);
    const fs::path path = fs::temp_directory_path() / ("quenlo-serial-" + std::to_string(getpid()) + ".ogg");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    const Decoded d = Decode(path);
    fs::remove(path);
    // A page rejected for a wrong checksum would cost frames, so the count must match exactly.
    EXPECT_EQ(d.frames(), tone.frames());

    // Ten bytes short, the last page ends before the length its header states, and this must be
    // reported rather than read past the end.
    std::vector<uint8_t> truncated(bytes.begin(), bytes.end() - 10);
    EXPECT_THROW(assetgen::SetOggSerial(truncated, 1), std::runtime_error);
    std::vector<uint8_t> garbage = {'n', 'o', 't', ' ', 'o', 'g', 'g'};
    EXPECT_THROW(assetgen::SetOggSerial(garbage, 1), std::runtime_error);
}

} // namespace
