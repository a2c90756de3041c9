// One CLAP plug-in instance: the clap_plugin_t record handed to the host,
// the Instrument it drives, and the few things CLAP needs kept beside it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string_view>

#include "clap_extensions_abi.h"
#include "instrument.h"
#include "plugin_identity.h"
#include "process_block.h"

namespace tarvoku::clap {

// Note events gathered for one call of Instrument::process. A block that
// brings more is handed over in several zero-length calls first.
inline constexpr std::size_t kNoteCapacity = 512;

struct ClapInstance {
  clap_plugin_t plugin{};
  const clap_host_t* host = nullptr;
  const clap_host_params_t* host_params = nullptr;

  Instrument instrument;

  // Main thread.
  PortLayout layout = PortLayout::mix_and_stems;
  float sample_rate = 44100.0f;  // from activate only

  // Written on the main thread, read by process.
  // Processing is allowed whenever active: a host that skips
  // start_processing still gets sound.
  std::atomic<bool> active{false};
  std::atomic<bool> offline{false};

  // Audio thread scratch, sized at creation so process never allocates.
  std::array<NoteEvent, kNoteCapacity> notes{};
  std::array<std::array<float*, 2>, kStemCount> aux_channels{};
  std::array<OutputBus, kStemCount> aux_buses{};
};

// The instance behind a host's plug-in pointer; null for a foreign or null one.
ClapInstance* instance_of(const clap_plugin_t* plugin);

const clap_plugin_descriptor_t& plugin_descriptor();
// Null unless `host` is usable.
const clap_plugin_t* create_instance(const clap_host_t* host);

// Extension tables (one unit each).
const void* plugin_extension(const char* id);
extern const clap_plugin_params_t kParamsExtension;
extern const clap_plugin_state_t kStateExtension;
extern const clap_plugin_audio_ports_t kAudioPortsExtension;
extern const clap_plugin_audio_ports_config_t kAudioPortsConfigExtension;
extern const clap_plugin_audio_ports_config_info_t kAudioPortsConfigInfoExtension;
extern const clap_plugin_note_ports_t kNotePortsExtension;
extern const clap_plugin_latency_t kLatencyExtension;
extern const clap_plugin_tail_t kTailExtension;
extern const clap_plugin_render_t kRenderExtension;

// Applies the parameter value events of a list (the rest are skipped).
void apply_param_events(InstrumentParams& params, const clap_input_events_t* in);
// One parameter value event, already checked to be one.
void apply_param_value(InstrumentParams& params, const clap_event_param_value_t& event);

// Audio thread: one host block, split where transport events land.
clap_process_status process_host_block(ClapInstance& self, const clap_process_t& process);

// Copies `text` into a C buffer of `capacity` bytes, cut to fit, always
// terminated. False when nothing fits.
bool copy_text(char* out, std::size_t capacity, std::string_view text);

}  // namespace tarvoku::clap
