// The task the render worker runs for each posted request.
#pragma once

#include <memory>

#include "tarvoku/beat_setup.h"
#include "render_handoff.h"

namespace tarvoku {

struct SampleBank;

// The composer's request for a plug-in request: a host tempo of 0 or less
// (or NaN) means the host gives none.
BeatRequest beat_request_of(const RenderRequest& request);

// Worker thread: composes the requested beat, normalises its stems so their
// sum peaks at 0.7 and publishes it into the slot. Gives up (throwing) at
// its next safe point once the slot is abandoned.
void render_beat(const RenderRequest& request, ResultSlot& slot);

// The process-wide bank of the embedded sample set, decoded on first use
// (later and concurrent callers wait for that one build; a render at normal
// priority never waits for one in the background, see SharedBuild). Callers
// hold their reference for as long as they read it: a render still running
// while the process exits or the library unloads keeps the bank alive until
// it ends.
// Null once the library's static destructors have run.
std::shared_ptr<const SampleBank> shared_sample_bank();

// Called by the library's entry point when the process is ending (on Windows:
// after ExitProcess has already stopped every other thread, possibly inside
// one of our locks or the heap's). From then on the static teardown leaves
// the bank and the workspace alone: taking a lock or freeing memory could wait forever, and the
// system takes the memory back anyway.
void note_process_ending();

}  // namespace tarvoku
