// Any bytes as a saved state: parsing never crashes, and whatever loads
// saves to a document that loads back to the same values.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "clap_state_container.h"
#include "instrument_params.h"
#include "saved_state.h"

namespace {

// The fuzz input as a host's CLAP stream.
class BytesInput {
 public:
  BytesInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  // The lambda captures nothing, so it converts to the plain function pointer the C struct wants.
  // ctx holds this object's own address; a copy would still read through the original.
  const clap_istream_t stream{this, [](const clap_istream_t* s, void* out, std::uint64_t size) {
                                auto* self = static_cast<BytesInput*>(s->ctx);
                                // Odd-sized partial reads, to exercise the repeat loop.
                                std::uint64_t n = std::min<std::uint64_t>(size, self->size_ - self->at_);
                                // A request that could yield 100 bytes yields 51, and 8 yields 5.
                                // At the end n is 0, which the reader sees as end of stream.
                                if (n > 7) n = n / 2 + 1;
                                std::memcpy(out, self->data_ + self->at_, n);
                                self->at_ += n;
                                return static_cast<std::int64_t>(n);
                              }};

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

void check_round_trip(std::string_view document) {
  const auto parsed = tarvoku::parse_state_document(document);
  // Refusing a document is a valid outcome; only accepted ones must survive the round trip.
  if (!parsed) return;
  tarvoku::InstrumentParams loaded;
  tarvoku::apply_state(loaded, *parsed);
  const std::string saved = tarvoku::write_state_document(loaded);
  const auto reparsed = tarvoku::parse_state_document(saved);
  if (!reparsed) __builtin_trap();
  tarvoku::InstrumentParams again;
  tarvoku::apply_state(again, *reparsed);
  // Comparing the written text covers whatever the document stores, without listing the fields
  // here.
  if (tarvoku::write_state_document(again) != saved) __builtin_trap();
  for (std::size_t i = 0; i < tarvoku::kParamCount; ++i) {
    const double n = loaded.normalized(static_cast<tarvoku::ParamIndex>(i));
    // The negated form also traps on NaN, which fails both comparisons.
    if (!(n >= 0.0 && n <= 1.0)) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check_round_trip(std::string_view(reinterpret_cast<const char*>(data), size));
  BytesInput in(data, size);
  // The same bytes go in a second time, now through the container reader and its partial reads.
  if (const auto document = tarvoku::clap::read_state_container(in.stream)) check_round_trip(*document);
  return 0;
}
