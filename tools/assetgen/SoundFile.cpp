/*
 * Encodes stereo float buffers to WAV, Ogg Vorbis or MP3 in memory and then stores the bytes on
 * disk. EncodeSound gives libsndfile a set of callbacks over a growing byte vector, feeds it the
 * samples in blocks, and rewrites the Ogg page serials once the encoder has closed. WriteSound
 * encodes first and touches the disk only afterwards. The one piece of state shared between calls
 * is the mutex held while an encoder starts.
 */
#include "SoundFile.h"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <mutex>
#include <stdexcept>

namespace assetgen {

namespace {

// libsndfile draws Ogg serials from an unguarded static and LAME fills shared tables when it
// encodes its first frame, so opening and the first write happen one file at a time.
std::mutex encoderStartMutex;

// Passed to the callbacks as their user pointer. The position may lie past the end after a seek;
// Read then returns 0 and Write fills the gap with zeros.
struct MemoryFile {
    std::vector<uint8_t> bytes;
    sf_count_t position = 0;
};

sf_count_t Length(void* user) { return sf_count_t(static_cast<MemoryFile*>(user)->bytes.size()); }

// A target before the start returns -1 and leaves the position as it was.
sf_count_t Seek(sf_count_t offset, int whence, void* user)
{
    auto* file = static_cast<MemoryFile*>(user);
    const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? file->position : Length(user);
    if (base + offset < 0)
        return -1;
    return file->position = base + offset;
}

sf_count_t Read(void* data, sf_count_t count, void* user)
{
    auto* file = static_cast<MemoryFile*>(user);
    const sf_count_t available = std::max<sf_count_t>(0, Length(user) - file->position);
    count = std::min(count, available);
    if (count > 0)
        std::memcpy(data, file->bytes.data() + file->position, size_t(count));
    file->position += count;
    return count;
}

sf_count_t Write(const void* data, sf_count_t count, void* user)
{
    auto* file = static_cast<MemoryFile*>(user);
    // Writes after a seek back overwrite in place, and the vector grows only when the end passes
    // its size: 20 bytes at position 90 of 100 give 110.
    const size_t end = size_t(file->position + count);
    if (end > file->bytes.size())
        file->bytes.resize(end, 0);
    std::memcpy(file->bytes.data() + file->position, data, size_t(count));
    file->position += count;
    return count;
}

sf_count_t Tell(void* user) { return static_cast<MemoryFile*>(user)->position; }

// Ogg's checksum runs from the highest bit down, starts at 0 and has no final inversion, so zlib's
// crc32 gives different values.
uint32_t OggCrc(const uint8_t* data, size_t size)
{
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            // Entry i is what top byte i leaves after eight shifts. For i = 1 the bit reaches the
            // top after seven, and the eighth yields 0x04C11DB7.
            uint32_t r = i << 24;
            for (int b = 0; b < 8; ++b)
                r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    uint32_t crc = 0;
    for (size_t i = 0; i < size; ++i)
        crc = (crc << 8) ^ table[((crc >> 24) ^ data[i]) & 0xFF];
    return crc;
}

void PutLe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

} // namespace

// Each page is checked in full before it is changed, but pages ahead of a bad one have already
// been rewritten when the exception leaves. An empty vector passes unchanged.
void SetOggSerial(std::vector<uint8_t>& bytes, uint32_t serial)
{
    constexpr size_t kHeader = 27;
    size_t page = 0;
    while (page < bytes.size()) {
        if (bytes.size() - page < kHeader || std::memcmp(&bytes[page], "OggS", 4) != 0)
            throw std::runtime_error("not an Ogg page at byte " + std::to_string(page));
        // Byte 26 counts the segments and one length byte for each follows the header. Two
        // segments of 255 and 10 bytes make a page of 27 + 2 + 265 = 294 bytes.
        const size_t segments = bytes[page + 26];
        if (bytes.size() - page < kHeader + segments)
            throw std::runtime_error("truncated Ogg page at byte " + std::to_string(page));
        size_t body = 0;
        for (size_t s = 0; s < segments; ++s)
            body += bytes[page + kHeader + s];
        const size_t size = kHeader + segments + body;
        if (bytes.size() - page < size)
            throw std::runtime_error("truncated Ogg page at byte " + std::to_string(page));
        uint8_t* p = &bytes[page];
        PutLe32(p + 14, serial);
        // The checksum is defined over the page with its own field zeroed, and it covers the
        // serial, so the order of these three writes matters.
        PutLe32(p + 22, 0);
        PutLe32(p + 22, OggCrc(p, size));
        page += size;
    }
}

std::vector<uint8_t> EncodeSound(const synth::Stereo& sound, const std::string& extension)
{
    SF_INFO info{};
    info.samplerate = synth::kRate;
    info.channels = 2;
    if (extension == ".wav")
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    else if (extension == ".ogg")
        info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    else if (extension == ".mp3")
        info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    else
        throw std::runtime_error("no sound encoder for \"" + extension + "\"");

    // The encoder keeps a pointer to this object, so it has to outlive the sf_close call.
    MemoryFile file;
    SF_VIRTUAL_IO io{Length, Seek, Read, Write, Tell};
    std::unique_lock startLock(encoderStartMutex);
    SNDFILE* sf = sf_open_virtual(&io, SFM_WRITE, &info, &file);
    if (!sf)
        throw std::runtime_error(std::string("could not start the encoder: ") + sf_strerror(nullptr));
    // Samples beyond full scale saturate instead of wrapping round when converted to integers.
    sf_command(sf, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    if (extension == ".ogg") {
        double quality = 0.5;
        sf_command(sf, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof quality);
    } else if (extension == ".mp3") {
        double level = 0.25; // variable bit rate around 190 kbit/s
        sf_command(sf, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
    }

    constexpr size_t kChunk = 4096;
    std::vector<float> interleaved(2 * kChunk);
    bool ok = true;
    for (size_t start = 0; start < sound.frames() && ok; start += kChunk) {
        const size_t n = std::min(kChunk, sound.frames() - start);
        for (size_t i = 0; i < n; ++i) {
            interleaved[2 * i] = sound.left[start + i];
            interleaved[2 * i + 1] = sound.right[start + i];
        }
        ok = sf_writef_float(sf, interleaved.data(), sf_count_t(n)) == sf_count_t(n);
        // The first block is through, so other jobs may start; on later turns the lock is already
        // released.
        if (startLock.owns_lock())
            startLock.unlock();
    }
    // The message is fetched before sf_close, which frees the handle it belongs to.
    const std::string error = ok ? "" : sf_strerror(sf);
    if (sf_close(sf) != 0 && ok)
        throw std::runtime_error("could not finish encoding");
    if (!ok)
        throw std::runtime_error("could not encode: " + error);
    // Closing flushes the last pages, so the stream is complete only from here on.
    if (extension == ".ogg")
        SetOggSerial(file.bytes, 0x51756E6Cu);
    // A member of a local is not moved implicitly; without std::move the bytes would be copied.
    return std::move(file.bytes);
}

void WriteSound(const std::filesystem::path& path, const synth::Stereo& sound)
{
    // An unknown extension or a failed encode throws here, before an existing file is truncated.
    const std::vector<uint8_t> bytes = EncodeSound(sound, path.extension().string());
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out)
        throw std::runtime_error("could not write " + path.string());
    NoteOutput(path);
}

} // namespace assetgen
