// Stereo WAV files, written by our own small RIFF writer so the renderer
// needs no audio library on any system.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "options.h"

namespace tarvoku::cli {

// Writes interleaved left/right floats as a canonical RIFF/WAVE file: "fmt "
// (and "fact" for float) and "data", nothing else, so the same samples
// always give the same bytes. pcm24 rounds to the nearest step and clips to
// full scale instead of wrapping. Returns why it failed, or an empty string
// on success.
std::string write_stereo_wav(const std::filesystem::path& path, std::span<const float> interleaved,
                             std::uint32_t sample_rate, SampleFormat format);

}  // namespace tarvoku::cli
