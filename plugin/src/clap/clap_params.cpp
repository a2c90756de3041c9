// The params extension. CLAP hosts see plain values (the index of `Sound`,
// the beat number, the linear gain), which is how CLAP expects them; the
// normalised form stays a VST3 matter.
#include <cmath>
#include <optional>
#include <string>

#include "clap_instance.h"
#include "instrument_params.h"

namespace tarvoku::clap {

namespace {

// Lets the host list the parameters, read them, convert them to and from text, and change them.
// The host walks positions through params_get_info, and the numeric id it finds there is what the
// other calls take; index_of turns that id back into a position. Callbacks that return a value
// refuse a pointer that instance_of does not recognise. Changes arrive through params_flush or
// from process_host_block, and both end in apply_param_value, so one set of checks covers them.
std::optional<ParamIndex> index_of(clap_id id) { return InstrumentParams::find_by_numeric_id(id); }

std::uint32_t params_count(const clap_plugin_t* plugin) {
  return instance_of(plugin) != nullptr ? static_cast<std::uint32_t>(kParamCount) : 0;
}

// `param_index` is a position from 0 to kParamCount - 1, not an id; the bound is checked before
// the cast to ParamIndex.
bool params_get_info(const clap_plugin_t* plugin, std::uint32_t param_index, clap_param_info_t* info) {
  if (instance_of(plugin) == nullptr || info == nullptr || param_index >= kParamCount) return false;
  const ParamInfo& p = InstrumentParams::info(static_cast<ParamIndex>(param_index));
  *info = clap_param_info_t{};
  info->id = p.numeric_id;
  info->flags = CLAP_PARAM_IS_AUTOMATABLE | (p.step_count > 0 ? CLAP_PARAM_IS_STEPPED : 0u);
  // No cookie is needed, because apply_param_value finds the parameter by its id.
  info->cookie = nullptr;
  copy_text(info->name, sizeof info->name, p.name);
  copy_text(info->module, sizeof info->module, "");
  info->min_value = p.min;
  info->max_value = p.max;
  info->default_value = p.default_plain;
  return true;
}

bool params_get_value(const clap_plugin_t* plugin, clap_id param_id, double* out_value) {
  ClapInstance* self = instance_of(plugin);
  const auto index = index_of(param_id);
  if (self == nullptr || !index || out_value == nullptr) return false;
  // A loaded state may hold values outside the range; hosts see the range's end.
  *out_value = self->instrument.params().reported_plain(*index);
  return true;
}

bool params_value_to_text(const clap_plugin_t* plugin, clap_id param_id, double value, char* out,
                          std::uint32_t capacity) {
  const auto index = index_of(param_id);
  if (instance_of(plugin) == nullptr || !index || out == nullptr || capacity == 0) return false;
  // NaN and infinities have no step to land on, so they are turned away before as_host_shows.
  if (!std::isfinite(value)) return false;
  // Stepped values are shown as the step they would land on.
  value = InstrumentParams::as_host_shows(*index, value);
  return copy_text(out, capacity, InstrumentParams::value_to_text(*index, value, true));
}

bool params_text_to_value(const clap_plugin_t* plugin, clap_id param_id, const char* text, double* out_value) {
  const auto index = index_of(param_id);
  if (instance_of(plugin) == nullptr || !index || text == nullptr || out_value == nullptr) return false;
  // Text that does not parse leaves `*out_value` untouched.
  const std::optional<double> plain = InstrumentParams::text_to_plain(*index, text);
  if (!plain) return false;
  *out_value = *plain;
  return true;
}

// The output list goes unused: a flush reports nothing back to the host.
void params_flush(const clap_plugin_t* plugin, const clap_input_events_t* in, const clap_output_events_t*) {
  if (ClapInstance* self = instance_of(plugin)) apply_param_events(self->instrument.params(), in);
}

}  // namespace

void apply_param_value(InstrumentParams& params, const clap_event_param_value_t& event) {
  const auto index = index_of(event.param_id);
  if (!index || !std::isfinite(event.value)) return;
  params.set_from_host(*index, event.value);
}

void apply_param_events(InstrumentParams& params, const clap_input_events_t* in) {
  if (in == nullptr || in->size == nullptr || in->get == nullptr) return;
  const std::uint32_t count = in->size(in);
  // Events apply in list order and their times are not read here.
  for (std::uint32_t i = 0; i < count; ++i) {
    const clap_event_header_t* e = in->get(in, i);
    // Type numbers have meaning only within their event space, and the size check must pass before
    // the cast below may read past the header.
    if (e == nullptr || e->space_id != CLAP_CORE_EVENT_SPACE_ID || e->type != CLAP_EVENT_PARAM_VALUE ||
        e->size < sizeof(clap_event_param_value_t)) {
      continue;
    }
    apply_param_value(params, *reinterpret_cast<const clap_event_param_value_t*>(e));
  }
}

// Positional initialisers: the order must match the members of clap_plugin_params_t.
const clap_plugin_params_t kParamsExtension{
    params_count, params_get_info, params_get_value, params_value_to_text, params_text_to_value, params_flush,
};

}  // namespace tarvoku::clap
