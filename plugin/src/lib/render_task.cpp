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

void render_beat(const RenderRequest& request, ResultSlot& slot) {
  // Held for the whole render (see shared_sample_bank).
  const std::shared_ptr<const SampleBank> held = shared_sample_bank();
  const SampleBank& bank = *held;
  const bool has_host_tempo = request.host_tempo > 0.0f;
  GeneratedBeat generated =
      generate_beat(bank, request.style_selector, static_cast<std::uint32_t>(request.beat_number),
                    has_host_tempo, request.host_tempo, request.sample_rate);
  normalize_stems(generated.stems);

  auto beat = std::make_unique<RenderedBeat>();
  beat->stems = std::move(generated.stems);
  beat->loop_frames = generated.loop_frames;
  beat->request = request;
  publish_beat(slot, std::move(beat));
}

}  // namespace tarvoku
