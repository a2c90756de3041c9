// The saved state: a small JSON document of the six parameter values. The
// host interfaces keep it in their own containers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "instrument_params.h"

namespace tarvoku {

// The largest document a host's container may hand over (both containers
// check it before reading). Ours are a few hundred bytes; this leaves room
// for future fields while bounding the time a load takes.
constexpr std::size_t kMaxStateDocumentBytes = std::size_t{1} << 20;

// One parameter value a document sets, in the plain units of that parameter.
struct StateEntry {
  ParamIndex index;
  double plain;
};

// What a document that parses applies, in key order of its "params".
struct ParsedState {
  std::vector<StateEntry> entries;
};

// The compact document of the current values, always the same bytes for
// the same values.
std::string write_state_document(const InstrumentParams& params);

// nullopt when the document is malformed (nothing may then be applied).
// Entries of unknown parameters, of the wrong type or with an unknown
// sound are left out: the document still loads.
std::optional<ParsedState> parse_state_document(std::string_view document);

void apply_state(InstrumentParams& params, const ParsedState& state);

// The shortest text that reads back to the same float, plain between 1e-6
// and 1e13 (always with a point), in exponent form outside; "null" when not
// finite.
std::string format_state_float(float value);

}  // namespace tarvoku
