// Writing stereo WAV files (32-bit float or 24-bit PCM) through libsndfile.
#include "wav_output.h"

#include <sndfile.h>

#include <limits>

namespace tarvoku::cli {

std::string write_stereo_wav(const std::filesystem::path& path, std::span<const float> interleaved,
                             std::uint32_t sample_rate, SampleFormat format) {
  SF_INFO info{};
  info.samplerate = static_cast<int>(sample_rate);
  info.channels = 2;
  info.format = SF_FORMAT_WAV | (format == SampleFormat::pcm24 ? SF_FORMAT_PCM_24 : SF_FORMAT_FLOAT);
  // Plain RIFF WAV stops at 4 GiB.
  if (interleaved.size() * (format == SampleFormat::pcm24 ? 3u : 4u) >
      std::numeric_limits<std::uint32_t>::max() - 1024u) {
    info.format = SF_FORMAT_RF64 | (info.format & SF_FORMAT_SUBMASK);
  }
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) return "cannot write " + path.string() + ": " + sf_strerror(nullptr);
  if (format == SampleFormat::pcm24) sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  const auto frames = static_cast<sf_count_t>(interleaved.size() / 2);
  const sf_count_t written = sf_writef_float(file, interleaved.data(), frames);
  std::string error;
  if (written != frames) error = "cannot write " + path.string() + ": " + sf_strerror(file);
  if (sf_close(file) != 0 && error.empty()) error = "cannot finish " + path.string();
  return error;
}

}  // namespace tarvoku::cli
