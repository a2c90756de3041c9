// Audio ports, their two configurations, and the note input.
#include <cstdint>

#include "clap_instance.h"

namespace tarvoku::clap {

namespace {

// A configuration's id is its layout's value.
const PortLayoutInfo* config_for(clap_id id) {
  // Matches on the layout's value, not on the position in kPortLayouts; an id no layout carries
  // gives null, which callers turn into a refusal.
  for (const PortLayoutInfo& c : kPortLayouts) {
    if (static_cast<clap_id>(c.layout) == id) return &c;
  }
  return nullptr;
}

// Describes one output port for both the current layout and the per-configuration query, so the
// two cannot disagree. Inputs are refused, as is an index beyond this configuration's own count.
bool fill_port(const PortLayoutInfo& config, std::uint32_t index, bool is_input, clap_audio_port_info_t* info) {
  if (is_input || info == nullptr || index >= output_count(config.layout)) return false;
  *info = clap_audio_port_info_t{};
  info->id = index;
  copy_text(info->name, sizeof info->name, output_name(config.layout, index));
  // bind_outputs relies on this order: buffer 0 is the main output and stem k is read from buffer
  // k + 1, so stem 2 sits in port 3.
  info->flags = index == 0 ? CLAP_AUDIO_PORT_IS_MAIN : 0u;
  info->channel_count = 2;
  info->port_type = CLAP_PORT_STEREO;
  // There is no input port whose buffer an output could share.
  info->in_place_pair = CLAP_INVALID_ID;
  return true;
}

// ---- audio-ports

std::uint32_t audio_ports_count(const clap_plugin_t* plugin, bool is_input) {
  ClapInstance* self = instance_of(plugin);
  if (self == nullptr || is_input) return 0;
  // The count follows the selected layout, so it can differ after configs_select.
  return output_count(self->layout);
}

bool audio_ports_get(const clap_plugin_t* plugin, std::uint32_t index, bool is_input, clap_audio_port_info_t* info) {
  ClapInstance* self = instance_of(plugin);
  if (self == nullptr) return false;
  return fill_port(layout_info(self->layout), index, is_input, info);
}

// ---- audio-ports-config

std::uint32_t configs_count(const clap_plugin_t* plugin) {
  return instance_of(plugin) != nullptr ? static_cast<std::uint32_t>(kPortLayouts.size()) : 0;
}

bool configs_get(const clap_plugin_t* plugin, std::uint32_t index, clap_audio_ports_config_t* config) {
  // Here the index is a position in kPortLayouts, whereas configs_select and configs_port_info
  // take the id reported below.
  if (instance_of(plugin) == nullptr || config == nullptr || index >= kPortLayouts.size()) return false;
  const PortLayoutInfo& entry = kPortLayouts[index];
  *config = clap_audio_ports_config_t{};
  config->id = static_cast<clap_id>(entry.layout);
  copy_text(config->name, sizeof config->name, entry.name);
  config->input_port_count = 0;
  config->output_port_count = output_count(entry.layout);
  config->has_main_input = false;
  config->main_input_channel_count = 0;
  // Null would be allowed, but some inspection tools read it unchecked.
  config->main_input_port_type = "";
  config->has_main_output = true;
  config->main_output_channel_count = 2;
  config->main_output_port_type = CLAP_PORT_STEREO;
  return true;
}

// The layout may change only while the instance is inactive.
bool configs_select(const clap_plugin_t* plugin, clap_id config_id) {
  ClapInstance* self = instance_of(plugin);
  const PortLayoutInfo* entry = config_for(config_id);
  // layout is a plain field that bind_outputs reads while processing, so changing it on an active
  // instance would race with the audio thread and alter how buffers are bound.
  if (self == nullptr || entry == nullptr || self->active.load()) return false;
  self->layout = entry->layout;
  return true;
}

clap_id configs_current(const clap_plugin_t* plugin) {
  ClapInstance* self = instance_of(plugin);
  return self != nullptr ? static_cast<clap_id>(self->layout) : CLAP_INVALID_ID;
}

// Works for either configuration, selected or not, so a host can inspect the ports before it
// switches.
bool configs_port_info(const clap_plugin_t* plugin, clap_id config_id, std::uint32_t index, bool is_input,
                       clap_audio_port_info_t* info) {
  const PortLayoutInfo* entry = config_for(config_id);
  if (instance_of(plugin) == nullptr || entry == nullptr) return false;
  return fill_port(*entry, index, is_input, info);
}

// ---- note-ports

std::uint32_t note_ports_count(const clap_plugin_t* plugin, bool is_input) {
  // Notes only come in; asking for note outputs gives zero.
  return (instance_of(plugin) != nullptr && is_input) ? 1 : 0;
}

bool note_ports_get(const clap_plugin_t* plugin, std::uint32_t index, bool is_input, clap_note_port_info_t* info) {
  if (instance_of(plugin) == nullptr || !is_input || index != 0 || info == nullptr) return false;
  *info = clap_note_port_info_t{};
  info->id = 0;
  // Both dialects are offered because note_kind reads CLAP note events and MIDI note messages
  // alike.
  info->supported_dialects = CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI;
  info->preferred_dialect = CLAP_NOTE_DIALECT_CLAP;
  copy_text(info->name, sizeof info->name, kNoteInputName);
  return true;
}

}  // namespace

const clap_plugin_audio_ports_t kAudioPortsExtension{audio_ports_count, audio_ports_get};
const clap_plugin_audio_ports_config_t kAudioPortsConfigExtension{configs_count, configs_get, configs_select};
// plugin_extension hands this table out under two ids, so a change here reaches hosts using
// either.
const clap_plugin_audio_ports_config_info_t kAudioPortsConfigInfoExtension{configs_current, configs_port_info};
const clap_plugin_note_ports_t kNotePortsExtension{note_ports_count, note_ports_get};

}  // namespace tarvoku::clap
