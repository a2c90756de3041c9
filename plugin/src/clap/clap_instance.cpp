// The plug-in record, its lifecycle calls and its extension list.
#include "clap_instance.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "host_input.h"
#include "instrument_params.h"

namespace tarvoku::clap {

namespace {

// Hosts get a plug-in record embedded in a heap ClapInstance, and the callbacks stored in that
// record find their way back to the instance through instance_of. create_instance builds both and
// stores the host pointer; plugin_init then looks up the host's params table, and plugin_destroy
// frees the whole. Activation and deactivation switch the instance's active flag, which
// start_processing, reset and process_host_block consult before touching the engine. Extension
// lookups go by id string to tables shared by all instances.
constexpr const char* kFeatures[] = {"instrument", "drum-machine", "stereo", nullptr};

// The identity's strings are literals, so their data is terminated.
constexpr clap_plugin_descriptor_t kDescriptor{
    CLAP_VERSION,
    kClapPluginId.data(),
    kPluginName.data(),
    kPluginVendor.data(),
    kPluginUrl.data(),
    kPluginUrl.data(),
    "",
    kPluginVersion.data(),
    kPluginDescription.data(),
    kFeatures,
};

const void* host_extension(const clap_host_t* host, const char* id) {
  if (host == nullptr || host->get_extension == nullptr) return nullptr;
  return host->get_extension(host, id);
}

bool plugin_init(const clap_plugin_t* plugin) {
  ClapInstance* self = instance_of(plugin);
  if (self == nullptr) return false;
  // The host is asked here rather than in create_instance because CLAP forbids get_extension calls
  // before init.
  const auto* params = static_cast<const clap_host_params_t*>(host_extension(self->host, CLAP_EXT_PARAMS));
  // A table without rescan is dropped whole, so a non-null host_params means rescan can be called;
  // state_load tests just the pointer.
  self->host_params = (params != nullptr && params->rescan != nullptr) ? params : nullptr;
  return true;
}

void plugin_deactivate(const clap_plugin_t* plugin) {
  ClapInstance* self = instance_of(plugin);
  // Leaving early when inactive lets plugin_destroy call this in either state.
  if (self == nullptr || !self->active.load()) return;
  // The flag drops before the engine stops and rises only after it has been activated and reset,
  // so a block that finds it true starts on a ready engine.
  self->active.store(false);
  self->instrument.deactivate();
}

void plugin_destroy(const clap_plugin_t* plugin) {
  ClapInstance* self = instance_of(plugin);
  if (self == nullptr) return;
  plugin_deactivate(plugin);
  // The record the host holds is a member of the instance, so its pointer dies here too.
  delete self;
}

bool plugin_activate(const clap_plugin_t* plugin, double sample_rate, std::uint32_t, std::uint32_t) {
  ClapInstance* self = instance_of(plugin);
  // A second activate without a deactivate is refused, which keeps the sample rate fixed while
  // blocks are being processed.
  if (self == nullptr || self->active.load()) return false;
  if (!is_servable_sample_rate(sample_rate)) return false;
  self->sample_rate = static_cast<float>(sample_rate);
  if (!self->instrument.activate(self->sample_rate)) return false;
  self->instrument.reset();
  self->active.store(true);
  return true;
}

bool plugin_start_processing(const clap_plugin_t* plugin) {
  ClapInstance* self = instance_of(plugin);
  return self != nullptr && self->active.load();
}

void plugin_stop_processing(const clap_plugin_t*) {}

void plugin_reset(const clap_plugin_t* plugin) {
  ClapInstance* self = instance_of(plugin);
  if (self != nullptr && self->active.load()) self->instrument.reset();
}

clap_process_status plugin_process(const clap_plugin_t* plugin, const clap_process_t* process) {
  ClapInstance* self = instance_of(plugin);
  if (self == nullptr || process == nullptr) return CLAP_PROCESS_CONTINUE;
  return process_host_block(*self, *process);
}

const void* plugin_get_extension(const clap_plugin_t* plugin, const char* id) {
  if (instance_of(plugin) == nullptr) return nullptr;
  return plugin_extension(id);
}

void plugin_on_main_thread(const clap_plugin_t*) {}

}  // namespace

// The record lies inside its instance, so its own address must match the pointer passed in. A byte
// copy of the record carries the same plugin_data but sits elsewhere, and gives null.
ClapInstance* instance_of(const clap_plugin_t* plugin) {
  if (plugin == nullptr || plugin->plugin_data == nullptr) return nullptr;
  auto* self = static_cast<ClapInstance*>(plugin->plugin_data);
  return &self->plugin == plugin ? self : nullptr;
}

const clap_plugin_descriptor_t& plugin_descriptor() { return kDescriptor; }

const clap_plugin_t* create_instance(const clap_host_t* host) {
  if (host == nullptr || !clap_version_is_compatible(host->clap_version)) return nullptr;
  // With nothrow a failed allocation comes back as null, which the host receives as a failed
  // creation.
  auto* self = new (std::nothrow) ClapInstance();
  if (self == nullptr) return nullptr;
  self->host = host;
  clap_plugin_t& p = self->plugin;
  p.desc = &kDescriptor;
  p.plugin_data = self;
  p.init = plugin_init;
  p.destroy = plugin_destroy;
  p.activate = plugin_activate;
  p.deactivate = plugin_deactivate;
  p.start_processing = plugin_start_processing;
  p.stop_processing = plugin_stop_processing;
  p.reset = plugin_reset;
  p.process = plugin_process;
  p.get_extension = plugin_get_extension;
  p.on_main_thread = plugin_on_main_thread;
  return &self->plugin;
}

const void* plugin_extension(const char* id) {
  if (id == nullptr) return nullptr;
  struct Entry {
    const char* id;
    const void* table;
  };
  // Both ids of the ports-config-info extension lead to the same table, so hosts asking by either
  // name get the same answers.
  static const Entry kExtensions[] = {
      {CLAP_EXT_PARAMS, &kParamsExtension},
      {CLAP_EXT_STATE, &kStateExtension},
      {CLAP_EXT_AUDIO_PORTS, &kAudioPortsExtension},
      {CLAP_EXT_AUDIO_PORTS_CONFIG, &kAudioPortsConfigExtension},
      {CLAP_EXT_AUDIO_PORTS_CONFIG_INFO, &kAudioPortsConfigInfoExtension},
      {CLAP_EXT_AUDIO_PORTS_CONFIG_INFO_COMPAT, &kAudioPortsConfigInfoExtension},
      {CLAP_EXT_NOTE_PORTS, &kNotePortsExtension},
      {CLAP_EXT_LATENCY, &kLatencyExtension},
      {CLAP_EXT_TAIL, &kTailExtension},
      {CLAP_EXT_RENDER, &kRenderExtension},
  };
  for (const Entry& e : kExtensions) {
    if (std::strcmp(e.id, id) == 0) return e.table;
  }
  return nullptr;
}

bool copy_text(char* out, std::size_t capacity, std::string_view text) {
  if (out == nullptr || capacity == 0) return false;
  // One byte is kept for the terminator: capacity 4 and the text "stereo" give n = 3, so "ste" and
  // a zero are written. The subtraction cannot wrap, since capacity 0 has already returned.
  const std::size_t n = std::min(text.size(), capacity - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
  return true;
}

}  // namespace tarvoku::clap
