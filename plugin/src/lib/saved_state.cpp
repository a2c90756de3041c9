// Writing and parsing the saved-state document.
#include "saved_state.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_set>
#include <nlohmann/json.hpp>

#include "plugin_identity.h"

namespace tarvoku {

namespace {

using nlohmann::json;

void append_json_string(std::string& out, std::string_view text) {
  out += json(std::string(text)).dump();
}

// The "params" members, sorted by key in byte order.
std::array<ParamIndex, kParamCount> params_in_key_order() {
  std::array<ParamIndex, kParamCount> order{};
  for (std::size_t i = 0; i < kParamCount; ++i) order[i] = static_cast<ParamIndex>(i);
  for (std::size_t i = 1; i < kParamCount; ++i) {
    for (std::size_t j = i; j > 0 && kParamInfos[order[j]].id < kParamInfos[order[j - 1]].id; --j) {
      std::swap(order[j], order[j - 1]);
    }
  }
  return order;
}

enum class ValueType { f32, i32, string, boolean };

struct TypedValue {
  ValueType type;
  const json* value;
};

// One member of "params": an object with exactly one known type key whose
// value has that type. nullopt fails the whole load.
std::optional<TypedValue> read_typed_value(const json& member) {
  if (!member.is_object() || member.size() != 1) return std::nullopt;
  const auto only = member.begin();
  const std::string& key = only.key();
  const json& value = only.value();
  if (key == "f32") {
    if (!value.is_number()) return std::nullopt;
    return TypedValue{ValueType::f32, &value};
  }
  if (key == "i32") {
    if (value.is_number_unsigned()) {
      if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        return std::nullopt;
      }
    } else if (value.is_number_integer()) {
      const auto v = value.get<std::int64_t>();
      if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
      }
    } else {
      return std::nullopt;
    }
    return TypedValue{ValueType::i32, &value};
  }
  if (key == "string") {
    if (!value.is_string()) return std::nullopt;
    return TypedValue{ValueType::string, &value};
  }
  if (key == "bool") {
    if (!value.is_boolean()) return std::nullopt;
    return TypedValue{ValueType::boolean, &value};
  }
  return std::nullopt;
}

// The plain value this typed value sets for the parameter, or nullopt when
// it does not fit (the entry is then skipped).
std::optional<double> fitting_plain(ParamIndex index, const TypedValue& typed) {
  switch (kParamInfos[index].kind) {
    case ParamKind::gain: {
      if (typed.type != ValueType::f32) return std::nullopt;
      const double value = typed.value->get<double>();
      // A value beyond the float range would save as null and never load again.
      if (!(std::fabs(value) <= std::numeric_limits<float>::max())) return std::nullopt;
      return static_cast<float>(value);
    }
    case ParamKind::integer:
      if (typed.type != ValueType::i32) return std::nullopt;
      return static_cast<double>(typed.value->get<std::int64_t>());
    case ParamKind::enumerated:
      if (typed.type == ValueType::string) {
        const auto index_of_key = sound_index_for_key(typed.value->get_ref<const std::string&>());
        if (!index_of_key) return std::nullopt;
        return *index_of_key;
      }
      if (typed.type == ValueType::i32) {
        const auto i = typed.value->get<std::int64_t>();
        if (i < 0 || i >= kSoundCount) return std::nullopt;
        return static_cast<double>(i);
      }
      return std::nullopt;
  }
  return std::nullopt;
}

// The parsed tree keeps only the last of two equal keys, so keys given
// twice are caught while reading the text: at the top level, and inside a
// typed value of "params", which holds exactly one member. Stops the read
// at the first such key or syntax error.
class DuplicateKeyWatch final : public nlohmann::json_sax<json> {
 public:
  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t) override { return scalar(); }
  bool number_unsigned(number_unsigned_t) override { return scalar(); }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool string(string_t&) override { return scalar(); }
  bool binary(binary_t&) override { return scalar(); }
  bool start_object(std::size_t) override {
    starts_value(false);
    if (depth_ == 2) typed_value_keys_ = 0;
    ++depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    starts_value(true);
    ++depth_;
    return true;
  }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& key) override {
    if (depth_ == 1) {
      in_params_ = key == "params";
      return top_keys_.insert(key).second;
    }
    if (depth_ == 3 && (root_is_array_ ? top_element_ == 1 : in_params_)) return ++typed_value_keys_ == 1;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  // depth_ counts the open objects and arrays around the value that starts.
  void starts_value(bool is_array) {
    if (depth_ == 0) root_is_array_ = is_array;
    if (depth_ == 1 && root_is_array_) ++top_element_;
  }
  bool scalar() {
    starts_value(false);
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  int depth_ = 0;
  bool root_is_array_ = false;
  int top_element_ = -1;  // index of the array form's element being read
  bool in_params_ = false;  // reading the object form's "params"
  int typed_value_keys_ = 0;  // keys of the "params" member being read
  std::unordered_set<std::string> top_keys_;
};

std::optional<ParsedState> read_members(const json& version, const json& params, const json& fields) {
  if (!version.is_string() || !params.is_object() || !fields.is_object()) return std::nullopt;
  for (const auto& field : fields) {
    if (!field.is_string()) return std::nullopt;
  }
  ParsedState state;
  for (const auto& [key, member] : params.items()) {
    const auto typed = read_typed_value(member);
    if (!typed) return std::nullopt;
    const auto index = InstrumentParams::find_by_text_id(key);
    if (!index) continue;
    if (const auto plain = fitting_plain(*index, *typed)) state.entries.push_back({*index, *plain});
  }
  return state;
}

}  // namespace

std::string format_state_float(float value) {
  if (!std::isfinite(value)) return "null";
  // The shortest round-trip digits come from the exponent form; plain
  // notation then places the point among them, padding with zeros.
  std::array<char, 64> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                    std::chars_format::scientific);
  const std::string_view scientific(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data()));
  const std::size_t e_at = scientific.find('e');
  std::string_view mantissa = scientific.substr(0, e_at);
  int exponent = 0;
  std::from_chars(scientific.data() + e_at + 1 + (scientific[e_at + 1] == '+' ? 1 : 0),
                  scientific.data() + scientific.size(), exponent);

  const float magnitude = std::fabs(value);
  if (magnitude != 0.0f && !(magnitude >= 1e-6f && magnitude < 1e13f)) {
    // No '+' and no padded exponent digits: 1e-7, 1.5e13.
    std::string text(mantissa);
    text += 'e';
    text += std::to_string(exponent);
    return text;
  }

  std::string text;
  if (!mantissa.empty() && mantissa.front() == '-') {
    text += '-';
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (const char c : mantissa) {
    if (c != '.') digits += c;
  }
  const int point = exponent + 1;  // digits before the decimal point
  const int count = static_cast<int>(digits.size());
  if (point <= 0) {
    text += "0.";
    text.append(static_cast<std::size_t>(-point), '0');
    text += digits;
  } else if (point >= count) {
    text += digits;
    text.append(static_cast<std::size_t>(point - count), '0');
    text += ".0";
  } else {
    text += digits.substr(0, static_cast<std::size_t>(point));
    text += '.';
    text += digits.substr(static_cast<std::size_t>(point));
  }
  return text;
}

std::string write_state_document(const InstrumentParams& params) {
  std::string out = "{\"version\":";
  append_json_string(out, kPluginVersion);
  out += ",\"params\":{";
  bool first = true;
  for (const ParamIndex index : params_in_key_order()) {
    if (!first) out += ',';
    first = false;
    append_json_string(out, kParamInfos[index].id);
    out += ':';
    const double plain = params.plain(index);
    switch (kParamInfos[index].kind) {
      case ParamKind::gain:
        out += "{\"f32\":" + format_state_float(static_cast<float>(plain)) + "}";
        break;
      case ParamKind::integer:
        out += "{\"i32\":" + std::to_string(params.beat_number()) + "}";
        break;
      case ParamKind::enumerated:
        out += "{\"string\":";
        append_json_string(out, sound_key(params.sound_index()));
        out += "}";
        break;
    }
  }
  out += "},\"fields\":{}}";
  return out;
}

std::optional<ParsedState> parse_state_document(std::string_view document) {
  if (document.size() > kMaxStateDocumentBytes) return std::nullopt;
  // Two linear passes: the key watch, then the tree. (The reader's own
  // callback form rescans the parent after every nested value.)
  DuplicateKeyWatch watch;
  if (!json::sax_parse(document.begin(), document.end(), &watch)) return std::nullopt;
  const json root = json::parse(document.begin(), document.end(), nullptr, /*allow_exceptions=*/false);
  if (root.is_discarded()) return std::nullopt;

  if (root.is_array()) {
    if (root.size() != 3) return std::nullopt;
    return read_members(root[0], root[1], root[2]);
  }
  if (!root.is_object()) return std::nullopt;
  const auto version = root.find("version");
  const auto params = root.find("params");
  const auto fields = root.find("fields");
  if (version == root.end() || params == root.end() || fields == root.end()) return std::nullopt;
  return read_members(*version, *params, *fields);
}

void apply_state(InstrumentParams& params, const ParsedState& state) {
  for (const StateEntry& entry : state.entries) params.set_plain(entry.index, entry.plain);
}

}  // namespace tarvoku
