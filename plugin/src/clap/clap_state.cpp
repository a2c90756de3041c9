// The state extension: the instrument's saved document in the CLAP
// container on the host's streams.
#include "clap_instance.h"
#include "clap_state_container.h"

namespace tarvoku::clap {

namespace {

bool state_save(const clap_plugin_t* plugin, const clap_ostream_t* stream) {
  ClapInstance* self = instance_of(plugin);
  if (self == nullptr || stream == nullptr || stream->write == nullptr) return false;
  return write_state_container(*stream, self->instrument.save_state_document());
}

bool state_load(const clap_plugin_t* plugin, const clap_istream_t* stream) {
  ClapInstance* self = instance_of(plugin);
  if (self == nullptr || stream == nullptr || stream->read == nullptr) return false;
  const std::optional<std::string> document = read_state_container(*stream);
  if (!document || !self->instrument.load_state_document(*document)) return false;
  // The values changed behind the host's back.
  if (self->host_params != nullptr) self->host_params->rescan(self->host, CLAP_PARAM_RESCAN_VALUES);
  return true;
}

}  // namespace

const clap_plugin_state_t kStateExtension{state_save, state_load};

}  // namespace tarvoku::clap
