// The parameter table, normalisation and text conversion.
#include "instrument_params.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "tarvoku/style_profiles.h"

namespace tarvoku {

namespace {

// Holds the parameter table and every conversion between a parameter's three forms: the plain
// value, the 0 to 1 normalised value that hosts automate, and display text. Each parameter keeps
// its plain and normalised forms in two separate atomics, and a setter derives one from the other
// and stores both. Stepped parameters are rounded when they pass through the normalised form,
// while gains follow a power curve and are kept at float precision. Loaded values may be stored
// out of range, so the getters for playback and for hosts apply their own limits when reading.
constexpr ParamInfo make_info(std::string_view id, std::string_view name, ParamKind kind,
                              double min, double max, double default_plain,
                              std::string_view unit, std::int32_t step_count) {
  return ParamInfo{id, name, kind, min, max, default_plain, unit, step_count,
                   param_numeric_id(id)};
}

bool is_gain(ParamIndex index) { return kParamInfos[index].kind == ParamKind::gain; }

double clamp01(double n) {
  if (!(n >= 0.0)) return 0.0;  // also NaN
  return n > 1.0 ? 1.0 : n;
}

// Negative values and NaN both fail the comparison and become silence. The limit is the float
// kGainMax widened to double, so a clamped result converts back to float exactly.
double clamp_gain(double g) {
  if (!(g >= 0.0)) return 0.0;
  const double max = kGainMax;
  return g > max ? max : g;
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

bool is_unit_char(char c) {
  switch (c) {
    case ' ': case 'd': case 'D': case 'b': case 'B':
    case 'f': case 'F': case 's': case 'S':
      return true;
    default:
      return false;
  }
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The whole text as a decimal number, allowing one leading '+'.
template <typename T>
std::optional<T> parse_whole(std::string_view text) {
  // std::from_chars accepts a minus sign but no plus, so the plus is removed by hand. The second
  // check keeps "+-5" from being read as -5.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses trailing characters, so "12.5" is no integer. A number too large for T
  // is refused here too, not saturated.
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// d printed with one decimal, rounded half away from zero; never "-0.0".
std::string format_db(double db) {
  // Working in whole tenths keeps the sign and digits consistent: -3.25 gives -33, printed as
  // "-3.3", and -0.04 rounds to negative zero, which the next line catches.
  const double tenths = std::round(db * 10.0);
  if (tenths == 0.0 || !std::isfinite(tenths)) return "0.0";
  const auto magnitude = static_cast<long long>(std::fabs(tenths));
  std::string text = tenths < 0.0 ? "-" : "";
  text += std::to_string(magnitude / 10);
  text += '.';
  text += static_cast<char>('0' + magnitude % 10);
  return text;
}

// Converting a double outside the target's range is undefined behaviour, so the limits are tested
// before the cast. Values in between lose their fraction: 2.9 becomes 2.
std::int32_t saturate_i32(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

}  // namespace

// Rows must stay in ParamIndex order, because the enum value is used directly as the index. For
// stepped parameters the step count equals max minus min, which makes one step one whole plain
// unit.
const std::array<ParamInfo, kParamCount> kParamInfos{{
    make_info("sound", "Sound", ParamKind::enumerated, 0.0, kSoundCount - 1, 0.0, "", kSoundCount - 1),
    make_info("beat", "Beat number", ParamKind::integer, kBeatMin, kBeatMax, 1.0, "",
              kBeatMax - kBeatMin),
    make_info("drums", "Drums", ParamKind::gain, 0.0, kGainMax, 1.0, " dB", 0),
    make_info("bass", "Bass", ParamKind::gain, 0.0, kGainMax, 1.0, " dB", 0),
    make_info("music", "Music", ParamKind::gain, 0.0, kGainMax, 1.0, " dB", 0),
    make_info("voice", "Voice", ParamKind::gain, 0.0, kGainMax, 1.0, " dB", 0),
}};

// Indices are checked only against kSoundCount before they reach kStyleProfiles, so the two sizes
// must agree.
static_assert(kStyleProfiles.size() == static_cast<std::size_t>(kSoundCount));

std::string_view sound_key(std::int32_t index) {
  if (index < 0 || index >= kSoundCount) index = 0;
  return kStyleProfiles[static_cast<std::size_t>(index)].style_key;
}

std::optional<std::int32_t> sound_index_for_key(std::string_view key) {
  for (std::size_t i = 0; i < kStyleProfiles.size(); ++i) {
    if (kStyleProfiles[i].style_key == key) return static_cast<std::int32_t>(i);
  }
  return std::nullopt;
}

float playable_gain(double plain) { return static_cast<float>(clamp_gain(plain)); }

InstrumentParams::InstrumentParams() {
  for (std::size_t i = 0; i < kParamCount; ++i) {
    set_plain(static_cast<ParamIndex>(i), kParamInfos[i].default_plain);
  }
}

std::optional<ParamIndex> InstrumentParams::find_by_numeric_id(std::uint32_t numeric_id) {
  for (std::size_t i = 0; i < kParamCount; ++i) {
    if (kParamInfos[i].numeric_id == numeric_id) return static_cast<ParamIndex>(i);
  }
  return std::nullopt;
}

std::optional<ParamIndex> InstrumentParams::find_by_text_id(std::string_view id) {
  for (std::size_t i = 0; i < kParamCount; ++i) {
    if (kParamInfos[i].id == id) return static_cast<ParamIndex>(i);
  }
  return std::nullopt;
}

// Maps the range onto 0 to 1. Beat 5000 gives 4999 / 9998 = 0.5. For gains the exponent below 1
// spreads out the quiet end: unity is about 0.501 of the maximum and lands near 0.88.
double InstrumentParams::plain_to_normalized(ParamIndex index, double plain) {
  const ParamInfo& p = kParamInfos[index];
  if (p.kind == ParamKind::gain) {
    return std::pow((clamp_gain(plain) - p.min) / (p.max - p.min), kGainSkew);
  }
  return clamp01((plain - p.min) / (p.max - p.min));
}

// Inverse of plain_to_normalized, except that stepped values snap to a whole step and gains are
// rounded to float.
double InstrumentParams::normalized_to_plain(ParamIndex index, double normalized) {
  const ParamInfo& p = kParamInfos[index];
  const double n = clamp01(normalized);
  if (p.kind == ParamKind::gain) {
    return static_cast<float>(p.min + (p.max - p.min) * std::pow(n, 1.0 / kGainSkew));
  }
  return p.min + std::round(n * (p.max - p.min));  // std::round: half away from zero
}

std::string InstrumentParams::value_to_text(ParamIndex index, double plain, bool with_unit) {
  const ParamInfo& p = kParamInfos[index];
  switch (p.kind) {
    case ParamKind::enumerated: {
      const std::int32_t i = saturate_i32(plain);
      return std::string(kStyleProfiles[static_cast<std::size_t>(
                             (i < 0 || i >= kSoundCount) ? 0 : i)].display_name);
    }
    case ParamKind::integer:
      return std::to_string(saturate_i32(plain));
    case ParamKind::gain: {
      // Gains are 32-bit floats, and so is the threshold they are held to.
      const bool silent = !(static_cast<float>(plain) >= 1e-5f);
      // Testing for silence first keeps zero, negative values and NaN away from log10. The 1e-5
      // threshold is -100 dB, the same point at which text_to_plain turns an entry into 0.
      std::string text = silent ? "-inf" : format_db(20.0 * std::log10(plain));
      if (with_unit) text += p.unit;
      return text;
    }
  }
  return {};
}

std::optional<double> InstrumentParams::text_to_plain(ParamIndex index, std::string_view text) {
  text = trim(text);
  const ParamInfo& p = kParamInfos[index];
  switch (p.kind) {
    case ParamKind::enumerated:
      for (std::size_t i = 0; i < kStyleProfiles.size(); ++i) {
        if (kStyleProfiles[i].display_name == text) return static_cast<double>(i);
      }
      return std::nullopt;
    case ParamKind::integer: {
      const auto value = parse_whole<std::int32_t>(text);
      if (!value) return std::nullopt;
      // An integer that parses but lies outside the range is accepted and clamped: "12000" becomes
      // 9999.
      return std::clamp(static_cast<double>(*value), p.min, p.max);
    }
    case ParamKind::gain: {
      while (!text.empty() && is_unit_char(text.back())) text.remove_suffix(1);
      // The unit loop above also strips the final 'f' of "-inf", so only "-in" is left to match
      // here. This lets the silent text from value_to_text be read back.
      if (text.size() == 3 && text[0] == '-' && ascii_lower(text[1]) == 'i' &&
          ascii_lower(text[2]) == 'n') {
        return 0.0;
      }
      const auto db = parse_whole<double>(text);
      // from_chars also accepts words such as "nan" and "infinity" for a double, so a successful
      // parse can still be non-finite.
      if (!db || !std::isfinite(*db)) return std::nullopt;
      const double gain = *db > -100.0 ? std::pow(10.0, *db * 0.05) : 0.0;
      return static_cast<float>(clamp_gain(gain));
    }
  }
  return std::nullopt;
}

// Only limits the value: a stepped 3.4 stays 3.4. Rounding is left to as_host_shows and
// set_from_host.
double InstrumentParams::in_range(ParamIndex index, double plain) {
  const ParamInfo& p = kParamInfos[index];
  if (p.kind == ParamKind::gain) return clamp_gain(plain);
  if (!(plain >= p.min)) return p.min;  // also NaN
  return plain > p.max ? p.max : plain;
}

// Relaxed order suffices for a single value, but a reader may see a new plain value beside the old
// normalised one.
double InstrumentParams::plain(ParamIndex index) const {
  return plain_[index].load(std::memory_order_relaxed);
}

double InstrumentParams::normalized(ParamIndex index) const {
  return normalized_[index].load(std::memory_order_relaxed);
}

void InstrumentParams::set_normalized(ParamIndex index, double normalized) {
  const double plain = normalized_to_plain(index, normalized);
  plain_[index].store(plain, std::memory_order_relaxed);
  // Stepped parameters report the position of the rounded step: 0.50003 on the beat number stores
  // 5000 and reports 0.5. A gain keeps the host's own number, which a trip through float and pow
  // could alter slightly.
  normalized_[index].store(is_gain(index) ? clamp01(normalized) : plain_to_normalized(index, plain),
                           std::memory_order_relaxed);
}

void InstrumentParams::set_plain(ParamIndex index, double plain) {
  if (is_gain(index)) {
    // Gains are 32-bit floats; beyond their range the nearest one is kept.
    constexpr double kFloatMax = std::numeric_limits<float>::max();
    // NaN fails both comparisons and is stored as NaN; playable_gain later turns it into 0.
    plain = static_cast<float>(plain > kFloatMax ? kFloatMax : (plain < -kFloatMax ? -kFloatMax : plain));
  }
  plain_[index].store(plain, std::memory_order_relaxed);
  normalized_[index].store(plain_to_normalized(index, plain), std::memory_order_relaxed);
}

std::int32_t InstrumentParams::sound_index() const {
  const std::int32_t i = saturate_i32(plain(kSoundParam));
  return (i < 0 || i >= kSoundCount) ? 0 : i;
}

// Not held to kBeatMin and kBeatMax, so a loaded number beyond them is returned as stored.
std::int32_t InstrumentParams::beat_number() const { return saturate_i32(plain(kBeatParam)); }

float InstrumentParams::stem_gain(std::size_t stem) const {
  // Relies on the four gains being consecutive in ParamIndex; `stem` must be 0 to 3.
  return playable_gain(plain_[kDrumsParam + stem].load(std::memory_order_relaxed));
}

// Predicts what set_from_host would make of a stepped value without storing it: beat 12.6 gives
// 13.
double InstrumentParams::as_host_shows(ParamIndex index, double plain) {
  const double value = in_range(index, plain);
  if (kParamInfos[index].step_count == 0) return value;
  return normalized_to_plain(index, plain_to_normalized(index, value));
}

void InstrumentParams::set_from_host(ParamIndex index, double plain) {
  if (kParamInfos[index].step_count > 0) {
    // Through the normalised form, which clamps and rounds to a step.
    set_normalized(index, plain_to_normalized(index, plain));
  } else {
    set_plain(index, in_range(index, plain));
  }
}

}  // namespace tarvoku
