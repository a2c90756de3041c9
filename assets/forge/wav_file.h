// Mono WAV files for listening renders and for reading source recordings.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tarvoku::forge {

// Writes 16-bit mono PCM; false when the file cannot be written.
bool write_wav_mono16(const std::string& path, std::span<const std::int32_t> samples, int rate);
bool write_wav_mono_float(const std::string& path, std::span<const float> samples, int rate);

}  // namespace tarvoku::forge
