// The renderer's WAV writer: the exact bytes of both formats (so every
// reader agrees and two renders give the same file), the 24-bit rounding
// and clipping, and names outside ASCII.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "portable_paths.h"
#include "scratch_dir.h"
#include "wav_output.h"

namespace tarvoku::cli {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps line-ending translation away from the exact byte comparisons. The
// stream-buffer iterators skip no whitespace, and a file that cannot be opened yields an empty
// vector, which the size checks then catch.
std::vector<std::uint8_t> file_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Assembled byte by byte, lowest first, so the result is the same on a host of either byte order.
// Nothing checks the range: at + 3 must lie inside b.
std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
         std::uint32_t(b[at + 3]) << 24;
}

std::int32_t s24_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  const std::uint32_t v = std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 |
                          std::uint32_t(b[at + 2]) << 16;
  // Bit 23 is the sign of a 24-bit sample. Shifting left by 8 puts it in bit 31, and the signed
  // shift back copies it downwards: FF FF FF becomes 0xFFFFFF00 and then -1.
  return static_cast<std::int32_t>(v << 8) >> 8;
}

using WavOutput = test::ScratchDir;

TEST_F(WavOutput, FloatFileIsCanonicalRiffWithFactAndNothingElse) {
  // Three stereo frames, with values that a detour through integers would lose: a negative zero, a
  // value smaller than one 24-bit step, and two beyond or at full scale.
  const std::vector<float> samples = {0.25f, -0.5f, 1.0f, -0.0f, 3.0e-8f, -1.5f};
  const fs::path p = dir_ / "f.wav";
  ASSERT_EQ(write_stereo_wav(p, samples, 44100, SampleFormat::float32), "");
  const std::vector<std::uint8_t> b = file_bytes(p);
  // The header takes 58 bytes. The RIFF size leaves out its own first 8 bytes, so it is 58 + 24 -
  // 8 = 74; the fact chunk counts frames, 3, not the 6 samples.
  const std::vector<std::uint8_t> header = {
      'R', 'I', 'F', 'F', 74, 0, 0, 0, 'W', 'A', 'V', 'E',
      'f', 'm', 't', ' ', 18, 0, 0, 0,
      3, 0, 2, 0, 0x44, 0xAC, 0, 0,  // IEEE float, stereo, 44100 Hz
      0x20, 0x62, 0x05, 0,           // 352800 bytes per second
      8, 0, 32, 0, 0, 0,             // 8-byte frames, 32 bits, no extension
      'f', 'a', 'c', 't', 4, 0, 0, 0, 3, 0, 0, 0,
      'd', 'a', 't', 'a', 24, 0, 0, 0};
  ASSERT_EQ(b.size(), header.size() + 24);
  EXPECT_EQ(std::vector<std::uint8_t>(b.begin(), b.begin() + std::ptrdiff_t(header.size())), header);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Bit patterns are compared because -0.0f == 0.0f would hide a lost sign.
    EXPECT_EQ(u32_at(b, header.size() + 4 * i), std::bit_cast<std::uint32_t>(samples[i])) << i;
  }
}

TEST_F(WavOutput, Pcm24RoundsToTheNearestStepAndClips) {
  constexpr float kStep = 1.0f / 8388608.0f;
  // Halfway values go to the even neighbour: 0.5 gives 0, 1.5 gives 2 and -2.5 gives -2. Full
  // scale is lopsided: 1.0 would be 8388608, one past the largest value, while -1.0 just fits. The
  // number of cases must stay even, since two samples make a frame.
  const struct {
    float in;
    std::int32_t out;
  } cases[] = {
      {0.0f, 0},          {kStep, 1},         {-kStep, -1},       {0.5f * kStep, 0},
      {1.5f * kStep, 2},  {-2.5f * kStep, -2}, {0.5f, 4194304},   {1.0f, 8388607},
      {-1.0f, -8388608},  {2.0f, 8388607},    {-7.0f, -8388608},
      {std::numeric_limits<float>::infinity(), 8388607},
      {-std::numeric_limits<float>::infinity(), -8388608},
      {std::numeric_limits<float>::quiet_NaN(), 0},
  };
  std::vector<float> samples;
  for (const auto& c : cases) samples.push_back(c.in);
  const fs::path p = dir_ / "p.wav";
  ASSERT_EQ(write_stereo_wav(p, samples, 8000, SampleFormat::pcm24), "");
  const std::vector<std::uint8_t> b = file_bytes(p);
  // 14 cases of 3 bytes make the 42 data bytes, and the 44-byte header less 8 gives the 36. Adding
  // a case changes both sizes.
  const std::vector<std::uint8_t> header = {
      'R', 'I', 'F', 'F', 36 + 42, 0, 0, 0, 'W', 'A', 'V', 'E',
      'f', 'm', 't', ' ', 16, 0, 0, 0,
      1, 0, 2, 0, 0x40, 0x1F, 0, 0,  // PCM, stereo, 8000 Hz
      0x80, 0xBB, 0, 0,              // 48000 bytes per second
      6, 0, 24, 0,
      'd', 'a', 't', 'a', 42, 0, 0, 0};
  ASSERT_EQ(b.size(), header.size() + 3 * std::size(cases));
  EXPECT_EQ(std::vector<std::uint8_t>(b.begin(), b.begin() + std::ptrdiff_t(header.size())), header);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(s24_at(b, header.size() + 3 * i), cases[i].out) << "case " << i;
  }
}

// Long enough that the samples go out in several pieces and a part piece:
// each lands at its own place in the data chunk, in both formats.
TEST_F(WavOutput, LongFilesPutEverySampleInItsPlace) {
  constexpr std::size_t kSamples = 37 * (std::size_t{1} << 16) + 2 * 1234;
  constexpr float kStep = 1.0f / 8388608.0f;
  std::vector<float> samples(kSamples);
  for (std::size_t i = 0; i < kSamples; ++i) samples[i] = float(std::int32_t(i % 4099) - 2049) * kStep;
  for (const SampleFormat format : {SampleFormat::float32, SampleFormat::pcm24}) {
    const bool pcm24 = format == SampleFormat::pcm24;
    const fs::path p = dir_ / (pcm24 ? "p.wav" : "f.wav");
    ASSERT_EQ(write_stereo_wav(p, samples, 48000, format), "");
    const std::vector<std::uint8_t> b = file_bytes(p);
    const std::size_t header = pcm24 ? 44 : 58;
    ASSERT_EQ(b.size(), header + kSamples * (pcm24 ? 3 : 4));
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < kSamples; ++i) {
      wrong += pcm24 ? s24_at(b, header + 3 * i) != std::int32_t(i % 4099) - 2049
                     : u32_at(b, header + 4 * i) != std::bit_cast<std::uint32_t>(samples[i]);
    }
    EXPECT_EQ(wrong, 0u) << (pcm24 ? "pcm24" : "float");
  }
}

TEST_F(WavOutput, NamesOutsideAsciiAreWrittenAsGiven) {
  const std::string name = "\xC3\xBC-\xC3\x9F-\xE6\x97\xA5\xE6\x9C\xAC.wav";  // ü-ß-日本.wav
  const fs::path p = dir_ / path_from_utf8(name);
  ASSERT_EQ(write_stereo_wav(p, std::vector<float>{0.5f, 0.5f}, 8000, SampleFormat::float32), "");
  ASSERT_EQ(listing().size(), 1u);
  // The name is read back from the directory, not from p, so it shows what was really stored. The
  // check for one entry above makes the dereference valid.
  EXPECT_EQ(utf8_of(fs::directory_iterator(dir_)->path().filename()), name);
  // 58 header bytes and one frame of two 4-byte floats.
  EXPECT_EQ(file_bytes(p).size(), 66u);
}

// Written over a longer file, the file holds the new one alone (the writer
// opens without truncating, and empties only what was there).
TEST_F(WavOutput, AFileThatWasThereHoldsOnlyTheNewOne) {
  const fs::path p = dir_ / "x.wav";
  const fs::path fresh = dir_ / "fresh.wav";
  const std::vector<float> short_one{0.25f, -0.25f};
  ASSERT_EQ(write_stereo_wav(p, std::vector<float>(4096, 0.5f), 8000, SampleFormat::pcm24), "");
  ASSERT_EQ(write_stereo_wav(p, short_one, 8000, SampleFormat::float32), "");
  ASSERT_EQ(write_stereo_wav(fresh, short_one, 8000, SampleFormat::float32), "");
  EXPECT_EQ(file_bytes(p), file_bytes(fresh));
}

// The writer says why; the caller names the user's path (it writes a
// temporary file), see staged_output_test.cpp.
TEST_F(WavOutput, AnUnwritablePathIsAnError) {
  const fs::path p = dir_ / "missing" / "x.wav";
  const std::string error = write_stereo_wav(p, std::vector<float>{0.0f, 0.0f}, 8000,
                                             SampleFormat::pcm24);
  EXPECT_NE(error, "");
  // The writer must not create the missing parent folder either.
  EXPECT_TRUE(listing().empty());
}

}  // namespace
}  // namespace tarvoku::cli
