// The worker pool behind parallel_for and how many threads a call uses.
#include "parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

#include "never_destroyed.h"

namespace tarvoku {

namespace {

// Threads are started once and then kept, idle on a condition variable:
// starting a dozen threads costs milliseconds, several times per beat.
class WorkerPool {
 public:
  void stop() {
    std::lock_guard<std::mutex> job(job_mutex_);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
    std::vector<std::thread>().swap(threads_);  // no heap memory left behind once stopped
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = false;
  }

  // False when another job holds the pool; the caller then works alone.
  bool run(std::size_t count, unsigned helpers, const std::function<void(std::size_t)>& task) {
    std::unique_lock<std::mutex> job(job_mutex_, std::try_to_lock);
    if (!job.owns_lock()) return false;
    while (threads_.size() < helpers) {
      try {
        // A new thread waits for the next job, not one already handed out.
        threads_.emplace_back(
            [this, index = threads_.size(), seen = generation_] { serve(index, seen); });
      } catch (const std::exception&) {
        break;  // no thread (or no room for one): fewer helpers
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
      failure_ = nullptr;
      ++generation_;
    }
    wake_.notify_all();
    drain();
    std::exception_ptr failure;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      done_.wait(lock, [this] { return busy_ == 0; });
      task_ = nullptr;
      std::swap(failure, failure_);
    }
    if (failure) std::rethrow_exception(failure);
    return true;
  }

 private:
  void drain() {
    for (std::size_t i = next_.fetch_add(1, std::memory_order_relaxed); i < count_;
         i = next_.fetch_add(1, std::memory_order_relaxed)) {
      try {
        (*task_)(i);
      } catch (...) {
        // Hand out nothing more; the first failure is the one reported.
        next_.store(std::numeric_limits<std::size_t>::max() / 2, std::memory_order_relaxed);
        std::lock_guard<std::mutex> lock(mutex_);
        if (!failure_) failure_ = std::current_exception();
      }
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
  std::exception_ptr failure_;  // guarded by mutex_
  bool stop_ = false;
};

// Never destroyed: a static destructor would have to join the threads, which
// at process exit (or under a loader lock) may never return, and work still
// running then would find the pool gone.
WorkerPool& pool() {
  static NeverDestroyed<WorkerPool> instance;
  return instance.get();
}

}  // namespace

void stop_worker_threads() { pool().stop(); }

unsigned usable_cores() {
#if defined(__linux__)
  // A process confined to some cores (taskset, a host pinning its workers)
  // gains nothing from threads on the others: they would share its cores.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
#endif
  return std::max(std::thread::hardware_concurrency(), 1u);
}

unsigned resolve_threads(unsigned threads) {
  if (threads == 0) threads = usable_cores();
  return std::max(threads, 1u);
}

void parallel_for(std::size_t count, unsigned threads,
                  const std::function<void(std::size_t)>& task) {
  if (count == 0) return;
  const std::size_t workers = std::min<std::size_t>(resolve_threads(threads), count);
  if (workers > 1 && pool().run(count, static_cast<unsigned>(workers - 1), task)) return;
  for (std::size_t i = 0; i < count; ++i) task(i);
}

}  // namespace tarvoku
