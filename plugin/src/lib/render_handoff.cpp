// Publishing a rendered beat into the slot and adopting it from there.
#include "render_handoff.h"

#include <thread>
#include <utility>

namespace tarvoku {

namespace {
std::atomic<std::int64_t> g_live_beats{0};

bool wants_swap(const ResultSlot& slot, const RenderRequest& wanted,
                const std::unique_ptr<RenderedBeat>& current) {
  if (!slot.beat || !(slot.beat->request == wanted) || !is_playable(*slot.beat)) return false;
  return !current || !(current->request == wanted);
}
}  // namespace

RenderedBeat::RenderedBeat() { g_live_beats.fetch_add(1, std::memory_order_relaxed); }
RenderedBeat::~RenderedBeat() { g_live_beats.fetch_sub(1, std::memory_order_relaxed); }
std::int64_t RenderedBeat::live_count() { return g_live_beats.load(std::memory_order_relaxed); }

bool is_playable(const RenderedBeat& beat) {
  if (beat.loop_frames < 1) return false;
  for (const auto& stem : beat.stems) {
    if (stem.size() / 2 < beat.loop_frames) return false;
  }
  return true;
}

// The worker's way in: the audio thread holds the lock only for a swap.
static std::unique_lock<std::mutex> take_lock(ResultSlot& slot) {
  std::unique_lock lock(slot.mutex, std::try_to_lock);
  while (!lock.owns_lock()) {
    std::this_thread::yield();
    lock.try_lock();
  }
  return lock;
}

void publish_beat(ResultSlot& slot, std::unique_ptr<RenderedBeat> beat) {
  {
    const std::unique_lock lock = take_lock(slot);
    std::swap(slot.beat, beat);
  }
  slot.published.notify_all();
  // `beat` now holds what the slot gave up and is freed here, outside the lock.
}

void publish_failure(ResultSlot& slot, std::uint64_t ticket) {
  {
    const std::unique_lock lock = take_lock(slot);
    slot.failed_ticket = ticket;
  }
  slot.published.notify_all();
}

namespace {
// Slot lock held.
void rotate(ResultSlot& slot, std::unique_ptr<RenderedBeat>& current,
            std::unique_ptr<RenderedBeat>& outgoing) {
  std::swap(slot.beat, outgoing);  // the slot: what was fading; outgoing: the new beat
  std::swap(outgoing, current);    // current: the new beat; outgoing: the old current
}
}  // namespace

bool try_adopt_beat(ResultSlot& slot, const RenderRequest& wanted,
                    std::unique_ptr<RenderedBeat>& current, std::unique_ptr<RenderedBeat>& outgoing) {
  std::unique_lock lock(slot.mutex, std::try_to_lock);
  if (!lock.owns_lock() || !wants_swap(slot, wanted, current)) return false;
  rotate(slot, current, outgoing);
  return true;
}

bool wait_and_adopt_beat(ResultSlot& slot, const RenderRequest& wanted,
                         std::unique_ptr<RenderedBeat>& current,
                         std::unique_ptr<RenderedBeat>& outgoing, std::chrono::milliseconds timeout) {
  std::unique_lock lock(slot.mutex);
  // Stops waiting at the beat for `wanted` even when it cannot be played.
  slot.published.wait_for(lock, timeout, [&] {
    return (slot.beat && slot.beat->request == wanted) ||
           (slot.failed_ticket != 0 &&
            slot.failed_ticket == slot.latest_ticket.load(std::memory_order_acquire));
  });
  if (!wants_swap(slot, wanted, current)) return false;
  rotate(slot, current, outgoing);
  return true;
}

bool try_park_beat(ResultSlot& slot, std::unique_ptr<RenderedBeat>& beat) {
  std::unique_lock lock(slot.mutex, std::try_to_lock);
  if (!lock.owns_lock() || slot.beat) return false;
  slot.beat = std::move(beat);
  return true;
}

}  // namespace tarvoku
