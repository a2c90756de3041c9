// Writing mono WAV files (16-bit and float) through libsndfile.
#include "wav_file.h"

#include <sndfile.h>

#include <vector>

namespace tarvoku::forge {

namespace {

// Shared by both writers. The frames go in as floats and libsndfile converts them to the sample
// format given in `format`.
bool write_frames(const std::string& path, int format, std::span<const float> frames, int rate) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) return false;
  const auto count = static_cast<sf_count_t>(frames.size());
  const bool ok = sf_writef_float(file, frames.data(), count) == count;
  // The close comes first in the expression, so the file is released even after a short write, and
  // a failed close also gives false.
  return sf_close(file) == 0 && ok;
}

}  // namespace

bool write_wav_mono16(const std::string& path, std::span<const std::int32_t> samples, int rate) {
  std::vector<float> frames;
  frames.reserve(samples.size());
  // Maps the 16-bit range onto -1 to just under 1: 16384 becomes 0.5 and -32768 becomes -1.
  for (std::int32_t s : samples) frames.push_back(static_cast<float>(s) / 32768.0f);
  return write_frames(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, frames, rate);
}

bool write_wav_mono_float(const std::string& path, std::span<const float> samples, int rate) {
  return write_frames(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, samples, rate);
}

}  // namespace tarvoku::forge
