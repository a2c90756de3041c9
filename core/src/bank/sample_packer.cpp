// Encoding 16-bit samples as a SampleCodec stream: per-block choice of the
// Rice parameter and the bit writer.
#include "tarvoku/sample_packer.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>

namespace tarvoku {
namespace {

constexpr std::size_t kBlockSamples = 256;
constexpr int kMaxK = 31;
constexpr std::uint32_t kEscapeQuotient = 24;
constexpr std::uint64_t kEscapeCost = 44;  // 24 ones + 20 value bits

// MSB-first bit writer; the last byte is padded with zero bits by finish().
struct BitWriter {
  std::vector<std::uint8_t>& out;
  std::uint64_t bits = 0;  // pending bits, right-aligned
  int count = 0;

  void put(std::uint32_t value, int n) {  // n <= 32
    if (n == 0) {
      return;
    }
    bits = (bits << n) | (value & ((std::uint64_t{1} << n) - 1));
    count += n;
    while (count >= 8) {
      count -= 8;
      out.push_back(static_cast<std::uint8_t>(bits >> count));
    }
  }

  void put_ones(std::uint32_t n) {
    while (n >= 16) {
      put(0xFFFFu, 16);
      n -= 16;
    }
    put((1u << n) - 1u, static_cast<int>(n));
  }

  void finish() {
    if (count > 0) {
      out.push_back(static_cast<std::uint8_t>(bits << (8 - count)));
      count = 0;
    }
  }
};

std::uint64_t block_cost(std::span<const std::uint32_t> u, int k) {
  std::uint64_t cost = 5;
  for (const std::uint32_t value : u) {
    const std::uint32_t q = value >> k;
    cost += q < kEscapeQuotient ? q + 1 + static_cast<std::uint64_t>(k) : kEscapeCost;
  }
  return cost;
}

// The cheapest Rice parameter for a block; the smaller k on a tie.
int choose_k(std::span<const std::uint32_t> u) {
  int best_k = 0;
  std::uint64_t best = block_cost(u, 0);
  for (int k = 1; k <= kMaxK; ++k) {
    const std::uint64_t cost = block_cost(u, k);
    if (cost < best) {
      best = cost;
      best_k = k;
    }
  }
  return best_k;
}

}  // namespace

std::vector<std::uint8_t> pack_samples(std::span<const std::int32_t> samples) {
  if (samples.size() > UINT32_MAX) {
    throw std::length_error("pack_samples: more samples than a 32-bit count holds");
  }
  // Outside the 16-bit range a residual may not fit the 20-bit escape field
  // and would decode to something else; refuse rather than corrupt.
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (samples[i] < -32768 || samples[i] > 32767) {
      throw std::out_of_range("pack_samples: sample " + std::to_string(i) +
                              " is outside the 16-bit range");
    }
  }

  std::vector<std::uint32_t> u(samples.size());
  std::int32_t prev = 0;
  std::int32_t before = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const std::int32_t e = samples[i] - 2 * prev + before;
    u[i] = (static_cast<std::uint32_t>(e) << 1) ^ static_cast<std::uint32_t>(e >> 31);
    before = prev;
    prev = samples[i];
  }

  const auto n = static_cast<std::uint32_t>(samples.size());
  std::vector<std::uint8_t> out;
  out.reserve(4 + samples.size() * 2);
  for (int shift = 0; shift < 32; shift += 8) {
    out.push_back(static_cast<std::uint8_t>(n >> shift));
  }

  BitWriter writer{out};
  for (std::size_t start = 0; start < u.size(); start += kBlockSamples) {
    const std::size_t len = std::min(kBlockSamples, u.size() - start);
    const std::span<const std::uint32_t> block(u.data() + start, len);
    const int k = choose_k(block);
    writer.put(static_cast<std::uint32_t>(k), 5);
    for (const std::uint32_t value : block) {
      const std::uint32_t q = value >> k;
      if (q < kEscapeQuotient) {
        writer.put_ones(q);
        writer.put(0, 1);
        writer.put(value, k);
      } else {
        writer.put_ones(kEscapeQuotient);
        writer.put(value, 20);
      }
    }
  }
  writer.finish();
  return out;
}

}  // namespace tarvoku
