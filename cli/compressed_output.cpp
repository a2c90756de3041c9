#include "compressed_output.h"

#if TARVOKU_HAVE_SNDFILE
#include <sndfile.h>
#endif

#include <algorithm>
#include <cmath>

#include "wav_output.h"

namespace tarvoku::cli {

#if TARVOKU_HAVE_SNDFILE
namespace {

// The path as the system spells it: UTF-16 on Windows, where sf_open would
// read a char path in the ANSI code page.
SNDFILE* open_sound_file(const std::filesystem::path& path, int mode, SF_INFO* info) {
#if defined(_WIN32)
  return sf_wchar_open(path.c_str(), mode, info);
#else
  return sf_open(path.c_str(), mode, info);
#endif
}

}  // namespace

std::string write_compressed_audio(const std::filesystem::path& path,
                                   std::span<const float> interleaved, std::uint32_t sample_rate,
                                   SampleFormat format) {
  SF_INFO info{};
  info.samplerate = static_cast<int>(sample_rate);
  info.channels = 2;
  info.format = format == SampleFormat::opus ? SF_FORMAT_OGG | SF_FORMAT_OPUS
                                             : SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
  SNDFILE* file = open_sound_file(path, SFM_WRITE, &info);
  if (file == nullptr) return sf_strerror(nullptr);
  if (format == SampleFormat::opus) {
    // About 160 kbit/s for stereo (libsndfile maps the level to a bit rate):
    // transparent for auditioning, about a tenth of 24-bit FLAC.
    double level = 0.7;
    sf_command(file, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
  }
  const auto frames = static_cast<sf_count_t>(interleaved.size() / 2);
  sf_count_t written = 0;
  if (format == SampleFormat::opus) {
    written = sf_writef_float(file, interleaved.data(), frames);
  } else {
    // Quantised here, to the nearest of 2^24 steps with full scale at 1.0 and
    // clipped, so that a 24-bit file holds exactly what 24-bit WAV would.
    std::vector<int> ints(interleaved.size());
    for (std::size_t i = 0; i < ints.size(); ++i) {
      const double scaled = std::nearbyint(double(interleaved[i]) * 8388608.0);
      ints[i] = int(std::clamp(scaled, -8388608.0, 8388607.0)) * 256;  // libsndfile takes the top 24 bits
    }
    written = sf_writef_int(file, ints.data(), frames);
  }
  std::string error;
  if (written != frames) error = sf_strerror(file);
  if (sf_close(file) != 0 && error.empty()) error = "the file could not be finished";
  return error;
}

std::vector<float> read_stereo_audio(const std::filesystem::path& path) {
  SF_INFO info{};
  SNDFILE* file = open_sound_file(path, SFM_READ, &info);
  if (file == nullptr) return {};
  std::vector<float> samples;
  if (info.channels == 2 && info.frames > 0) {
    samples.resize(std::size_t(info.frames) * 2);
    const sf_count_t got = sf_readf_float(file, samples.data(), info.frames);
    samples.resize(std::size_t(got > 0 ? got : 0) * 2);
  }
  sf_close(file);
  return samples;
}

#else
// Built without libsndfile: WAV only.
std::string write_compressed_audio(const std::filesystem::path&, std::span<const float>,
                                   std::uint32_t, SampleFormat) {
  return "FLAC and Opus need libsndfile, which this build lacks";
}

std::vector<float> read_stereo_audio(const std::filesystem::path&) { return {}; }

#endif

std::string write_sound_file(const std::filesystem::path& path, std::span<const float> interleaved,
                             std::uint32_t sample_rate, SampleFormat format) {
  if (format == SampleFormat::flac24 || format == SampleFormat::opus) {
    return write_compressed_audio(path, interleaved, sample_rate, format);
  }
  return write_stereo_wav(path, interleaved, sample_rate, format);
}

}  // namespace tarvoku::cli
