// The process-wide background executor: a few worker threads shared by
// every instance, starting render tasks in posting order, several side by
// side when several are queued (each render itself runs on every core).
//
// Who touches what:
// - post_render_task: any audio thread. Lock-free, allocation-free and free
//   of system calls: it claims a preallocated cell of a fixed ring and copies
//   the request, the slot handle and a ticket in (atomic operations only).
//   Nobody is woken: one idle worker looks at the ring every
//   kRenderPollInterval after a task, backing off to kRenderIdlePollInterval
//   while none comes (a few dozen wake-ups a second at most); the other idle
//   workers sleep until it takes a task. A full ring refuses the task.
//   A render posted at normal priority (only by an offline block, which may
//   wait anyway) goes to workers of its own at that priority, and its post
//   takes their lock once and wakes them: on a machine busy to its last
//   core a render in the background could keep a bounce waiting.
// - post_beat_release: the audio thread's way to free a beat, through the
//   same ring.
// - A worker moves each task out of its cell, so a task's slot handle (and
//   possibly the slot itself, with its beats) is released on a worker. A
//   task whose slot has since been given a newer ticket, or abandoned, can
//   never be adopted and is skipped without rendering.
// - The workers of live renders, and the renderer's helper threads they
//   use, run at background priority (parallel.h); those of offline renders
//   at normal priority. No thread of the host is ever changed.
// - RenderExecutorUse: the host's main thread. The first use starts the
//   workers, the last one stops and joins them together with the renderer's
//   helper threads, so the library may be unloaded right after. Neither ever
//   happens in a static constructor or destructor, and the executor's own
//   bookkeeping is never destroyed: a host that exits with instances alive,
//   and destroys them after our static destructors ran (or never), is fine.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "render_handoff.h"
#include "tarvoku/parallel.h"

namespace tarvoku {

// Renders one request and publishes the result into the slot (a worker
// thread; other renders may run at the same time). A render may stop early
// once slot.abandoned is set; whatever it throws fails that render only.
using RenderFunction = void (*)(const RenderRequest& request, ResultSlot& slot);

inline constexpr std::size_t kRenderQueueCapacity = 4096;
inline constexpr std::chrono::milliseconds kRenderPollInterval{2};
inline constexpr std::chrono::milliseconds kRenderIdlePollInterval{16};
inline constexpr unsigned kMaxRenderWorkers = 3;

// Audio thread. False when the ring is full or no executor runs; the task
// is then lost. Either way the slot's earlier tasks are now stale. Normal
// priority only for an offline block (see above).
bool post_render_task(const RenderRequest& request, const std::shared_ptr<ResultSlot>& slot,
                      RenderFunction render, WorkerPriority priority = WorkerPriority::background);

// Audio thread, lock- and allocation-free like post_render_task: hands a
// beat nobody plays any more to a worker, which frees it. False (and `beat`
// kept) when the ring is full or no executor runs.
bool post_beat_release(std::unique_ptr<RenderedBeat>& beat);

// Keeps the shared workers running while it exists.
class RenderExecutorUse {
 public:
  RenderExecutorUse();
  ~RenderExecutorUse();
  RenderExecutorUse(const RenderExecutorUse&) = delete;
  RenderExecutorUse& operator=(const RenderExecutorUse&) = delete;
};

// Main thread: waits until every task posted so far has finished or been
// skipped, up to `timeout`. True when the workers are idle (or do not run).
bool wait_until_renders_idle(std::chrono::milliseconds timeout);

// How many renders of each priority run at once at most (the number of
// worker threads of each).
unsigned render_worker_count();

// True while the shared worker threads exist.
bool render_worker_running();

// What the workers did with the tasks it took, since the process started.
struct RenderTaskCounts {
  std::uint64_t rendered = 0;  // the render function ran (and maybe failed)
  std::uint64_t failed = 0;    // of those, it threw
  std::uint64_t skipped = 0;   // stale or abandoned: never started
};
RenderTaskCounts render_task_counts();

}  // namespace tarvoku
