// The render worker's task: the one place a plug-in request becomes the
// composer's request, and the process-wide bank it renders from.
#include "render_task.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "tarvoku/generate_beat.h"
#include "tarvoku/never_destroyed.h"
#include "tarvoku/sample_bank.h"
#include "shared_build.h"

namespace tarvoku {

namespace {

// The process's bank. The store itself is never destroyed, so a render
// starting while the process exits finds it intact; only the reference is
// dropped then (see BankRelease).
SharedBuild<SampleBank>& bank_store() {
  static NeverDestroyed<SharedBuild<SampleBank>> store;
  return store.get();
}

std::atomic<bool> g_process_ending{false};

// At unload or exit: frees the bank unless a render still holds it. Builds
// nothing and joins nothing, so it is safe in any order against the other
// static destructors and the host's teardown.
struct BankRelease {
  ~BankRelease() {
    if (g_process_ending.load(std::memory_order_acquire)) return;
    const std::shared_ptr<const SampleBank> dropped = bank_store().close();
  }
};
BankRelease g_bank_release;

}  // namespace

void note_process_ending() { g_process_ending.store(true, std::memory_order_release); }

std::shared_ptr<const SampleBank> shared_sample_bank() { return bank_store().get(&load_sample_bank); }

BeatRequest beat_request_of(const RenderRequest& request) {
  BeatRequest beat;
  beat.style_selector = request.style_selector;
  beat.beat_number = request.beat_number;
  if (request.host_tempo > 0.0f) beat.host_tempo = request.host_tempo;
  beat.sample_rate = request.sample_rate;
  return beat;
}

namespace {

// The workers render one beat after another: one scratch (send bus, reverb
// return, ducking) stays warm from one to the next. The stems move on with
// each beat. Renders running beside the one holding it work on fresh memory:
// a scratch for each would keep some 60 MB more per worker (at 48 kHz) for
// as long as the plug-in is loaded, and made renders side by side no faster.
// Never destroyed, like the bank's store.
struct SharedWorkspace {
  std::mutex mutex;
  RenderWorkspace workspace;  // guarded by mutex
};

SharedWorkspace& shared_workspace() {
  static NeverDestroyed<SharedWorkspace> workspace;
  return workspace.get();
}

// At unload or exit: frees the scratch unless a render is using it.
struct WorkspaceRelease {
  ~WorkspaceRelease() {
    if (g_process_ending.load(std::memory_order_acquire)) return;
    SharedWorkspace& shared = shared_workspace();
    const std::unique_lock<std::mutex> lock(shared.mutex, std::try_to_lock);
    if (lock.owns_lock()) shared.workspace = RenderWorkspace{};
  }
};
WorkspaceRelease g_workspace_release;

}  // namespace

void render_beat(const RenderRequest& request, ResultSlot& slot) {
  // Held for the whole render (see shared_sample_bank).
  const std::shared_ptr<const SampleBank> held = shared_sample_bank();
  if (!held) throw std::runtime_error("the sample bank is gone: the library is being unloaded");
  const SampleBank& bank = *held;
  SharedWorkspace& shared = shared_workspace();
  // A second render at the same time works on fresh memory.
  const std::unique_lock<std::mutex> lock(shared.mutex, std::try_to_lock);
  RenderOptions options;
  if (lock.owns_lock()) options.workspace = &shared.workspace;
  options.stop = &slot.abandoned;  // its instance is gone: nobody will play it
  GeneratedBeat generated = generate_beat(bank, beat_request_of(request), options);
  normalize_stems(generated.stems, 0);

  auto beat = std::make_unique<RenderedBeat>();
  beat->stems = std::move(generated.stems);
  beat->loop_frames = generated.loop_frames;
  beat->request = request;
  publish_beat(slot, std::move(beat));
}

}  // namespace tarvoku
