#include "sound/Decoder.h"

#include "core/FSUtils.h"
#include "core/Process.h"

#include <algorithm>
#include <limits>


namespace audio {

Decoder::Opened Decoder::Open(const std::filesystem::path& path, bool mono, std::unique_ptr<Decoder>& decoder,
                              std::string& problem)
{
    // A named pipe or a device is refused, not waited on. Any length: long sounds are streamed.
    const int fd = OpenRegularFile(path, std::numeric_limits<std::uintmax_t>::max(), problem);
    if (fd < 0)
        return problem == "does not exist" ? Opened::Missing : Opened::Undecodable;
    SF_INFO info{};
    SNDFILE* file = nullptr;
    {
        // The MP3 decoder comments on damaged files on the terminal; damage is reported as it is met.
        const QuietStandardError quiet;
        file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    }
    if (!file) {
        problem = std::string("is not a sound the engine decodes (WAV, Ogg Vorbis or MP3): ") + sf_strerror(nullptr);
        return Opened::Undecodable;
    }
    if (info.channels < 1 || info.samplerate < 1) {
        problem = "is damaged (it claims " + std::to_string(info.channels) + " channels at " +
                  std::to_string(info.samplerate) + " Hz)";
        sf_close(file);
        return Opened::Undecodable;
    }
    decoder.reset(new Decoder(file, info, mono && info.channels > 1));
    return Opened::Ok;
}

Decoder::~Decoder() { sf_close(file); }

std::int64_t Decoder::read(float* out, std::int64_t frames)
{
    if (!mono)
        return std::max<sf_count_t>(0, sf_readf_float(file, out, frames));
    scratch.resize(size_t(frames * info.channels));
    const sf_count_t got = std::max<sf_count_t>(0, sf_readf_float(file, scratch.data(), frames));
    for (sf_count_t i = 0; i < got; ++i) {
        float sum = 0.0f;
        for (int c = 0; c < info.channels; ++c)
            sum += scratch[size_t(i * info.channels + c)];
        out[i] = sum / float(info.channels);
    }
    return got;
}

bool Decoder::seek(std::int64_t frame) { return sf_seek(file, frame, SEEK_SET) == frame; }

bool Decoder::damagedAt(std::int64_t frame) const
{
    if (sf_error(file) != SF_ERR_NO_ERROR)
        return true;
    // A whole file tells its length; libsndfile cannot tell it (the largest count) for an Ogg file
    // cut short. A known length may be overstated a little by an MP3 header, but not by a second.
    const std::int64_t promised = info.frames;
    return promised == std::numeric_limits<sf_count_t>::max() || frame + info.samplerate < promised;
}

std::vector<float> Decoder::readAll(std::int64_t limit)
{
    // Read until the decoder runs dry: the header may promise more frames than there are.
    constexpr std::int64_t Block = 16384;
    std::vector<float> all;
    std::vector<float> block(size_t(Block * channels()));
    std::int64_t frames = 0;
    for (std::int64_t n; frames <= limit && (n = read(block.data(), std::min(Block, limit + 1 - frames))) > 0; frames += n)
        all.insert(all.end(), block.begin(), block.begin() + n * channels());
    return all;
}

} // namespace audio
