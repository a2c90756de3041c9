// Writing stereo WAV files (32-bit float or 24-bit PCM): our own RIFF writer.
#include "wav_output.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "output_file.h"
#include "tarvoku/parallel.h"

namespace tarvoku::cli {

namespace {

// Sizes are worked out from the sample count before the file is opened, so input that is too long
// is refused without touching the path. The header is then built in a byte vector, and the samples
// are converted into that same vector, which is written out each time it is nearly full. The put
// helpers append the low byte first by shifting, so the bytes do not depend on the machine's own
// byte order. Stream errors are not handled where they occur: they stick to the stream and are
// reported once, after closing.
constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatIeeeFloat = 3;
constexpr std::uint16_t kChannels = 2;

void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// The array reference accepts only five-char arrays, that is four letters and the closing zero,
// which is not copied.
void put_tag(std::vector<std::uint8_t>& out, const char (&tag)[5]) {
  out.insert(out.end(), tag, tag + 4);
}

// Nearest 24-bit step, ties to even: exact, so the same on every system.
std::int32_t pcm24_of(float sample) {
  constexpr double kScale = 8388608.0;  // 2^23
  // NaN would pass through the clamp unchanged, and converting it to an integer is undefined, so
  // it becomes silence.
  if (std::isnan(sample)) return 0;
  const double scaled = std::nearbyint(static_cast<double>(sample) * kScale);
  // The range is lopsided: 1.0 scales to 8388608, one past the top, and becomes 8388607, while
  // -1.0 keeps -8388608.
  return static_cast<std::int32_t>(std::clamp(scaled, -kScale, kScale - 1.0));
}

// Samples converted per task: big enough to share out, small enough that
// a 24-bit file of a long loop spreads over every core.
constexpr std::size_t kConvertBlock = std::size_t{1} << 16;

// The data chunk's bytes for samples [begin, end).
void put_samples(std::uint8_t* out, std::span<const float> interleaved, std::size_t begin,
                 std::size_t end, bool pcm24) {
  for (std::size_t i = begin; i < end; ++i) {
    if (pcm24) {
      const auto v = static_cast<std::uint32_t>(pcm24_of(interleaved[i]));
      *out++ = static_cast<std::uint8_t>(v);
      *out++ = static_cast<std::uint8_t>(v >> 8);
      *out++ = static_cast<std::uint8_t>(v >> 16);
    } else {
      const auto v = std::bit_cast<std::uint32_t>(interleaved[i]);
      for (int shift = 0; shift < 32; shift += 8) *out++ = static_cast<std::uint8_t>(v >> shift);
    }
  }
}

}  // namespace

std::string write_stereo_wav(const std::filesystem::path& path, std::span<const float> interleaved,
                             std::uint32_t sample_rate, SampleFormat format) {
  const bool pcm24 = format == SampleFormat::pcm24;
  const std::uint16_t bytes_per_sample = pcm24 ? 3 : 4;
  const std::uint32_t fmt_size = pcm24 ? 16 : 18;  // float: cbSize, then "fact"
  const std::uint32_t header_size = 12 + 8 + fmt_size + (pcm24 ? 0 : 12) + 8;
  const std::uint64_t frames = interleaved.size() / kChannels;
  const std::uint64_t data_size = frames * kChannels * bytes_per_sample;
  // The RIFF size counts everything after its own field; a stereo frame is
  // an even number of bytes, so the data chunk never needs a pad byte.
  const std::uint64_t riff_size = header_size - 8 + data_size;
  if (riff_size > std::numeric_limits<std::uint32_t>::max()) {
    return "too long for a WAV file";
  }

  std::vector<std::uint8_t> block;
  put_tag(block, "RIFF");
  put_u32(block, static_cast<std::uint32_t>(riff_size));
  put_tag(block, "WAVE");
  put_tag(block, "fmt ");
  put_u32(block, fmt_size);
  put_u16(block, pcm24 ? kFormatPcm : kFormatIeeeFloat);
  put_u16(block, kChannels);
  put_u32(block, sample_rate);
  put_u32(block, sample_rate * kChannels * bytes_per_sample);
  put_u16(block, static_cast<std::uint16_t>(kChannels * bytes_per_sample));
  put_u16(block, static_cast<std::uint16_t>(bytes_per_sample * 8));
  if (!pcm24) {
    put_u16(block, 0);  // no format extension
    put_tag(block, "fact");
    put_u32(block, 4);
    put_u32(block, static_cast<std::uint32_t>(frames));
  }
  put_tag(block, "data");
  put_u32(block, static_cast<std::uint32_t>(data_size));

  OutputFile file(path);
  file.write(block.data(), block.size());
  const std::size_t samples = frames * kChannels;
  if (!pcm24 && std::endian::native == std::endian::little) {
    // The floats in memory are already the file's bytes.
    file.write(interleaved.data(), samples * 4);
  } else {
    // Converted a few blocks at a time, side by side: a batch writes many
    // files at once, so no file holds a second copy of its samples.
    constexpr std::size_t kBlocksAtOnce = 16;
    std::vector<std::uint8_t> data(std::min(samples, kBlocksAtOnce * kConvertBlock) * bytes_per_sample);
    bool ok = true;
    for (std::size_t first = 0; first < samples && ok; first += kBlocksAtOnce * kConvertBlock) {
      const std::size_t count = std::min(samples - first, kBlocksAtOnce * kConvertBlock);
      parallel_for((count + kConvertBlock - 1) / kConvertBlock, 0, [&](std::size_t k) {
        const std::size_t begin = k * kConvertBlock;
        put_samples(data.data() + begin * bytes_per_sample, interleaved, first + begin,
                    first + std::min(count, begin + kConvertBlock), pcm24);
      });
      ok = file.write(data.data(), count * bytes_per_sample);
    }
  }
  return file.close() ? std::string() : std::string("the file could not be written");
}

}  // namespace tarvoku::cli
