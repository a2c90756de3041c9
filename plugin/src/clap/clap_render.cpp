// Latency, tail and render mode: fixed answers, plus the offline flag.
#include <cstdint>

#include "clap_instance.h"

namespace tarvoku::clap {

namespace {

std::uint32_t latency_get(const clap_plugin_t*) { return 0; }

// The loop never ends by itself: the host must keep calling process.
std::uint32_t tail_get(const clap_plugin_t*) { return UINT32_MAX; }

bool render_has_hard_realtime_requirement(const clap_plugin_t*) { return false; }

bool render_set(const clap_plugin_t* plugin, clap_plugin_render_mode mode) {
  ClapInstance* self = instance_of(plugin);
  if (self == nullptr || (mode != CLAP_RENDER_REALTIME && mode != CLAP_RENDER_OFFLINE)) return false;
  self->offline.store(mode == CLAP_RENDER_OFFLINE);
  return true;
}

}  // namespace

const clap_plugin_latency_t kLatencyExtension{latency_get};
const clap_plugin_tail_t kTailExtension{tail_get};
const clap_plugin_render_t kRenderExtension{render_has_hard_realtime_requirement, render_set};

}  // namespace tarvoku::clap
