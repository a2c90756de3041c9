// Stereo FLAC (24-bit) and Ogg Opus files through libsndfile, for sharing
// and for the audition page. WAV goes through wav_output.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "options.h"

namespace tarvoku::cli {

// `format` is flac24 or opus; opus needs a rate of 8, 12, 16, 24 or 48 kHz.
// Returns an error message, or an empty string on success. FLAC rounds to
// the nearest 24-bit step and clips to full scale instead of wrapping.
std::string write_compressed_audio(const std::filesystem::path& path,
                                   std::span<const float> interleaved, std::uint32_t sample_rate,
                                   SampleFormat format);

// Any sound file libsndfile reads, as interleaved stereo floats; empty when it
// cannot be read or is not stereo.
std::vector<float> read_stereo_audio(const std::filesystem::path& path);

// The file a format names: WAV through write_stereo_wav, the others here.
std::string write_sound_file(const std::filesystem::path& path, std::span<const float> interleaved,
                             std::uint32_t sample_rate, SampleFormat format);

}  // namespace tarvoku::cli
