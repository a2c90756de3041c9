// The worker pool behind parallel_for and how many threads a call uses.
#include "parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace tarvoku {

namespace {

// Set when the pool's static storage is destroyed at process exit. Code that
// still runs then (a render finishing, a plug-in's own teardown) must not
// touch the pool: calls work alone and stopping is a no-op.
constinit std::atomic<bool> g_pool_gone{false};

// Threads are started once and then kept, idle on a condition variable:
// starting a dozen threads costs milliseconds, several times per beat.
class WorkerPool {
 public:
  ~WorkerPool() {
    g_pool_gone.store(true);
    stop();
  }

  void stop() {
    std::lock_guard<std::mutex> job(job_mutex_);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = false;
  }

  // False when another job holds the pool; the caller then works alone.
  bool run(std::size_t count, unsigned helpers, const std::function<void(std::size_t)>& task) {
    std::unique_lock<std::mutex> job(job_mutex_, std::try_to_lock);
    if (!job.owns_lock() || g_pool_gone.load()) return false;
    while (threads_.size() < helpers) {
      try {
        // A new thread waits for the next job, not one already handed out.
        threads_.emplace_back(
            [this, index = threads_.size(), seen = generation_] { serve(index, seen); });
      } catch (const std::system_error&) {
        break;
      }
    }
    helpers = std::min<unsigned>(helpers, static_cast<unsigned>(threads_.size()));
    {
      std::lock_guard<std::mutex> lock(mutex_);
      task_ = &task;
      count_ = count;
      next_.store(0, std::memory_order_relaxed);
      helpers_ = helpers;
      busy_ = helpers;
      ++generation_;
    }
    wake_.notify_all();
    drain();
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return busy_ == 0; });
    task_ = nullptr;
    return true;
  }

 private:
  void drain() {
    for (std::size_t i = next_.fetch_add(1, std::memory_order_relaxed); i < count_;
         i = next_.fetch_add(1, std::memory_order_relaxed)) {
      (*task_)(i);
    }
  }

  void serve(std::size_t index, std::uint64_t seen) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
      if (stop_) return;
      seen = generation_;
      if (index >= helpers_) continue;
      lock.unlock();
      drain();
      lock.lock();
      if (--busy_ == 0) done_.notify_one();
    }
  }

  std::mutex job_mutex_;  // one job at a time
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::vector<std::thread> threads_;
  const std::function<void(std::size_t)>* task_ = nullptr;
  std::size_t count_ = 0;
  std::atomic<std::size_t> next_{0};
  unsigned helpers_ = 0;
  unsigned busy_ = 0;
  std::uint64_t generation_ = 0;
  bool stop_ = false;
};

WorkerPool& pool() {
  static WorkerPool instance;
  return instance;
}

}  // namespace

void stop_worker_threads() {
  if (!g_pool_gone.load()) pool().stop();
}

unsigned resolve_threads(unsigned threads) {
  if (threads == 0) threads = std::thread::hardware_concurrency();
  return std::max(threads, 1u);
}

void parallel_for(std::size_t count, unsigned threads,
                  const std::function<void(std::size_t)>& task) {
  if (count == 0) return;
  const std::size_t workers = std::min<std::size_t>(resolve_threads(threads), count);
  if (workers > 1 && !g_pool_gone.load() &&
      pool().run(count, static_cast<unsigned>(workers - 1), task)) {
    return;
  }
  for (std::size_t i = 0; i < count; ++i) task(i);
}

}  // namespace tarvoku
