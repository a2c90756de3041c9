// The shared render worker: its queue, its thread and its lifetime.
#include "render_executor.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "tarvoku/never_destroyed.h"
#include "tarvoku/parallel.h"

namespace tarvoku {

namespace {

struct RenderTask {
  RenderRequest request;
  std::shared_ptr<ResultSlot> slot;
  RenderFunction render = nullptr;
  std::uint64_t ticket = 0;
  // A beat the audio thread is done with, to be freed here (no render then).
  std::unique_ptr<RenderedBeat> release;
};

// Bounded multi-producer, single-consumer ring (sequence-numbered cells).
// A producer only ever claims a cell whose previous task a worker has moved
// out, so filling it never frees anything.
class TaskRing {
 public:
  TaskRing() {
    for (std::size_t i = 0; i < kRenderQueueCapacity; ++i) {
      cells_[i].sequence.store(i, std::memory_order_relaxed);
    }
  }

  // `fill` writes the task into its cell (whose earlier task was moved out).
  template <typename Fill>
  bool push(Fill&& fill) {
    std::size_t pos = enqueue_pos_.load(std::memory_order_relaxed);
    Cell* cell = nullptr;
    for (;;) {
      cell = &cells_[pos & kMask];
      const std::size_t seq = cell->sequence.load(std::memory_order_acquire);
      const auto diff = static_cast<std::ptrdiff_t>(seq) - static_cast<std::ptrdiff_t>(pos);
      if (diff == 0) {
        if (enqueue_pos_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) break;
      } else if (diff < 0) {
        return false;  // full: the worker has not emptied this cell yet
      } else {
        pos = enqueue_pos_.load(std::memory_order_relaxed);
      }
    }
    fill(cell->task);
    cell->sequence.store(pos + 1, std::memory_order_release);
    return true;
  }

  // One worker at a time (under the executor's mutex).
  bool pop(RenderTask& out) {
    Cell& cell = cells_[dequeue_pos_ & kMask];
    if (cell.sequence.load(std::memory_order_acquire) != dequeue_pos_ + 1) return false;
    out = std::move(cell.task);
    cell.task.slot.reset();
    cell.sequence.store(dequeue_pos_ + kRenderQueueCapacity, std::memory_order_release);
    ++dequeue_pos_;
    return true;
  }

 private:
  static constexpr std::size_t kMask = kRenderQueueCapacity - 1;
  static_assert((kRenderQueueCapacity & kMask) == 0, "the ring size must be a power of two");

  struct Cell {
    std::atomic<std::size_t> sequence{0};
    RenderTask task;
  };
  std::array<Cell, kRenderQueueCapacity> cells_;
  alignas(64) std::atomic<std::size_t> enqueue_pos_{0};
  alignas(64) std::size_t dequeue_pos_ = 0;
};

constinit std::atomic<std::uint64_t> g_rendered{0};
constinit std::atomic<std::uint64_t> g_failed{0};
constinit std::atomic<std::uint64_t> g_skipped{0};

// A set of workers at one priority and the ring they take tasks from.
struct Lane {
  explicit Lane(WorkerPriority p) : priority(p) {}
  const WorkerPriority priority;
  TaskRing ring;
  std::mutex mutex;  // guards stop, watching and the ring's reading end
  std::condition_variable wake;
  bool stop = false;
  bool watching = false;  // an idle worker is looking at the ring
  std::vector<std::thread> workers;
};

class Executor {
 public:
  // Without a single background worker there is no executor; without a
  // normal one, offline renders go to the background workers.
  Executor() {
    if (start(background_) == 0) {
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    start(normal_);
  }

  ~Executor() {
    for (Lane* lane : {&background_, &normal_}) {
      {
        std::lock_guard lock(lane->mutex);
        lane->stop = true;
      }
      lane->wake.notify_all();
    }
    // Waits for the tasks in hand only: a render whose instance is gone
    // stops at its next safe point.
    for (Lane* lane : {&background_, &normal_}) {
      for (std::thread& worker : lane->workers) worker.join();
    }
    // The renderer's helper threads go with the workers, so that nothing of
    // ours runs once the last instance is gone.
    stop_worker_threads();
    // Tasks nobody will run any more: release their slots here.
    RenderTask task;
    for (Lane* lane : {&background_, &normal_}) {
      while (lane->ring.pop(task)) task = RenderTask{};
    }
  }

  bool post(const RenderRequest& request, const std::shared_ptr<ResultSlot>& slot,
            RenderFunction render, WorkerPriority priority) {
    // The new ticket makes every earlier task of this slot stale, even when
    // the ring refuses this one: the instance now waits for another beat.
    const std::uint64_t ticket = slot->latest_ticket.fetch_add(1, std::memory_order_acq_rel) + 1;
    const bool normal = priority == WorkerPriority::normal && !normal_.workers.empty();
    Lane& lane = normal ? normal_ : background_;
    const bool pushed = lane.ring.push([&](RenderTask& task) {
      task.request = request;
      task.slot = slot;
      task.render = render;
      task.ticket = ticket;
    });
    if (!pushed) return false;
    posted_.fetch_add(1, std::memory_order_release);
    if (lane.priority == WorkerPriority::normal) {
      // Taking the lock once means the watching worker is either before its
      // look at the ring or asleep in wait(), where the notification finds it.
      { const std::lock_guard lock(lane.mutex); }
      lane.wake.notify_all();
    }
    return true;
  }

  bool release(std::unique_ptr<RenderedBeat>& beat) {
    if (!background_.ring.push([&](RenderTask& task) { task.release = std::move(beat); })) return false;
    posted_.fetch_add(1, std::memory_order_release);
    return true;
  }

  bool idle() const {
    return finished_.load(std::memory_order_acquire) == posted_.load(std::memory_order_acquire);
  }

 private:
  // Returns how many workers started (fewer: fewer renders side by side).
  std::size_t start(Lane& lane) {
    const unsigned count = render_worker_count();
    try {
      lane.workers.reserve(count);
      for (unsigned k = 0; k < count; ++k) lane.workers.emplace_back([this, &lane] { run(lane); });
    } catch (const std::exception&) {
      // No thread (or no room for one): those that started serve.
    }
    return lane.workers.size();
  }

  static void execute(const RenderTask& task) {
    if (task.release) return;  // freed with the task
    ResultSlot* slot = task.slot.get();
    if (task.render == nullptr || slot == nullptr ||
        slot->abandoned.load(std::memory_order_acquire) ||
        slot->latest_ticket.load(std::memory_order_acquire) != task.ticket) {
      g_skipped.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    g_rendered.fetch_add(1, std::memory_order_relaxed);
    // A render that cannot get its memory (or is stopped because its
    // instance went away) fails alone: the instance keeps what it plays.
    try {
      task.render(task.request, *slot);
    } catch (...) {
      g_failed.fetch_add(1, std::memory_order_relaxed);
      publish_failure(*slot, task.ticket);
    }
  }

  // Every worker runs this. One idle worker of the lane at a time watches
  // its ring (the others sleep): whoever takes a task hands the watch on
  // before rendering, so queued tasks start side by side, in posting order,
  // as long as workers are free. The ring is only ever read under the mutex.
  void run(Lane& lane) {
    // Live renders take what the host's threads leave: at normal priority,
    // a render on every core makes the host's audio threads miss deadlines.
    // The renderer's helper threads for these calls run in the background
    // pool for the same reason. Renders a host waits for offline run at
    // normal priority, or a machine busy to its last core could starve them.
    if (lane.priority == WorkerPriority::background) set_this_thread_priority(lane.priority);
    const PoolChoice pool(lane.priority);
    const bool woken = lane.priority == WorkerPriority::normal;
    std::unique_lock lock(lane.mutex);
    for (;;) {
      lane.wake.wait(lock, [&lane] { return lane.stop || !lane.watching; });
      if (lane.stop) return;
      lane.watching = true;
      RenderTask task;
      // A live audio thread wakes nobody (that would be a system call), so
      // look again shortly, less often the longer nothing comes; only
      // stopping cuts the nap short. An offline block may wait, so its
      // post wakes the watcher.
      std::chrono::milliseconds nap = kRenderPollInterval;
      while (!lane.ring.pop(task)) {
        if (woken) {
          lane.wake.wait(lock);
          if (lane.stop) return;
        } else {
          if (lane.wake.wait_for(lock, nap, [&lane] { return lane.stop; })) return;
          nap = std::min(2 * nap, kRenderIdlePollInterval);
        }
      }
      lane.watching = false;
      lock.unlock();
      lane.wake.notify_all();
      execute(task);
      task = RenderTask{};  // may free the slot of a destroyed instance
      finished_.fetch_add(1, std::memory_order_release);
      lock.lock();
    }
  }

  std::atomic<std::uint64_t> posted_{0};
  std::atomic<std::uint64_t> finished_{0};
  Lane background_{WorkerPriority::background};
  Lane normal_{WorkerPriority::normal};
};

// Who uses the executor. Never destroyed (see the header); holds no heap
// memory while no instance exists.
struct Lifecycle {
  std::mutex mutex;  // guards users and executor
  std::size_t users = 0;
  Executor* executor = nullptr;
};

Lifecycle& lifecycle() {
  static NeverDestroyed<Lifecycle> instance;
  return instance.get();
}

// The audio thread's way to the executor, without the lock.
constinit std::atomic<Executor*> g_executor{nullptr};

}  // namespace

bool post_render_task(const RenderRequest& request, const std::shared_ptr<ResultSlot>& slot,
                      RenderFunction render, WorkerPriority priority) {
  Executor* executor = g_executor.load(std::memory_order_acquire);
  return executor != nullptr && slot != nullptr && executor->post(request, slot, render, priority);
}

bool post_beat_release(std::unique_ptr<RenderedBeat>& beat) {
  Executor* executor = g_executor.load(std::memory_order_acquire);
  return executor != nullptr && beat != nullptr && executor->release(beat);
}

RenderExecutorUse::RenderExecutorUse() {
  Lifecycle& l = lifecycle();
  std::lock_guard lock(l.mutex);
  if (l.users == 0) {
    l.executor = new Executor;
    g_executor.store(l.executor, std::memory_order_release);
  }
  ++l.users;
}

RenderExecutorUse::~RenderExecutorUse() {
  // Joining under the lock keeps it at one set of workers: a new first user
  // waits for the old workers to reach their next safe point.
  Lifecycle& l = lifecycle();
  std::lock_guard lock(l.mutex);
  if (--l.users == 0) {
    g_executor.store(nullptr, std::memory_order_release);
    delete std::exchange(l.executor, nullptr);
  }
}

bool wait_until_renders_idle(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  Lifecycle& l = lifecycle();
  for (;;) {
    {
      std::lock_guard lock(l.mutex);
      if (l.executor == nullptr || l.executor->idle()) return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

unsigned render_worker_count() {
  // A render holds a hundred megabytes or more while it runs, and a render
  // alone already keeps most cores busy: a few side by side fill the gaps
  // in each other's schedule.
  return std::clamp(usable_cores() / 4, 1u, kMaxRenderWorkers);
}

bool render_worker_running() {
  Lifecycle& l = lifecycle();
  std::lock_guard lock(l.mutex);
  return l.executor != nullptr;
}

RenderTaskCounts render_task_counts() {
  return {g_rendered.load(std::memory_order_relaxed), g_failed.load(std::memory_order_relaxed),
          g_skipped.load(std::memory_order_relaxed)};
}

}  // namespace tarvoku
