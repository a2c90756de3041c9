// Runs index tasks on a small pool of threads, started on first use and kept
// until stop_worker_threads(). Used offline by the renderer only, never on
// the audio thread. The pools are never destroyed: nothing of them runs in a
// static destructor, so a process may exit (or a library be unloaded) in any
// order against them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace tarvoku {

// How the system schedules a thread. Background threads run on what the
// others leave idle, as far as the system allows: the idle scheduling class
// on Linux, the lowest thread priority on Windows, the utility QoS class on
// macOS. A plug-in renders in the background so that the host's audio
// threads keep their deadlines; the renderer's own threads stay normal.
enum class WorkerPriority : std::uint8_t { normal, background };

// Puts the calling thread in that class; false where the system refuses.
// Going back from background to normal may be refused without privileges.
bool set_this_thread_priority(WorkerPriority priority);

// The calling thread's class as the system reports it.
WorkerPriority this_thread_priority();

// Each priority has a pool of its own, whose threads run at it. While a
// PoolChoice lives on a thread, the parallel_for calls made there (and the
// nested calls of their tasks, on whatever thread) run on the pool it names;
// otherwise on the normal pool. It leaves the calling thread's own priority
// alone: the caller works on its tasks too, so set that apart.
class PoolChoice {
 public:
  explicit PoolChoice(WorkerPriority priority);
  ~PoolChoice();
  PoolChoice(const PoolChoice&) = delete;
  PoolChoice& operator=(const PoolChoice&) = delete;

 private:
  bool chosen_;
};

// The cores this process may run on (its CPU affinity where the system has
// one), at least 1.
unsigned usable_cores();

// The number of threads a request for `threads` means (0: one per usable
// core), at least 1.
unsigned resolve_threads(unsigned threads);

// Runs task(0) .. task(count - 1), each at most once, on up to `threads`
// threads (0: one per core; the caller is one of them). Tasks are handed out
// in index order, so put long ones first; a task may wait for one with a
// lower index, never for a higher one. Calls may run at once, from several
// threads or nested: the pool's threads share out among them, and each
// caller works on its own tasks too. Returns when all have finished.
//
// A task that throws fails the call: no further task is handed out, the
// ones already running finish, and the first exception is rethrown here on
// the caller's thread, whichever thread it was thrown on. A task that others
// wait for must therefore not throw.
void parallel_for(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& task);

// While one lives, at most `helpers` of the normal pool's threads work at
// once, over all calls; each call's caller still works on its own tasks.
// For callers that keep the cores busy themselves, one beat per core in a
// batch: the pool's threads then take only the cores they leave idle, and
// raise() lets one more in when a caller runs out of work. One at a time.
class PoolHelperCap {
 public:
  explicit PoolHelperCap(unsigned helpers);
  ~PoolHelperCap();
  PoolHelperCap(const PoolHelperCap&) = delete;
  PoolHelperCap& operator=(const PoolHelperCap&) = delete;
  void raise();
};

// Stops and joins the threads of every pool (a thread inside a running call
// first takes that call's tasks until none is left).
// A later parallel_for starts them again. A plug-in calls this on the host's
// thread when its last instance goes, so that the host may unload the
// library at once.
void stop_worker_threads();

}  // namespace tarvoku
