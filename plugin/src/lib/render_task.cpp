// The render worker's task: the one place a plug-in request becomes the
// composer's request, and the process-wide bank it renders from.
#include "render_task.h"

#include <memory>
#include <mutex>
#include <utility>

#include "generate_beat.h"
#include "sample_bank.h"

namespace tarvoku {

std::shared_ptr<const SampleBank> shared_sample_bank() {
  static std::once_flag once;
  static std::shared_ptr<const SampleBank> bank;
  std::call_once(once, [] { bank = std::make_shared<const SampleBank>(load_sample_bank()); });
  return bank;
}

BeatRequest beat_request_of(const RenderRequest& request) {
  BeatRequest beat;
  beat.style_selector = request.style_selector;
  beat.beat_number = request.beat_number;
  if (request.host_tempo > 0.0f) beat.host_tempo = request.host_tempo;
  beat.sample_rate = request.sample_rate;
  return beat;
}

void render_beat(const RenderRequest& request, ResultSlot& slot) {
  // Held for the whole render (see shared_sample_bank).
  const std::shared_ptr<const SampleBank> held = shared_sample_bank();
  const SampleBank& bank = *held;
  GeneratedBeat generated = generate_beat(bank, beat_request_of(request));
  normalize_stems(generated.stems);

  auto beat = std::make_unique<RenderedBeat>();
  beat->stems = std::move(generated.stems);
  beat->loop_frames = generated.loop_frames;
  beat->request = request;
  publish_beat(slot, std::move(beat));
}

}  // namespace tarvoku
