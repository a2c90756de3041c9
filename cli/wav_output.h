// Stereo WAV files through libsndfile.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "options.h"

namespace tarvoku::cli {

// Writes interleaved left/right floats; returns an error message, or an
// empty string on success. pcm24 clips to full scale instead of wrapping.
std::string write_stereo_wav(const std::filesystem::path& path, std::span<const float> interleaved,
                             std::uint32_t sample_rate, SampleFormat format);

}  // namespace tarvoku::cli
