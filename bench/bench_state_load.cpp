// Loading a saved CLAP state of the largest shapes a host may hand over
// within the size limit: many unknown parameters, many unknown top-level
// keys, a document that fails only at its last byte, deep nesting. A load
// runs on the host's main thread, so each must stay well under 100 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "clap_state_container.h"
#include "saved_state.h"

namespace {

using tarvoku::kMaxStateDocumentBytes;

// Distinct three-character keys: 62^3 of them.
std::string short_key(std::int64_t n) {
  static constexpr char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string key(3, '0');
  // Base 62, filled from the last character: 0 gives "000", 61 gives "00Z" and 62 gives "010".
  // From 62^3 = 238328 on the keys would repeat; the largest count used here is 100000.
  for (int i = 2; i >= 0; --i) {
    key[static_cast<std::size_t>(i)] = kAlphabet[n % 62];
    n /= 62;
  }
  return key;
}

std::string unknown_params(std::int64_t count) {
  std::string params;
  for (std::int64_t i = 0; i < count; ++i) {
    if (i > 0) params += ',';
    // An entry takes 15 bytes and its comma one more, so 60000 of them make a document of about
    // 960 kB.
    params += '"' + short_key(i) + R"(":{"i32":1})";
  }
  return R"({"version":"0.1.0","params":{)" + params + R"(},"fields":{}})";
}

// The known keys come first, so each added pair can bring its own leading comma. Three-character
// keys cannot collide with the longer known ones.
std::string unknown_top_keys(std::int64_t count) {
  std::string out = R"({"version":"0.1.0","params":{},"fields":{})";
  for (std::int64_t i = 0; i < count; ++i) out += ",\"" + short_key(i) + "\":{}";
  return out + "}";
}

// The brackets balance, so the depth is the load: 500000 levels make a document of 1000000 bytes.
std::string deep_nesting(std::int64_t depth) {
  return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']');
}

// The host's stream over bytes held elsewhere, in one read if asked for.
struct StringInput {
  // Keeps a reference, so the string must outlive this object. The stream in turn points back at
  // this object, which must not be copied or moved.
  explicit StringInput(const std::string& bytes) : bytes(bytes) {}
  const std::string& bytes;
  std::uint64_t at = 0;
  const clap_istream_t stream{this, [](const clap_istream_t* s, void* data, std::uint64_t size) {
                                auto* self = static_cast<StringInput*>(s->ctx);
                                // Never more than what is left; once the bytes are used up this
                                // returns 0, which a CLAP reader takes as the end of the stream.
                                const std::uint64_t n = std::min<std::uint64_t>(size, self->bytes.size() - self->at);
                                std::memcpy(data, self->bytes.data() + self->at, n);
                                self->at += n;
                                return static_cast<std::int64_t>(n);
                              }};
};

std::string clap_bytes(const std::string& document) {
  std::string out;
  // The length goes ahead of the document as eight bytes, lowest first: 300 becomes 2C 01 and six
  // zeros.
  for (int i = 0; i < 8; ++i) out += static_cast<char>((document.size() >> (8 * i)) & 0xFF);
  return out + document;
}

void load(benchmark::State& state, const std::string& document, bool loads) {
  // An oversized document could be turned away for its length alone, and the time would say
  // nothing about parsing.
  if (document.size() > kMaxStateDocumentBytes) {
    state.SkipWithError("document beyond the size limit");
    return;
  }
  const std::string bytes = clap_bytes(document);
  for (auto _ : state) {
    // A new reader for each pass, since `at` moves on as it reads; a reused one would deliver
    // nothing the second time.
    StringInput in(bytes);
    const auto read = tarvoku::clap::read_state_container(in.stream);
    // A refusal by either step ends as nullopt, so with loads false it does not matter which of
    // them rejects the document.
    const auto parsed = read ? tarvoku::parse_state_document(*read) : std::nullopt;
    if (parsed.has_value() != loads) {
      state.SkipWithError("unexpected load result");
      return;
    }
    benchmark::DoNotOptimize(parsed);
  }
  state.counters["bytes"] = static_cast<double>(document.size());
}

void BM_LoadUnknownParams(benchmark::State& state) { load(state, unknown_params(state.range(0)), true); }
BENCHMARK(BM_LoadUnknownParams)->Arg(6000)->Arg(60000)->Unit(benchmark::kMillisecond);

void BM_LoadUnknownTopLevelKeys(benchmark::State& state) {
  load(state, unknown_top_keys(state.range(0)), true);
}
BENCHMARK(BM_LoadUnknownTopLevelKeys)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_LoadFailingAtTheEnd(benchmark::State& state) {
  std::string document = unknown_params(state.range(0));
  // Swaps the closing brace for a bracket: the size stays the same, and everything before the last
  // byte is still well-formed.
  document.back() = ']';
  load(state, document, false);
}
BENCHMARK(BM_LoadFailingAtTheEnd)->Arg(6000)->Arg(60000)->Unit(benchmark::kMillisecond);

void BM_LoadDeepNesting(benchmark::State& state) { load(state, deep_nesting(state.range(0)), false); }
BENCHMARK(BM_LoadDeepNesting)->Arg(500000)->Unit(benchmark::kMillisecond);

}  // namespace
