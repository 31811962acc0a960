#pragma once
// Encoding generated sounds to files through libsndfile, byte for byte reproducibly.
#include "Synth.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace assetgen {

// Writes 44.1 kHz stereo as 16-bit WAV, Ogg Vorbis or MP3, chosen by the extension (".wav", ".ogg",
// ".mp3"), replacing an existing file and creating the folder. Throws std::runtime_error on failure.
// Safe to call from several jobs at once.
void WriteSound(const std::filesystem::path& path, const synth::Stereo& sound);

// Encodes to the bytes WriteSound would write.
std::vector<uint8_t> EncodeSound(const synth::Stereo& sound, const std::string& extension);

// Gives every page of an Ogg stream the serial number `serial` and recomputes the page checksums.
// The encoder picks the serial from the clock; a fixed one makes the file reproducible.
// Throws std::runtime_error when the bytes are not a sequence of Ogg pages.
void SetOggSerial(std::vector<uint8_t>& bytes, uint32_t serial);

} // namespace assetgen
