// The worker pools behind parallel_for, their threads' priority and how
// many threads a call uses.
#include "tarvoku/parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#include <sched.h>
#endif
#if defined(__APPLE__)
#include <pthread/qos.h>
#endif

#include "tarvoku/never_destroyed.h"

namespace tarvoku {

namespace {

// One call's tasks. Lives on the caller's stack from the call's start to
// its end; helpers reach it through the pool's list of running jobs.
struct Job {
  const std::function<void(std::size_t)>* task = nullptr;
  std::size_t count = 0;
  std::atomic<std::size_t> next{0};
  unsigned helper_limit = 0;    // the caller asked for this many at most
  unsigned helpers = 0;         // helpers inside the job now (pool mutex)
  std::exception_ptr failure;   // the first one (pool mutex)
  Job* later = nullptr;         // the next running job (pool mutex)

  bool has_tasks() const { return next.load(std::memory_order_relaxed) < count; }
};

// Threads are started once and then kept, idle on a condition variable:
// starting a dozen threads costs milliseconds, several times per beat.
//
// Several calls may run at once (renders side by side, nested calls): an
// idle thread joins the oldest job that has tasks left and room for another
// helper. The caller always drains its own job too, so every job finishes
// even when no helper ever comes, and a task handed out is always running:
// one that waits for an earlier task of its job waits for a thread at work.
class WorkerPool {
 public:
  explicit WorkerPool(WorkerPriority priority) : priority_(priority) {}

  void stop() {
    std::lock_guard<std::mutex> threads(threads_mutex_);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    // A helper leaves once the job it is in has handed out everything; the
    // callers finish their own jobs.
    for (std::thread& t : threads_) t.join();
    std::vector<std::thread>().swap(threads_);  // no heap memory left behind once stopped
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = false;
  }

  void run(std::size_t count, unsigned helpers, const std::function<void(std::size_t)>& task) {
    start_threads(helpers);
    Job job;
    job.task = &task;
    job.count = count;
    job.helper_limit = helpers;
    bool room = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      *last_ = &job;
      last_ = &job.later;
      room = working_ < helper_cap_;
    }
    if (room) wake_.notify_all();  // else a raised cap wakes them
    drain(job);
    {
      std::unique_lock<std::mutex> lock(mutex_);
      unlink(job);
      done_.wait(lock, [&job] { return job.helpers == 0; });
    }
    if (job.failure) std::rethrow_exception(job.failure);
  }

  // Pool threads working at most `cap` at once from now on (those at work
  // finish the job they are in).
  void cap_helpers(unsigned cap) {
    bool raised = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      raised = cap > helper_cap_;
      helper_cap_ = cap;
    }
    if (raised) wake_.notify_all();
  }

  void raise_helper_cap() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (helper_cap_ < kNoCap) ++helper_cap_;
    }
    wake_.notify_all();
  }

  static constexpr unsigned kNoCap = std::numeric_limits<unsigned>::max();

 private:
  void start_threads(unsigned wanted) {
    // Never waits: a task calling in while stop() joins its own thread
    // would wait forever. Without new threads the caller works alone.
    std::unique_lock<std::mutex> threads(threads_mutex_, std::try_to_lock);
    if (!threads.owns_lock()) return;
    while (threads_.size() < wanted) {
      try {
        threads_.emplace_back([this] { serve(); });
      } catch (const std::exception&) {
        break;  // no thread (or no room for one): fewer helpers
      }
    }
  }

  // Pool mutex held.
  void unlink(Job& job) {
    Job** at = &first_;
    while (*at != &job) at = &(*at)->later;
    *at = job.later;
    if (last_ == &job.later) last_ = at;
  }

  // Pool mutex held.
  Job* pick() {
    if (working_ >= helper_cap_) return nullptr;
    for (Job* job = first_; job != nullptr; job = job->later) {
      if (job->helpers < job->helper_limit && job->has_tasks()) return job;
    }
    return nullptr;
  }

  void drain(Job& job) {
    for (std::size_t i = job.next.fetch_add(1, std::memory_order_relaxed); i < job.count;
         i = job.next.fetch_add(1, std::memory_order_relaxed)) {
      try {
        (*job.task)(i);
      } catch (...) {
        // Hand out nothing more; the first failure is the one reported.
        job.next.store(std::numeric_limits<std::size_t>::max() / 2, std::memory_order_relaxed);
        std::lock_guard<std::mutex> lock(mutex_);
        if (!job.failure) job.failure = std::current_exception();
      }
    }
  }

  void serve() {
    // Set here, on the thread itself: the systems that have a background
    // class only let a thread put itself there (macOS), or read it per thread.
    if (priority_ != WorkerPriority::normal) set_this_thread_priority(priority_);
    const PoolChoice own(priority_);  // nested calls stay in this pool
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      Job* job = nullptr;
      wake_.wait(lock, [&] { return stop_ || (job = pick()) != nullptr; });
      if (stop_) return;
      ++job->helpers;
      ++working_;
      lock.unlock();
      drain(*job);
      lock.lock();
      --working_;
      if (--job->helpers == 0) done_.notify_all();
    }
  }

  std::mutex threads_mutex_;  // guards threads_
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  Job* first_ = nullptr;     // running jobs, oldest first (mutex_)
  Job** last_ = &first_;     // where the next job goes (mutex_)
  bool stop_ = false;        // mutex_
  unsigned working_ = 0;     // pool threads inside a job (mutex_)
  unsigned helper_cap_ = kNoCap;  // mutex_
  const WorkerPriority priority_;
};

// Which pool each thread's calls go to (see PoolChoice): a stack of choices
// per thread, innermost last. A registry rather than a thread_local: dynamic
// TLS in a library a host loads and unloads is fragile (and a leak checker
// walking it at exit crashed), and the list is short (the pools' threads
// and the few callers that chose).
class PoolChoices {
 public:
  bool push(WorkerPriority priority) {
    std::lock_guard<std::mutex> lock(mutex_);
    try {
      choices_.emplace_back(std::this_thread::get_id(), priority);
    } catch (const std::exception&) {
      return false;  // no room: this thread's calls stay on the normal pool
    }
    return true;
  }

  void pop() {
    const std::thread::id self = std::this_thread::get_id();
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = choices_.end(); it != choices_.begin();) {
      if ((--it)->first == self) {
        choices_.erase(it);
        break;
      }
    }
    if (choices_.empty()) decltype(choices_)().swap(choices_);  // no heap memory left once idle
  }

  WorkerPriority of_this_thread() {
    const std::thread::id self = std::this_thread::get_id();
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = choices_.rbegin(); it != choices_.rend(); ++it) {
      if (it->first == self) return it->second;
    }
    return WorkerPriority::normal;
  }

 private:
  std::mutex mutex_;  // guards choices_
  std::vector<std::pair<std::thread::id, WorkerPriority>> choices_;
};

PoolChoices& pool_choices() {
  static NeverDestroyed<PoolChoices> instance;
  return instance.get();
}

// Never destroyed: a static destructor would have to join the threads, which
// at process exit (or under a loader lock) may never return, and work still
// running then would find the pool gone.
WorkerPool& pool(WorkerPriority priority) {
  static NeverDestroyed<WorkerPool> normal(WorkerPriority::normal);
  static NeverDestroyed<WorkerPool> background(WorkerPriority::background);
  return priority == WorkerPriority::background ? background.get() : normal.get();
}

}  // namespace

PoolChoice::PoolChoice(WorkerPriority priority) : chosen_(pool_choices().push(priority)) {}
PoolChoice::~PoolChoice() {
  if (chosen_) pool_choices().pop();
}

PoolHelperCap::PoolHelperCap(unsigned helpers) { pool(WorkerPriority::normal).cap_helpers(helpers); }
PoolHelperCap::~PoolHelperCap() { pool(WorkerPriority::normal).cap_helpers(WorkerPool::kNoCap); }
void PoolHelperCap::raise() { pool(WorkerPriority::normal).raise_helper_cap(); }

void stop_worker_threads() {
  pool(WorkerPriority::normal).stop();
  pool(WorkerPriority::background).stop();
}

bool set_this_thread_priority(WorkerPriority priority) {
  const bool background = priority == WorkerPriority::background;
#if defined(_WIN32)
  return SetThreadPriority(GetCurrentThread(),
                           background ? THREAD_PRIORITY_LOWEST : THREAD_PRIORITY_NORMAL) != 0;
#elif defined(__APPLE__)
  // Not built or run here: the system's own call for "work the user does
  // not wait on at once".
  return pthread_set_qos_class_self_np(background ? QOS_CLASS_UTILITY : QOS_CLASS_DEFAULT, 0) == 0;
#elif defined(__linux__)
  sched_param param{};
  param.sched_priority = 0;
  return pthread_setschedparam(pthread_self(), background ? SCHED_IDLE : SCHED_OTHER, &param) == 0;
#else
  return !background;
#endif
}

WorkerPriority this_thread_priority() {
#if defined(_WIN32)
  return GetThreadPriority(GetCurrentThread()) <= THREAD_PRIORITY_LOWEST ? WorkerPriority::background
                                                                         : WorkerPriority::normal;
#elif defined(__APPLE__)
  const qos_class_t qos = qos_class_self();
  return qos == QOS_CLASS_UTILITY || qos == QOS_CLASS_BACKGROUND ? WorkerPriority::background
                                                                 : WorkerPriority::normal;
#elif defined(__linux__)
  int policy = SCHED_OTHER;
  sched_param param{};
  if (pthread_getschedparam(pthread_self(), &policy, &param) != 0) return WorkerPriority::normal;
  return policy == SCHED_IDLE ? WorkerPriority::background : WorkerPriority::normal;
#else
  return WorkerPriority::normal;
#endif
}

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
  if (workers > 1) {
    pool(pool_choices().of_this_thread()).run(count, static_cast<unsigned>(workers - 1), task);
    return;
  }
  for (std::size_t i = 0; i < count; ++i) task(i);
}

}  // namespace tarvoku
