// Any bytes as a saved state: parsing never crashes, and whatever loads
// saves to a document that loads back to the same values.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "instrument_params.h"
#include "saved_state.h"

namespace {

class BytesInput : public tarvoku::StateInput {
 public:
  BytesInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::int64_t read(void* out, std::uint64_t size) override {
    // Odd-sized partial reads, to exercise the repeat loop.
    std::uint64_t n = std::min<std::uint64_t>(size, size_ - at_);
    if (n > 7) n = n / 2 + 1;
    if (n == 0) return 0;
    std::memcpy(out, data_ + at_, n);
    at_ += n;
    return static_cast<std::int64_t>(n);
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

void check_round_trip(std::string_view document) {
  const auto parsed = tarvoku::parse_state_document(document);
  if (!parsed) return;
  tarvoku::InstrumentParams loaded;
  tarvoku::apply_state(loaded, *parsed);
  const std::string saved = tarvoku::write_state_document(loaded);
  const auto reparsed = tarvoku::parse_state_document(saved);
  if (!reparsed) __builtin_trap();
  tarvoku::InstrumentParams again;
  tarvoku::apply_state(again, *reparsed);
  if (tarvoku::write_state_document(again) != saved) __builtin_trap();
  for (std::size_t i = 0; i < tarvoku::kParamCount; ++i) {
    const double n = loaded.normalized(static_cast<tarvoku::ParamIndex>(i));
    if (!(n >= 0.0 && n <= 1.0)) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check_round_trip(std::string_view(reinterpret_cast<const char*>(data), size));
  BytesInput in(data, size);
  if (const auto document = tarvoku::read_clap_container(in)) check_round_trip(*document);
  return 0;
}
