// Translation of one VST3 process call into what the instrument reads.
// Everything here runs on the audio thread: no allocation, no locks.
#pragma once

#include <cstddef>
#include <span>

#include "instrument_params.h"
#include "process_block.h"
#include "vst3_abi.h"

namespace tarvoku::vst3 {

// The transport of a block. The sample position is always valid in VST3;
// tempo and the position in beats only when their flags say so. The sample
// rate is the one from setupProcessing, not the context's.
TransportInfo transport_from_context(const ProcessContext* context, float sample_rate);

// Note-ons and note-offs of the block in order, a note-on of velocity 0
// counting as a note-off; other events are dropped. Returns how many were
// written to `out`; events past its capacity are dropped.
std::size_t collect_note_events(IEventList* events, std::span<NoteEvent> out);

// Applies the last point of every queue for one of our parameters: changes
// take effect at the start of the block that carries them.
void apply_parameter_changes(IParameterChanges* changes, InstrumentParams& params);

}  // namespace tarvoku::vst3
