// The instrument's six parameters: one flat list, in host order.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvoku {

enum ParamIndex : std::size_t { kSoundParam, kBeatParam, kDrumsParam, kBassParam, kMusicParam, kVoiceParam };
inline constexpr std::size_t kParamCount = 6;

enum class ParamKind : std::uint8_t { enumerated, integer, gain };

// Wrapping h * 31 + b over the bytes of the text ID, top bit cleared.
constexpr std::uint32_t param_numeric_id(std::string_view id) {
  std::uint32_t h = 0;
  for (char c : id) h = h * 31u + static_cast<std::uint8_t>(c);
  return h & 0x7FFFFFFFu;
}

struct ParamInfo {
  std::string_view id;    // the key in the saved state; stable forever
  std::string_view name;  // shown to users
  ParamKind kind;
  double min;
  double max;
  double default_plain;
  std::string_view unit;     // "" or " dB"
  std::int32_t step_count;   // 0 for continuous
  std::uint32_t numeric_id;  // what hosts store automation under
};

extern const std::array<ParamInfo, kParamCount> kParamInfos;

inline constexpr float kGainMax = 1.9952624f;  // +6 dB
inline constexpr double kGainSkew = 0.1813854;
inline constexpr std::int32_t kSoundCount = 7;
inline constexpr std::int32_t kBeatMin = 1;
inline constexpr std::int32_t kBeatMax = 9999;

// The stable text ID of a Sound index ("soul", ...), and back.
std::string_view sound_key(std::int32_t index);  // any index outside 0..6 counts as 0
std::optional<std::int32_t> sound_index_for_key(std::string_view key);

// The gain the audio thread plays for a stored value: inside the range, and
// 0 for NaN, so a foreign saved state cannot make the output blow up.
float playable_gain(double plain);

class InstrumentParams {
 public:
  InstrumentParams();

  static const ParamInfo& info(ParamIndex index) { return kParamInfos[index]; }
  static std::optional<ParamIndex> find_by_numeric_id(std::uint32_t numeric_id);
  static std::optional<ParamIndex> find_by_text_id(std::string_view id);

  static double plain_to_normalized(ParamIndex index, double plain);
  static double normalized_to_plain(ParamIndex index, double normalized);
  static std::string value_to_text(ParamIndex index, double plain, bool with_unit);
  // nullopt when the entry is refused. The result is a plain value in range.
  static std::optional<double> text_to_plain(ParamIndex index, std::string_view text);

  // `plain` held to the parameter's range (NaN: its minimum), in the form
  // hosts see: what they are shown and read back never leaves the range.
  static double in_range(ParamIndex index, double plain);

  double plain(ParamIndex index) const;  // as stored, possibly out of range
  double reported_plain(ParamIndex index) const { return in_range(index, plain(index)); }
  double normalized(ParamIndex index) const;
  void set_normalized(ParamIndex index, double normalized);
  // The stored plain value is kept as given (a loaded state); the normalised
  // value reported to hosts is clamped to [0, 1].
  void set_plain(ParamIndex index, double plain);

  // Audio thread.
  std::int32_t sound_index() const;  // any value outside 0..6 counts as 0
  std::int32_t beat_number() const;
  // The gain a stem plays at (Drums, Bass, Music, Voice: 0..3).
  float stem_gain(std::size_t stem) const;

  // A value from a host's own control: held to the range, stepped ones
  // rounded to their step, as the host's control would show it.
  void set_from_host(ParamIndex index, double plain);
  static double as_host_shows(ParamIndex index, double plain);

 private:
  std::array<std::atomic<double>, kParamCount> plain_{};
  std::array<std::atomic<double>, kParamCount> normalized_{};
};

}  // namespace tarvoku
