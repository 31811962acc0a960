#pragma once
// A sound file read with libsndfile, as float frames of the file's own channels or mixed down to
// one (sounds placed in space are mono). It knows when a file ends before its header said it would:
// that file is damaged (truncated or corrupt) rather than finished.
#include <sndfile.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace audio {

class Decoder {
public:
    enum class Opened { Ok, Missing, Undecodable };
    // `mono` mixes every channel down to one. Only regular files are opened. When the file cannot
    // be decoded, `problem` says why in words that follow its name.
    static Opened Open(const std::filesystem::path& path, bool mono, std::unique_ptr<Decoder>& decoder,
                       std::string& problem);
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    int channels() const { return mono ? 1 : info.channels; }
    int rate() const { return info.samplerate; }
    // What the header promises; an MP3's may be a little more than there is, a cut-off Ogg's is
    // unknown (the largest count).
    std::int64_t headerFrames() const { return info.frames; }

    // Up to `frames` frames into `out`; fewer only at the end of the file (or where it is damaged).
    std::int64_t read(float* out, std::int64_t frames);
    bool seek(std::int64_t frame);
    // After a read came up short at `frame`: whether the file ended early, well before its header's
    // length, or the decoder reported an error.
    bool damagedAt(std::int64_t frame) const;
    // Every frame of the file (a sound decoded whole), up to `limit` frames and one more: a file
    // that holds more than `limit` gives limit + 1.
    std::vector<float> readAll(std::int64_t limit);

private:
    Decoder(SNDFILE* opened, const SF_INFO& header, bool mixDown) : file(opened), info(header), mono(mixDown) {}
    SNDFILE* file;
    SF_INFO info;
    bool mono;
    std::vector<float> scratch;
};

} // namespace audio
