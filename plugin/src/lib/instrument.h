// The one object every host interface drives: parameters, playback engine,
// render hand-off and saved state. It knows nothing of CLAP or VST3.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "process_block.h"

namespace tarvoku {

class InstrumentParams;

// Byte streams of the host, as the state containers need them.
// Both return the number of bytes moved, or a negative number on failure.
class StateOutput {
 public:
  virtual ~StateOutput() = default;
  virtual std::int64_t write(const void* data, std::uint64_t size) = 0;
};
class StateInput {
 public:
  virtual ~StateInput() = default;
  virtual std::int64_t read(void* data, std::uint64_t size) = 0;
};

class Instrument {
 public:
  Instrument();
  ~Instrument();
  Instrument(const Instrument&) = delete;
  Instrument& operator=(const Instrument&) = delete;

  InstrumentParams& params();
  const InstrumentParams& params() const;

  // Main thread (or the host's setup thread).
  bool activate(float sample_rate);
  void deactivate();
  bool is_active() const;
  void reset();

  // Audio thread. Never allocates, frees, locks or waits (except, bounded,
  // for the first beat of an offline block).
  ProcessStatus process(const ProcessBlock& block);

  // The JSON document of the current parameter values.
  std::string save_state_document() const;
  // Applies a document; false (and nothing changed) when it does not parse.
  // A load into an active instance restarts playback for the new settings.
  bool load_state_document(std::string_view document);

  // The two containers: CLAP's 64-bit little-endian length before the
  // document, VST3's document alone up to the end of the stream.
  bool save_state_clap(StateOutput& out) const;
  bool load_state_clap(StateInput& in);
  bool save_state_vst3(StateOutput& out) const;
  bool load_state_vst3_bytes(std::string_view bytes);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarvoku
