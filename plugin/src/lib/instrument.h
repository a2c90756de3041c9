// The one object every host interface drives: parameters, playback engine,
// render hand-off and the saved document. It knows nothing of CLAP or VST3.
//
// Threads: the host's main thread creates and destroys it, activates,
// resets, saves and loads; the audio thread runs process(). Parameters may
// be set from any thread. Saving may run while process() does.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "process_block.h"
#include "render_executor.h"
#include "render_handoff.h"

namespace tarvoku {

class InstrumentParams;

// The audio-thread state of the engine, for tests and diagnostics. Read it
// only on the thread that runs process(), between calls.
struct PlaybackState {
  bool has_beat = false;
  RenderRequest beat_request;  // what the current beat was rendered for
  std::uint64_t loop_frames = 0;
  RenderRequest last_request;
  std::uint64_t request_cooldown = 0;
  std::uint64_t position = 0;
  std::int32_t held_notes = 0;
  float fade_gain = 0.0f;
  float leaving_gain = 0.0f;  // of the sound fading out at a switch or restart
  float sample_rate = 0.0f;
};

class Instrument {
 public:
  Instrument();
  // `render` runs on the shared worker for each posted request; tests pass a
  // quick stand-in for the real composer.
  explicit Instrument(RenderFunction render);
  ~Instrument();
  Instrument(const Instrument&) = delete;
  Instrument& operator=(const Instrument&) = delete;

  InstrumentParams& params();
  const InstrumentParams& params() const;

  // Main thread (or the host's setup thread), never while process() runs.
  // Activating at another rate drops the beats made for the old one.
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
  // A load into an active instance that changes the sound or the beat
  // number restarts playback for the new settings: the next process() call
  // re-activates and resets at its start. A load that keeps both only sets
  // the values.
  bool load_state_document(std::string_view document);
  // The host interfaces wrap the document in their own containers.

  PlaybackState playback_state() const;

  // How long an offline block waits for its beat at most (60 s by default).
  void set_offline_wait_limit(std::chrono::milliseconds limit);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarvoku
