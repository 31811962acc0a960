// Sound files through the decoder: opened, streamed block by block with a seek back, and decoded
// whole as a sound is.
#include "FuzzInput.h"

#include "sound/Decoder.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::filesystem::path file = WriteInput("sound", data, size);
    for (const bool mono : {false, true}) {
        std::unique_ptr<audio::Decoder> decoder;
        std::string problem;
        if (audio::Decoder::Open(file, mono, decoder, problem) != audio::Decoder::Opened::Ok)
            return 0;
        std::vector<float> block(size_t(4096) * size_t(decoder->channels()));
        std::int64_t frames = 0;
        for (std::int64_t n; (n = decoder->read(block.data(), 4096)) > 0 && frames < 1 << 22;)
            frames += n;
        decoder->damagedAt(frames);
        if (decoder->seek(0))
            decoder->readAll(1 << 20);
    }
    return 0;
}
