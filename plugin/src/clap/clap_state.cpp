// The state extension: the host's streams wrapped for the Instrument's CLAP
// container. Hosts may move fewer bytes per call than asked, so both
// wrappers keep calling until the request is met, the stream ends or fails.
#include <cstdint>

#include "clap_instance.h"

namespace tarvoku::clap {

namespace {

class HostOutput final : public StateOutput {
 public:
  explicit HostOutput(const clap_ostream_t& stream) : stream_(stream) {}
  std::int64_t write(const void* data, std::uint64_t size) override {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::uint64_t done = 0;
    while (done < size) {
      const std::int64_t n = stream_.write(&stream_, bytes + done, size - done);
      if (n <= 0) return done > 0 ? static_cast<std::int64_t>(done) : -1;
      done += static_cast<std::uint64_t>(n);
    }
    return static_cast<std::int64_t>(done);
  }

 private:
  const clap_ostream_t& stream_;
};

class HostInput final : public StateInput {
 public:
  explicit HostInput(const clap_istream_t& stream) : stream_(stream) {}
  std::int64_t read(void* data, std::uint64_t size) override {
    auto* bytes = static_cast<std::uint8_t*>(data);
    std::uint64_t done = 0;
    while (done < size) {
      const std::int64_t n = stream_.read(&stream_, bytes + done, size - done);
      if (n < 0) return done > 0 ? static_cast<std::int64_t>(done) : -1;
      if (n == 0) break;
      done += static_cast<std::uint64_t>(n);
    }
    return static_cast<std::int64_t>(done);
  }

 private:
  const clap_istream_t& stream_;
};

bool state_save(const clap_plugin_t* plugin, const clap_ostream_t* stream) {
  ClapInstance* self = instance_of(plugin);
  if (self == nullptr || stream == nullptr || stream->write == nullptr) return false;
  HostOutput out(*stream);
  return self->instrument.save_state_clap(out);
}

bool state_load(const clap_plugin_t* plugin, const clap_istream_t* stream) {
  ClapInstance* self = instance_of(plugin);
  if (self == nullptr || stream == nullptr || stream->read == nullptr) return false;
  HostInput in(*stream);
  if (!self->instrument.load_state_clap(in)) return false;
  // The values changed behind the host's back.
  if (self->host_params != nullptr) self->host_params->rescan(self->host, CLAP_PARAM_RESCAN_VALUES);
  return true;
}

}  // namespace

const clap_plugin_state_t kStateExtension{state_save, state_load};

}  // namespace tarvoku::clap
