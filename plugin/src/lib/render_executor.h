// The process-wide background executor: one worker thread shared by every
// instance, running render tasks one at a time in posting order.
//
// Who touches what:
// - post_render_task: any audio thread. Lock-free and allocation-free: it
//   claims a preallocated cell of a fixed ring, copies the request and the
//   slot handle in (one atomic increment) and wakes the worker through a
//   futex-style atomic notify. A full ring refuses the task.
// - The worker moves each task out of its cell, so a task's slot handle (and
//   possibly the slot itself, with its beats) is released on the worker.
// - RenderExecutorUse: main thread. The first use starts the worker, the
//   last one stops and joins it, so the library may be unloaded right after.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

#include "render_handoff.h"

namespace tarvoku {

// Renders one request and publishes the result into the slot (worker thread).
using RenderFunction = void (*)(const RenderRequest& request, ResultSlot& slot);

inline constexpr std::size_t kRenderQueueCapacity = 4096;

// Audio thread. False when the ring is full or no executor runs; the task
// is then lost.
bool post_render_task(const RenderRequest& request, const std::shared_ptr<ResultSlot>& slot,
                      RenderFunction render);

// Keeps the shared worker running while it exists.
class RenderExecutorUse {
 public:
  RenderExecutorUse();
  ~RenderExecutorUse();
  RenderExecutorUse(const RenderExecutorUse&) = delete;
  RenderExecutorUse& operator=(const RenderExecutorUse&) = delete;
};

// Main thread: waits until every task posted so far has finished, up to
// `timeout`. True when the worker is idle (or does not run).
bool wait_until_renders_idle(std::chrono::milliseconds timeout);

// True while the shared worker thread exists.
bool render_worker_running();

}  // namespace tarvoku
