// One VST3 process call translated for the Instrument: parameter queues,
// note events, the transport and the output buses. Everything here runs on
// the audio thread: no allocation, no locks.
#pragma once

#include <cstddef>
#include <span>

#include "instrument.h"
#include "plugin_identity.h"
#include "process_block.h"
#include "vst3_processing_abi.h"

namespace tarvoku::vst3 {

// What the main thread set up for processing (read once per block).
struct ProcessSetupState {
  PortLayout layout = PortLayout::mix_and_stems;
  float sample_rate = 44100.0f;  // from setupProcessing, not the context's
  bool offline = false;          // setupProcessing announced a bounce
};

// Audio thread: one host block. Clears every output bus the host gave,
// applies the parameter changes and, when the instrument is active and the
// samples are 32-bit, plays the block. `notes` is scratch for the block's
// note events (more are dropped). Returns whether the instrument ran.
bool process_host_block(Instrument& instrument, ProcessData& data, const ProcessSetupState& setup,
                        std::span<NoteEvent> notes);

}  // namespace tarvoku::vst3
