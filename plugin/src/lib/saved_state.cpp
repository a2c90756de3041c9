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

// The one member of a typed value, as far as read.
struct TypedValue {
  ValueType type = ValueType::f32;
  double number = 0.0;        // f32
  std::int64_t integer = 0;   // i32
  std::string text;           // string
};

// The plain value this typed value sets for the parameter, or nullopt when
// it does not fit (the entry is then skipped).
std::optional<double> fitting_plain(ParamIndex index, const TypedValue& typed) {
  switch (kParamInfos[index].kind) {
    case ParamKind::gain: {
      if (typed.type != ValueType::f32) return std::nullopt;
      // A value beyond the float range would save as null and never load again.
      if (!(std::fabs(typed.number) <= std::numeric_limits<float>::max())) return std::nullopt;
      return static_cast<float>(typed.number);
    }
    case ParamKind::integer:
      if (typed.type != ValueType::i32) return std::nullopt;
      return static_cast<double>(typed.integer);
    case ParamKind::enumerated:
      if (typed.type == ValueType::string) {
        const auto index_of_key = sound_index_for_key(typed.text);
        if (!index_of_key) return std::nullopt;
        return *index_of_key;
      }
      if (typed.type == ValueType::i32) {
        if (typed.integer < 0 || typed.integer >= kSoundCount) return std::nullopt;
        return static_cast<double>(typed.integer);
      }
      return std::nullopt;
  }
  return std::nullopt;
}

// One JSON value as the SAX events give it (containers aside).
struct Scalar {
  enum class Kind { null, boolean, integer, unsigned_integer, floating, string } kind;
  std::int64_t integer = 0;
  std::uint64_t unsigned_integer = 0;
  double floating = 0.0;
  const std::string* text = nullptr;
};

// Reads the document in one pass, without building a tree, so that any
// document loads or fails in time linear in its size.
//
// The document is an object with "version" (a string), "params" (an
// object) and "fields" (an object of strings), other keys ignored; or the
// array of those three. Each member of "params" is a typed value: an
// object of exactly one key, "f32", "i32", "string" or "bool", with a value
// of that type. A key given twice at the top level, or twice (or two keys)
// in a typed value, fails the load. Inside "params" and "fields" the last
// of two equal keys counts, so an earlier bad value is forgotten.
class StateReader final : public nlohmann::json_sax<json> {
 public:
  // After a complete read: the state, or nullopt when it is malformed.
  std::optional<ParsedState> result() const {
    if (root_ == Root::array && top_element_ != 3) return std::nullopt;
    if (root_ == Root::other || !version_ok_ || !params_ok_ || !fields_ok_) return std::nullopt;
    if (!bad_params_.empty() || !bad_fields_.empty()) return std::nullopt;
    ParsedState state;
    for (const ParamIndex index : params_in_key_order()) {
      if (!known_[index].present) continue;
      if (!known_[index].valid) return std::nullopt;
      if (const auto plain = fitting_plain(index, known_[index].value)) state.entries.push_back({index, *plain});
    }
    return state;
  }

  bool null() override { return scalar({Scalar::Kind::null}); }
  bool boolean(bool) override { return scalar({Scalar::Kind::boolean}); }
  bool number_integer(number_integer_t v) override {
    Scalar s{Scalar::Kind::integer};
    s.integer = v;
    return scalar(s);
  }
  bool number_unsigned(number_unsigned_t v) override {
    Scalar s{Scalar::Kind::unsigned_integer};
    s.unsigned_integer = v;
    return scalar(s);
  }
  bool number_float(number_float_t v, const string_t&) override {
    Scalar s{Scalar::Kind::floating};
    s.floating = v;
    return scalar(s);
  }
  bool string(string_t& v) override {
    Scalar s{Scalar::Kind::string};
    s.text = &v;
    return scalar(s);
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& key) override {
    if (depth_ == 1) {
      if (!top_keys_.insert(key).second) return false;
      top_role_ = key == "version" ? Role::version
                  : key == "params" ? Role::params
                  : key == "fields" ? Role::fields
                                    : Role::other;
      if (top_role_ == Role::version) version_seen_ = true;
      if (top_role_ == Role::params) params_seen_ = true;
      if (top_role_ == Role::fields) fields_seen_ = true;
    } else if (depth_ == 2) {
      member_key_ = key;
    } else if (depth_ == 3 && in_typed_value_) {
      if (++typed_keys_ > 1) return false;
      if (key == "f32") {
        typed_.type = ValueType::f32;
      } else if (key == "i32") {
        typed_.type = ValueType::i32;
      } else if (key == "string") {
        typed_.type = ValueType::string;
      } else if (key == "bool") {
        typed_.type = ValueType::boolean;
      } else {
        typed_valid_ = false;
      }
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  enum class Root { unknown, object, array, other };
  enum class Role { other, version, params, fields };

  // A value starts at depth_ (the containers open around it).
  void starts_value(bool is_object, bool is_container) {
    if (depth_ == 0) {
      root_ = !is_container ? Root::other : is_object ? Root::object : Root::array;
      // The object form's three members must all be there.
      if (root_ == Root::object) version_ok_ = params_ok_ = fields_ok_ = true;
      return;
    }
    if (depth_ == 1) {
      if (root_ == Root::array) {
        top_role_ = top_element_ == 0 ? Role::version
                    : top_element_ == 1 ? Role::params
                    : top_element_ == 2 ? Role::fields
                                        : Role::other;
        ++top_element_;
      }
      if (top_role_ == Role::version) version_ok_ = false;
      if (top_role_ == Role::params) params_ok_ = is_object;
      if (top_role_ == Role::fields) fields_ok_ = is_object;
      return;
    }
    if (depth_ == 2 && top_role_ == Role::params) {
      if (is_object) {
        in_typed_value_ = true;
        typed_keys_ = 0;
        typed_valid_ = true;
      } else {
        finish_member(false);
      }
      return;
    }
    if (depth_ == 2 && top_role_ == Role::fields) {
      set_field(false);
      return;
    }
    // A container as the value of a typed value.
    if (depth_ == 3 && in_typed_value_) typed_valid_ = false;
  }

  bool open(bool is_object) {
    starts_value(is_object, true);
    ++depth_;
    return true;
  }

  bool close() {
    --depth_;
    if (depth_ == 2 && in_typed_value_) {
      in_typed_value_ = false;
      finish_member(typed_valid_ && typed_keys_ == 1);
    }
    if (depth_ == 0 && root_ == Root::object) {
      version_ok_ = version_ok_ && version_seen_;
      params_ok_ = params_ok_ && params_seen_;
      fields_ok_ = fields_ok_ && fields_seen_;
    }
    return true;
  }

  bool scalar(const Scalar& v) {
    if (depth_ == 0) return false;  // a bare value is no state
    if (depth_ == 1) {
      starts_value(false, false);
      if (top_role_ == Role::version) version_ok_ = v.kind == Scalar::Kind::string;
      return true;
    }
    if (depth_ == 2 && top_role_ == Role::params) {
      finish_member(false);
    } else if (depth_ == 2 && top_role_ == Role::fields) {
      set_field(v.kind == Scalar::Kind::string);
    } else if (depth_ == 3 && in_typed_value_) {
      typed_valid_ = typed_valid_ && read_typed(v);
    }
    return true;
  }

  // Whether v has the type of the typed value's key; keeps what it needs.
  bool read_typed(const Scalar& v) {
    switch (typed_.type) {
      case ValueType::f32:
        if (v.kind == Scalar::Kind::integer) typed_.number = static_cast<double>(v.integer);
        else if (v.kind == Scalar::Kind::unsigned_integer) typed_.number = static_cast<double>(v.unsigned_integer);
        else if (v.kind == Scalar::Kind::floating) typed_.number = v.floating;
        else return false;
        return true;
      case ValueType::i32:
        if (v.kind == Scalar::Kind::unsigned_integer) {
          if (v.unsigned_integer > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return false;
          typed_.integer = static_cast<std::int64_t>(v.unsigned_integer);
          return true;
        }
        if (v.kind == Scalar::Kind::integer) {
          if (v.integer < std::numeric_limits<std::int32_t>::min() ||
              v.integer > std::numeric_limits<std::int32_t>::max()) {
            return false;
          }
          typed_.integer = v.integer;
          return true;
        }
        return false;
      case ValueType::string:
        if (v.kind != Scalar::Kind::string) return false;
        typed_.text = *v.text;
        return true;
      case ValueType::boolean:
        return v.kind == Scalar::Kind::boolean;
    }
    return false;
  }

  // The "params" member under member_key_ is now its last value read.
  void finish_member(bool valid) {
    if (const auto index = InstrumentParams::find_by_text_id(member_key_)) {
      known_[*index].present = true;
      known_[*index].valid = valid;
      if (valid) known_[*index].value = typed_;
    } else if (valid) {
      bad_params_.erase(member_key_);
    } else {
      bad_params_.insert(member_key_);
    }
  }

  void set_field(bool is_string) {
    if (is_string) {
      bad_fields_.erase(member_key_);
    } else {
      bad_fields_.insert(member_key_);
    }
  }

  struct KnownMember {
    bool present = false;
    bool valid = false;
    TypedValue value;
  };

  int depth_ = 0;
  Root root_ = Root::unknown;
  Role top_role_ = Role::other;  // of the top-level value being read
  int top_element_ = 0;          // elements of the array form started so far
  bool version_seen_ = false, params_seen_ = false, fields_seen_ = false;
  bool version_ok_ = false, params_ok_ = false, fields_ok_ = false;
  std::unordered_set<std::string> top_keys_;
  std::string member_key_;  // of the "params" or "fields" member being read
  bool in_typed_value_ = false;
  int typed_keys_ = 0;
  bool typed_valid_ = false;
  TypedValue typed_;
  std::array<KnownMember, kParamCount> known_{};
  // Members whose last value is malformed.
  std::unordered_set<std::string> bad_params_;
  std::unordered_set<std::string> bad_fields_;
};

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
  StateReader reader;
  if (!json::sax_parse(document.begin(), document.end(), &reader)) return std::nullopt;
  return reader.result();
}

void apply_state(InstrumentParams& params, const ParsedState& state) {
  for (const StateEntry& entry : state.entries) params.set_plain(entry.index, entry.plain);
}

}  // namespace tarvoku
