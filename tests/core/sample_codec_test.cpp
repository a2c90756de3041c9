// The sample codec: decoding edge cases, hand-made streams, and round trips
// through the packer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif
#include <stdexcept>
#include <string>
#include <vector>

#include "tarvoku/sample_codec.h"
#include "tarvoku/sample_packer.h"

namespace tarvoku {
namespace {

// Builds SampleCodec bytes by hand, bit by bit, most significant bit first.
struct StreamBuilder {
  // The first four bytes are the header; the bit stream starts at the fifth.
  std::vector<std::uint8_t> bytes;
  // Bits already taken in the last byte. Starting at 8 marks the header as full, so the first bit
  // opens a new byte.
  int used_in_last = 8;

  // Writes the sample count as four bytes, lowest first. It is not checked against the words added
  // later, which lets tests build streams that end too early.
  explicit StreamBuilder(std::uint32_t n) {
    for (int shift = 0; shift < 32; shift += 8) {
      bytes.push_back(static_cast<std::uint8_t>(n >> shift));
    }
  }
  // Appends a zero byte when the last one is full, then sets a bit from the top down. Unwritten
  // low bits therefore stay zero, which serves as the fill at the end of the stream.
  StreamBuilder& bit(bool one) {
    if (used_in_last == 8) {
      bytes.push_back(0);
      used_in_last = 0;
    }
    if (one) {
      bytes.back() |= static_cast<std::uint8_t>(0x80u >> used_in_last);
    }
    ++used_in_last;
    return *this;
  }
  // Writes the low width bits of value, highest first. A width of 0 writes nothing.
  StreamBuilder& bits(std::uint32_t value, int width) {
    for (int i = width - 1; i >= 0; --i) {
      bit(((value >> i) & 1u) != 0);
    }
    return *this;
  }
  StreamBuilder& ones(int count) {
    for (int i = 0; i < count; ++i) {
      bit(true);
    }
    return *this;
  }
  // Any character other than '1' is written as a zero bit.
  StreamBuilder& text(const std::string& pattern) {  // e.g. "110"
    for (const char c : pattern) {
      bit(c == '1');
    }
    return *this;
  }
};

// Reads a packed stream one bit at a time, independently of the decoder.
struct SlowBitReader {
  // Held by reference, so the packed vector must outlive the reader.
  const std::vector<std::uint8_t>& bytes;
  std::size_t pos = 32;  // in bits, past the header

  // Past the end it yields zeros, yet pos keeps moving, so a later look at pos shows whether more
  // was read than the stream holds.
  std::uint32_t bit() {
    const std::size_t byte = pos / 8;
    const std::uint32_t b = byte < bytes.size() ? (bytes[byte] >> (7 - pos % 8)) & 1u : 0u;
    ++pos;
    return b;
  }
  // A width of 0 gives 0 and leaves pos alone, which words of a block with k = 0 rely on.
  std::uint32_t bits(int width) {
    std::uint32_t v = 0;
    for (int i = 0; i < width; ++i) {
      v = (v << 1) | bit();
    }
    return v;
  }
};

// The narrowing to 32 bits comes first, so expected values wrap in the same way as the predictor.
// The conversion to float then rounds values too wide for its 24-bit significand.
std::vector<float> scaled(const std::vector<std::int64_t>& ints) {
  std::vector<float> out;
  for (const std::int64_t x : ints) {
    out.push_back(static_cast<float>(static_cast<std::int32_t>(x)) / 32768.0f);
  }
  return out;
}

// A failed decode is recorded but does not stop the caller, which gets an empty vector to compare
// instead.
std::vector<float> decode_ok(const std::vector<std::uint8_t>& bytes) {
  auto decoded = decode_samples(bytes);
  EXPECT_TRUE(decoded.has_value());
  return decoded.value_or(std::vector<float>{});
}

TEST(SampleCodecDecode, InputShorterThanHeaderIsRejected) {
  for (std::size_t size = 0; size < 4; ++size) {
    SCOPED_TRACE(size);
    const std::vector<std::uint8_t> bytes(size, 0xFF);
    EXPECT_FALSE(decode_samples(bytes).has_value());
    EXPECT_FALSE(encoded_sample_count(bytes).has_value());
  }
}

TEST(SampleCodecDecode, TheHeaderAloneGivesTheCount) {
  EXPECT_EQ(encoded_sample_count(std::vector<std::uint8_t>{0x05, 0x01, 0, 0}), 261u);
  // The bytes read 0x12345678 from lowest to highest, and the fifth byte does not affect the
  // count.
  EXPECT_EQ(encoded_sample_count(std::vector<std::uint8_t>{0x78, 0x56, 0x34, 0x12, 0xFF}), 0x12345678u);
  EXPECT_EQ(decode_samples(std::vector<std::uint8_t>{0x05, 0x01, 0, 0})->size(), 261u);
}

TEST(SampleCodecDecode, ZeroCountGivesEmptyBufferWhateverFollows) {
  EXPECT_TRUE(decode_ok({0, 0, 0, 0}).empty());
  EXPECT_TRUE(decode_ok({0, 0, 0, 0, 0xFF, 0xFF, 0x12}).empty());
}

// Missing bits read as zeros: each block gets k = 0, and each word is a lone "0", so u and e are 0
// and the predictor stays at 0.
TEST(SampleCodecDecode, HeaderWithoutBitStreamGivesSilence) {
  // N = 0x0105 = 261, little-endian: two blocks, both read from missing bytes.
  const auto out = decode_ok({0x05, 0x01, 0, 0});
  ASSERT_EQ(out.size(), 261u);
  for (const float s : out) {
    ASSERT_EQ(s, 0.0f);
  }
}

// A block opens with k in five bits. A word is then q ones, a zero and k low bits, giving u = (q
// << k) | low. Even u stands for e = u / 2 and odd u for e = -(u + 1) / 2. The sample is e plus
// twice the previous sample minus the one before, both starting at 0.
TEST(SampleCodecDecode, KZeroCodesQuotientAlone) {
  // k = 0; words 0, 10, 110 are u = 0, 1, 2, so e = 0, -1, 1.
  StreamBuilder s(3);
  s.bits(0, 5).text("0").text("10").text("110");
  // x0 = 0; x1 = -1 + 0 - 0 = -1; x2 = 1 + 2 * -1 - 0 = -1.
  EXPECT_EQ(decode_ok(s.bytes), scaled({0, -1, -1}));
}

TEST(SampleCodecDecode, TwentyThreeOnesAreNormalTwentyFourAreAnEscape) {
  StreamBuilder s(3);
  s.bits(3, 5);
  s.ones(23).bit(false).bits(0b101, 3);  // u = 23 << 3 | 5 = 189 -> e = -95
  // 24 ones, then the value at once: its first bit is 1, not a terminator.
  s.ones(24).bits(0x80001, 20);  // u = 524289 -> e = -262145
  s.text("0").bits(0, 3);        // u = 0
  // The odd value 189 gives -(190 / 2) = -95. The escape then gives x1 = -262145 - 190 = -262335,
  // and the ordinary word after it, with e = 0, gives x2 = -524670 + 95 = -524575. An escape thus
  // changes neither k nor the predictor's rule.
  const std::int64_t x0 = -95;
  const std::int64_t x1 = -262145 + 2 * x0;
  const std::int64_t x2 = 2 * x1 - x0;
  EXPECT_EQ(decode_ok(s.bytes), scaled({x0, x1, x2}));
}

TEST(SampleCodecDecode, LargeKKeepsThirtyTwoBitsAndThePredictorWraps) {
  StreamBuilder s(3);
  s.bits(31, 5);
  s.text("10").bits(1, 31);   // u = (1 << 31) | 1 = 0x80000001
  s.text("110").bits(0, 31);  // u = (2 << 31) kept to 32 bits = 0
  s.text("0").bits(0, 31);    // u = 0
  // e = 0x40000000 ^ ~0 = -1073741825; then x = 2 * prev - before, wrapping.
  const std::int32_t x0 = -1073741825;
  // Computed in unsigned arithmetic because signed overflow is undefined. Twice x0 is -2147483650,
  // which wraps to 2147483646; x2 then wraps to 1073741821.
  const auto x1 = static_cast<std::int32_t>(2u * static_cast<std::uint32_t>(x0));
  const auto x2 = static_cast<std::int32_t>(2u * static_cast<std::uint32_t>(x1) -
                                            static_cast<std::uint32_t>(x0));
  EXPECT_EQ(x1, 2147483646);
  EXPECT_EQ(decode_ok(s.bytes), scaled({x0, x1, x2}));
}

TEST(SampleCodecDecode, FinalShortBlockHasItsOwnParameterAndKeepsThePredictor) {
  // N = 257: a block of 256 with k = 0 holding a ramp (e = 1 then zeros), and
  // a one-sample block with k = 1 whose word "0" + "1" is u = 1, e = -1.
  StreamBuilder s(257);
  s.bits(0, 5).text("110");
  // Starts at 1 because "110" was already the first word. The block takes 5 + 3 + 255 = 263 bits,
  // so the next block's parameter starts in the middle of a byte: blocks are not aligned.
  for (int i = 1; i < 256; ++i) {
    s.text("0");
  }
  s.bits(1, 5).text("0").bits(1, 1);
  std::vector<std::int64_t> expected;
  for (int n = 0; n < 256; ++n) {
    expected.push_back(n + 1);
  }
  expected.push_back(256);  // 2 * 256 - 255 - 1; a reset predictor would give -1
  EXPECT_EQ(decode_ok(s.bytes), scaled(expected));
}

TEST(SampleCodecDecode, TruncatedStreamExtrapolatesTheLastTwoSamples) {
  // k = 0, u = 6 (e = 3) then u = 3 (e = -2): exactly two bytes, then nothing.
  StreamBuilder s(100);
  // 5 + 7 + 4 bits fill exactly 16. The samples are 3 and then -2 + 2 * 3 = 4; from there each
  // missing word means e = 0, so the line goes on with its step of 1: 5, 6, 7.
  s.bits(0, 5).text("1111110").text("1110");
  ASSERT_EQ(s.bytes.size(), 6u);
  std::vector<std::int64_t> expected{3};
  for (int n = 1; n < 100; ++n) {
    expected.push_back(n + 3);
  }
  EXPECT_EQ(decode_ok(s.bytes), scaled(expected));
}

// A cut stream must decode like one of full length whose lost bytes are zero. The sample count
// comes from the header, so the output keeps its size wherever the cut falls.
TEST(SampleCodecDecode, TruncationReadsAsZeroBytes) {
  std::vector<std::int32_t> x;
  std::uint32_t state = 7;
  // Long enough that the cut falls both far from and near the reader.
  for (int i = 0; i < 3000; ++i) {
    state = state * 1664525u + 1013904223u;
    // Takes the upper 16 bits of the generator state and shifts them to -32768..32767, the range
    // the packer accepts.
    x.push_back(static_cast<std::int32_t>(state >> 16) - 32768);
  }
  const auto packed = pack_samples(x);
  ASSERT_GT(packed.size(), 5000u);
  // Starts at 4, since a shorter prefix has no complete header and is refused. Every cut is tried
  // up to 64 bytes, then every 37th, to keep the number of decodes down.
  for (std::size_t cut = 4; cut <= packed.size(); cut += cut < 64 ? 1 : 37) {
    SCOPED_TRACE(cut);
    const std::vector<std::uint8_t> prefix(packed.begin(), packed.begin() + static_cast<long>(cut));
    std::vector<std::uint8_t> zero_filled = packed;
    std::fill(zero_filled.begin() + static_cast<long>(cut), zero_filled.end(), 0);
    const auto out = decode_ok(prefix);
    ASSERT_EQ(out.size(), x.size());
    ASSERT_EQ(out, decode_ok(zero_filled));
  }
}

struct Signal {
  std::string name;
  std::vector<std::int32_t> samples;
};

std::vector<Signal> round_trip_signals() {
  std::vector<Signal> signals;
  signals.push_back({"silence", std::vector<std::int32_t>(1000, 0)});
  std::vector<std::int32_t> square;
  for (int i = 0; i < 2000; ++i) {
    // Integer division holds each level for 37 samples, so the jumps fall at changing places
    // within the 256-sample blocks.
    square.push_back((i / 37) % 2 == 0 ? 32767 : -32768);
  }
  signals.push_back({"full_scale_square", square});
  std::vector<std::int32_t> noise;
  // The shifts and exclusive-ors below would keep a zero state at zero for ever, so the seed must
  // not be 0.
  std::uint32_t state = 12345;
  for (int i = 0; i < 3000; ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    noise.push_back(static_cast<std::int32_t>(state % 65536u) - 32768);
  }
  signals.push_back({"full_scale_noise", noise});
  std::vector<std::int32_t> sweep;
  for (int i = 0; i < 5000; ++i) {
    const double t = i / 32000.0;
    // The phase 50t + 80000t² has the frequency 50 + 160000t Hz. Over 5000 samples it climbs to
    // about 25050 Hz, past half the 32000 Hz rate, so the last part folds back.
    sweep.push_back(static_cast<std::int32_t>(std::lround(29491.0 * std::sin(2.0 * std::numbers::pi * (50.0 * t + 80000.0 * t * t)))));
  }
  signals.push_back({"sweep", sweep});
  std::vector<std::int32_t> alternating;
  for (int i = 0; i < 513; ++i) {
    // The residual reaches 32767 + 2 * 32768 + 32767 = 131070, so u = 262140, which still fits the
    // 20 bits of an escape. The 513 samples make two full blocks and one of a single sample.
    alternating.push_back(i % 2 == 0 ? 32767 : -32768);  // the largest residuals
  }
  signals.push_back({"alternating_extremes", alternating});
  signals.push_back({"one_sample", {-32768}});
  signals.push_back({"constant", std::vector<std::int32_t>(257, 1234)});
  return signals;
}

class SampleCodecRoundTrip : public ::testing::TestWithParam<Signal> {};

TEST_P(SampleCodecRoundTrip, DecodesToThePackedIntegers) {
  const Signal& signal = GetParam();
  const auto packed = pack_samples(signal.samples);
  std::vector<std::int64_t> ints(signal.samples.begin(), signal.samples.end());
  EXPECT_EQ(decode_ok(packed), scaled(ints));
}

// Walks the packed stream independently: each block's k must be the cheapest
// by the cost rule (smaller k on ties), every word must be well formed, and
// the stream must end in the last byte with only zero fill after it.
TEST_P(SampleCodecRoundTrip, PackerFollowsTheCostRule) {
  const auto& x = GetParam().samples;
  const auto packed = pack_samples(x);
  ASSERT_GE(packed.size(), 4u);
  // The top byte is cast before the shift, since a byte is promoted to signed int and shifting it
  // by 24 could reach the sign bit.
  const std::uint32_t n = packed[0] | (packed[1] << 8) | (packed[2] << 16) |
                          (static_cast<std::uint32_t>(packed[3]) << 24);
  ASSERT_EQ(n, x.size());

  std::vector<std::uint32_t> u;
  std::int64_t p1 = 0;
  std::int64_t p2 = 0;
  for (const std::int32_t v : x) {
    // Recomputes the residuals without the packer's help, in 64 bits so that nothing wraps. The
    // mapping sends e = 1 to 2 and e = -1 to 1. The history runs on across blocks.
    const std::int64_t e = v - 2 * p1 + p2;
    u.push_back(static_cast<std::uint32_t>(e >= 0 ? 2 * e : -2 * e - 1));
    p2 = p1;
    p1 = v;
  }

  SlowBitReader reader{packed};
  for (std::size_t start = 0; start < u.size(); start += 256) {
    const std::size_t end = std::min(u.size(), start + 256);
    std::uint64_t best_cost = std::numeric_limits<std::uint64_t>::max();
    std::uint32_t best_k = 0;
    for (std::uint32_t k = 0; k < 32; ++k) {
      // Five bits for the parameter itself. A word costs q ones, a zero and k bits, or 24 + 20 =
      // 44 as an escape. For u = 200 and k = 7, q is 1, so the word takes 9 bits and a one-word
      // block 14.
      std::uint64_t cost = 5;
      for (std::size_t i = start; i < end; ++i) {
        const std::uint64_t q = u[i] >> k;
        cost += q < 24 ? q + 1 + k : 44;
      }
      // The strict comparison keeps the smallest k when costs are equal.
      if (cost < best_cost) {
        best_cost = cost;
        best_k = k;
      }
    }
    const std::uint32_t k = reader.bits(5);
    ASSERT_EQ(k, best_k) << "block at " << start;
    for (std::size_t i = start; i < end; ++i) {
      std::uint32_t q = 0;
      // The test of q comes first so that no bit is read after the 24th one: an escape has no
      // closing zero, and its value follows at once. In an ordinary word the loop consumes the
      // closing zero.
      while (q < 24 && reader.bit() == 1) {
        ++q;
      }
      const std::uint32_t value = q == 24 ? reader.bits(20) : (q << k) | reader.bits(static_cast<int>(k));
      ASSERT_EQ(value, u[i]) << "sample " << i;
    }
  }
  // pos counts the header too, so rounding it up to bytes must give the whole size; a spare byte
  // at the end would fail here.
  EXPECT_EQ((reader.pos + 7) / 8, packed.size());
  while (reader.pos < packed.size() * 8) {
    EXPECT_EQ(reader.bit(), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, SampleCodecRoundTrip, ::testing::ValuesIn(round_trip_signals()),
                         [](const auto& info) { return info.param.name; });

TEST(SampleCodecPack, ExactBytes) {
  struct Case {
    std::string name;
    std::vector<std::int32_t> samples;
    std::vector<std::uint8_t> bytes;
  };
  // The header says 256 samples. The parameter and 255 zero words take 260 bits, which is 32 zero
  // bytes and half of the next. The escape fills the rest: 24 ones, then 65534 as 0x0FFFE in 20
  // bits, together 0F FF FF F0 FF FE.
  std::vector<std::uint8_t> escape_block{0, 1, 0, 0};
  escape_block.resize(4 + 32, 0);
  escape_block.insert(escape_block.end(), {0x0F, 0xFF, 0xFF, 0xF0, 0xFF, 0xFE});
  std::vector<std::int32_t> escape_samples(255, 0);
  escape_samples.push_back(32767);
  const std::vector<Case> cases{
      {"empty", {}, {0, 0, 0, 0}},
      // u = 2 costs 8 bits for k = 0, 1 and 2: the smallest wins. 00000 110.
      {"tie_goes_to_smallest_k", {1}, {1, 0, 0, 0, 0x06}},
      // u = 200 costs 14 bits for k = 7 and 8. 00111 10 1001000, zero fill.
      {"tie_between_seven_and_eight", {100}, {1, 0, 0, 0, 0x3D, 0x20}},
      // 255 zeros and u = 65534: k = 0, an escape with the value in 20 bits.
      {"escape", escape_samples, escape_block},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pack_samples(c.samples), c.bytes);
  }
}

// The first two residuals are 1000 and 1000 - 2000 = -1000; after that they are 0. Since the
// predictor carries over between blocks, the second and third blocks hold nothing but zero
// residuals.
TEST(SampleCodecPack, ConstantSignalCostsOneBitPerSampleAfterTheStart) {
  const std::vector<std::int32_t> x(768, 1000);
  const auto packed = pack_samples(x);
  // Blocks 2 and 3: k = 0 and 256 words "0", 261 bits each.
  SlowBitReader reader{packed};
  const std::uint32_t k0 = reader.bits(5);
  // Skip block 1 by decoding its words.
  for (int i = 0; i < 256; ++i) {
    std::uint32_t q = 0;
    while (q < 24 && reader.bit() == 1) {
      ++q;
    }
    // Steps over the value bits without using them: 20 after an escape, otherwise the k0 low bits.
    reader.bits(q == 24 ? 20 : static_cast<int>(k0));
  }
  const std::size_t block_two = reader.pos;
  for (int b = 0; b < 2; ++b) {
    EXPECT_EQ(reader.bits(5), 0u);
    for (int i = 0; i < 256; ++i) {
      ASSERT_EQ(reader.bit(), 0u);
    }
  }
  EXPECT_EQ((block_two + 2 * 261 + 7) / 8, packed.size());
}

// The values lie just beyond each end of the 16-bit range, and at the 32-bit minimum. The bad
// sample sits between valid ones, so a check of the first or last sample alone would miss it.
TEST(SampleCodecPack, RefusesSamplesOutsideSixteenBits) {
  for (const std::int32_t bad : {32768, -32769, std::numeric_limits<std::int32_t>::min()}) {
    SCOPED_TRACE(bad);
    const std::vector<std::int32_t> x{0, bad, 0};
    EXPECT_THROW(pack_samples(x), std::out_of_range);
  }
}


// The build-time packer, when this build has it (TARVOKU_BUILD_ASSET_TOOLS;
// Linux only, it reads WAV files through libsndfile).
#if !defined(_WIN32)
class SamplePackTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test binary sits in <build>/tests; the tool in <build>/assets.
    std::error_code error;
    // The overload with an error code does not throw; on failure self is empty and the test below
    // turns that into a skip.
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    tool_ = self.parent_path().parent_path() / "assets" / "tarvoku-pack";
    if (error || !std::filesystem::exists(tool_)) {
      // Leaves SetUp before dir_ is set, so TearDown can tell from the empty path that there is
      // nothing to delete.
      GTEST_SKIP() << "tarvoku-pack is not built";
    }
    // The process id and the test name keep tests that run at the same time out of each other's
    // directories.
    dir_ = std::filesystem::temp_directory_path() /
           ("tarvoku-pack-test-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier process with the same id may have left, since stale output would
    // upset the checks that no file was written.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    if (!dir_.empty()) {
      std::filesystem::remove_all(dir_);
    }
  }

  // A canonical PCM WAV file: RIFF, fmt and data chunks.
  std::string write_wav(const std::string& name, const std::vector<std::int32_t>& frames,
                        int channels = 1, int bits = 16, int rate = 32000) {
    std::vector<std::uint8_t> data;
    for (const std::int32_t v : frames) {
      for (int c = 0; c < channels; ++c) {
        // Writes the lowest byte first, so bits must be a multiple of 8. At 24 bits the top byte
        // of the word is left out, which keeps negative values correct in two's complement. All
        // channels get the same value.
        for (int b = 0; b < bits / 8; ++b) {
          // 8-bit WAV is unsigned, wider sizes are signed little-endian.
          const std::uint32_t word = bits == 8 ? static_cast<std::uint32_t>(v + 128) : static_cast<std::uint32_t>(v);
          data.push_back(static_cast<std::uint8_t>(word >> (8 * b)));
        }
      }
    }
    std::vector<std::uint8_t> file;
    // Copies exactly four characters, which is why "fmt " needs its trailing blank.
    const auto text = [&](const char* t) { file.insert(file.end(), t, t + 4); };
    const auto u32 = [&](std::uint32_t v) {
      for (int b = 0; b < 4; ++b) file.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
    };
    const auto u16 = [&](std::uint32_t v) {
      file.push_back(static_cast<std::uint8_t>(v));
      file.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    // Bytes in one frame: two channels of 16 bits make 4. The byte rate below is this times the
    // sample rate.
    const auto block_align = static_cast<std::uint32_t>(channels * bits / 8);
    text("RIFF");
    // The RIFF size leaves out its own 8-byte head: 4 for "WAVE", 8 + 16 for the fmt chunk and 8
    // for the data head make 36.
    u32(static_cast<std::uint32_t>(36 + data.size()));
    text("WAVE");
    text("fmt ");
    u32(16);
    u16(1);
    u16(static_cast<std::uint32_t>(channels));
    u32(static_cast<std::uint32_t>(rate));
    u32(static_cast<std::uint32_t>(rate) * block_align);
    u16(block_align);
    u16(static_cast<std::uint32_t>(bits));
    text("data");
    u32(static_cast<std::uint32_t>(data.size()));
    // No pad byte is added, so the data must come to an even number of bytes, as it does for the
    // files written here.
    file.insert(file.end(), data.begin(), data.end());
    return write_file(name, file);
  }
  // The stream closes when the function returns, so the bytes are on file before the tool is
  // started.
  std::string write_file(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const auto path = dir_ / name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }
  // The command goes through the shell, so callers put paths in single quotes. Both output streams
  // go to the log, which each run overwrites; log() therefore shows the latest run.
  int run(const std::string& args) {
    const std::string command = "'" + tool_.string() + "' " + args + " >'" + (dir_ / "log").string() + "' 2>&1";
    const int status = std::system(command.c_str());
    // A tool ended by a signal gives -1, which cannot be mistaken for an exit code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string log() {
    std::ifstream in(dir_ / "log");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::vector<std::uint8_t> read_output(const std::string& name) {
    std::ifstream in(dir_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::filesystem::path tool_;
  std::filesystem::path dir_;
};

TEST_F(SamplePackTool, PacksRecordingsInTheOrderGiven) {
  const std::vector<std::int32_t> a{0, 1000, -32768, 32767, 5};
  const std::vector<std::int32_t> b{7, -7, 0};
  const auto pa = write_wav("a.wav", a);
  const auto pb = write_wav("b.wav", b);
  // b comes before a, so the order of the arguments decides, not that of the names. The three
  // samples of b put a at offset 3 with length 5, as the log line below must say.
  ASSERT_EQ(run("-o '" + (dir_ / "out.tkc").string() + "' '" + pb + "' '" + pa + "'"), 0) << log();
  std::vector<std::int32_t> joined = b;
  joined.insert(joined.end(), a.begin(), a.end());
  // The recordings form one stream, with the predictor and the blocks running across the joins, so
  // the expected bytes come from packing the joined samples.
  EXPECT_EQ(read_output("out.tkc"), pack_samples(joined));
  EXPECT_NE(log().find("3 5 " + pa), std::string::npos) << log();  // offset, length, path
}

TEST_F(SamplePackTool, ReadsAListFileRelativeToItself) {
  const std::vector<std::int32_t> a{1, 2, 3};
  const std::vector<std::int32_t> b{-4, -5};
  write_wav("a.wav", a);
  write_wav("b.wav", b);
  // Covers a comment line, both line endings, an empty line, blanks around a name and a last line
  // without an ending. b.wav is listed twice and must be packed twice.
  const std::string list = "# recordings\r\nb.wav\r\n\n  a.wav  \nb.wav";
  const auto list_path = write_file("list.txt", std::vector<std::uint8_t>(list.begin(), list.end()));
  ASSERT_EQ(run("-o '" + (dir_ / "out.tkc").string() + "' --list '" + list_path + "'"), 0) << log();
  EXPECT_EQ(read_output("out.tkc"), pack_samples(std::vector<std::int32_t>{-4, -5, 1, 2, 3, -4, -5}));
}

TEST_F(SamplePackTool, RefusesUnfitInputAndWritesNothing) {
  // Put before the bad file in each run below, so the tool has already met valid input when it
  // fails and must still leave no output behind.
  const auto good = write_wav("good.wav", {1, 2, 3});
  struct Case {
    std::string name;
    std::string path;
    std::string message;
  };
  const std::vector<Case> cases{
      {"stereo", write_wav("stereo.wav", {1, 2}, 2), "channels"},
      {"eight_bit", write_wav("eight.wav", {1, 2}, 1, 8), "16-bit"},
      {"twenty_four_bit", write_wav("wide.wav", {1, 2}, 1, 24), "16-bit"},
      {"other_rate", write_wav("rate.wav", {1, 2}, 1, 16, 44100), "44100"},
      {"missing", (dir_ / "missing.wav").string(), "cannot read"},
      {"not_audio", write_file("junk.wav", {'n', 'o', 'p', 'e', 0, 1, 2, 3}), "cannot read"},
  };
  const auto out = (dir_ / "out.tkc").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Exit code 1 stands for an unfit recording; the log must name the file as well as the reason.
    // A missing list file or a missing output name gives 2 instead.
    EXPECT_EQ(run("-o '" + out + "' '" + good + "' '" + c.path + "'"), 1) << log();
    EXPECT_NE(log().find(c.path), std::string::npos) << log();
    EXPECT_NE(log().find(c.message), std::string::npos) << log();
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  // An existing output is left as it was.
  write_file("out.tkc", {42});
  // The marker byte 42 must survive, so a failed run may not truncate or replace the output that
  // was there before.
  EXPECT_EQ(run("-o '" + out + "' '" + cases[0].path + "'"), 1);
  EXPECT_EQ(read_output("out.tkc"), std::vector<std::uint8_t>{42});
  EXPECT_EQ(run("-o '" + out + "' --list '" + (dir_ / "no_list.txt").string() + "'"), 2);
  EXPECT_EQ(run("'" + good + "'"), 2);  // no output named
}
#endif  // !_WIN32

}  // namespace
}  // namespace tarvoku
