// The shared render worker: its queue, its thread and its lifetime.
#include "render_executor.h"

#include "parallel.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>

namespace tarvoku {

namespace {

struct RenderTask {
  RenderRequest request;
  std::shared_ptr<ResultSlot> slot;
  RenderFunction render = nullptr;
};

// Bounded multi-producer, single-consumer ring (sequence-numbered cells).
// A producer only ever claims a cell whose previous task the worker has
// moved out, so filling it never frees anything.
class TaskRing {
 public:
  TaskRing() {
    for (std::size_t i = 0; i < kRenderQueueCapacity; ++i) {
      cells_[i].sequence.store(i, std::memory_order_relaxed);
    }
  }

  bool push(const RenderRequest& request, const std::shared_ptr<ResultSlot>& slot,
            RenderFunction render) {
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
    cell->task.request = request;
    cell->task.slot = slot;
    cell->task.render = render;
    cell->sequence.store(pos + 1, std::memory_order_release);
    return true;
  }

  // Worker only.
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

class Executor {
 public:
  Executor() : worker_([this] { run(); }) {}

  ~Executor() {
    stop_.store(true, std::memory_order_release);
    wake_.fetch_add(1, std::memory_order_release);
    wake_.notify_one();
    worker_.join();
    // The renderer's helper threads go with the worker, so that nothing of
    // ours runs once the last instance is gone.
    stop_worker_threads();
    // Tasks nobody will run any more: release their slots here.
    RenderTask task;
    while (ring_.pop(task)) task = RenderTask{};
  }

  bool post(const RenderRequest& request, const std::shared_ptr<ResultSlot>& slot,
            RenderFunction render) {
    if (!ring_.push(request, slot, render)) return false;
    posted_.fetch_add(1, std::memory_order_release);
    wake_.fetch_add(1, std::memory_order_release);
    wake_.notify_one();
    return true;
  }

  bool idle() const {
    return finished_.load(std::memory_order_acquire) == posted_.load(std::memory_order_acquire);
  }

 private:
  void run() {
    RenderTask task;
    for (;;) {
      const std::uint32_t seen = wake_.load(std::memory_order_acquire);
      while (!stop_.load(std::memory_order_acquire) && ring_.pop(task)) {
        if (task.render && task.slot && !task.slot->abandoned.load(std::memory_order_acquire)) {
          // A render that cannot get its memory (an absurd sample rate) must
          // not take the host down with it: it simply publishes nothing.
          try {
            task.render(task.request, *task.slot);
          } catch (...) {
          }
        }
        task = RenderTask{};  // may free the slot of a destroyed instance
        finished_.fetch_add(1, std::memory_order_release);
      }
      if (stop_.load(std::memory_order_acquire)) return;
      wake_.wait(seen, std::memory_order_acquire);
    }
  }

  TaskRing ring_;
  std::atomic<std::uint32_t> wake_{0};
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> posted_{0};
  std::atomic<std::uint64_t> finished_{0};
  std::thread worker_;  // last, so it starts after everything it reads
};

std::mutex g_lifecycle_mutex;  // guards g_users and the executor's creation
std::size_t g_users = 0;
std::unique_ptr<Executor> g_owner;
std::atomic<Executor*> g_executor{nullptr};

}  // namespace

bool post_render_task(const RenderRequest& request, const std::shared_ptr<ResultSlot>& slot,
                      RenderFunction render) {
  Executor* executor = g_executor.load(std::memory_order_acquire);
  return executor != nullptr && executor->post(request, slot, render);
}

RenderExecutorUse::RenderExecutorUse() {
  std::lock_guard lock(g_lifecycle_mutex);
  if (g_users++ == 0) {
    g_owner = std::make_unique<Executor>();
    g_executor.store(g_owner.get(), std::memory_order_release);
  }
}

RenderExecutorUse::~RenderExecutorUse() {
  // Joining under the lock keeps it at one worker: a new first user waits
  // for the old worker's running render to finish.
  std::lock_guard lock(g_lifecycle_mutex);
  if (--g_users == 0) {
    g_executor.store(nullptr, std::memory_order_release);
    g_owner.reset();
  }
}

bool wait_until_renders_idle(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    {
      std::lock_guard lock(g_lifecycle_mutex);
      if (!g_owner || g_owner->idle()) return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool render_worker_running() {
  std::lock_guard lock(g_lifecycle_mutex);
  return g_owner != nullptr;
}

}  // namespace tarvoku
