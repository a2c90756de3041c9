// How far one task has got through a buffer, for tasks that follow right
// behind it on other threads.
#pragma once

#include <atomic>
#include <cstddef>

#include "runtime/atomic_wait.h"

namespace tarvoku::detail {

// Frames done, published by one producer, awaited by any number of followers.
class Progress {
 public:
  void publish(std::size_t frames) {
    frames_.store(frames, std::memory_order_release);
    atomic_notify_all(frames_);
  }
  void await(std::size_t frames) const {
    for (std::size_t seen = frames_.load(std::memory_order_acquire); seen < frames;
         seen = frames_.load(std::memory_order_acquire)) {
      atomic_wait(frames_, seen, std::memory_order_acquire);
    }
  }

 private:
  std::atomic<std::size_t> frames_{0};
};

// How often producers publish: often enough that followers start early.
constexpr std::size_t kProgressFrames = 1 << 14;

// A recurrence that others follow cannot throw when its render is stopped:
// it declares itself done instead, so that nobody waits for it, and ends.
inline bool give_up(const std::atomic<bool>* stop, Progress* progress, std::size_t frames) {
  if (stop == nullptr || !stop->load(std::memory_order_relaxed)) return false;
  if (progress != nullptr) progress->publish(frames);
  return true;
}

}  // namespace tarvoku::detail
