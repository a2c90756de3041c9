#include "render_task.h"

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "generate_beat.h"
#include "sample_bank.h"

namespace tarvoku {

const SampleBank& shared_sample_bank() {
  // Lives until the library is unloaded; by then the last instance has
  // stopped and joined the worker, the only reader.
  static std::once_flag once;
  static std::optional<SampleBank> bank;
  std::call_once(once, [] { bank.emplace(load_sample_bank()); });
  return *bank;
}

void render_beat(const RenderRequest& request, ResultSlot& slot) {
  const SampleBank& bank = shared_sample_bank();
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
