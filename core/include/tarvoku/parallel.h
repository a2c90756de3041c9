// Runs index tasks on a small pool of threads, started on first use and kept
// until stop_worker_threads(). Used offline by the renderer only, never on
// the audio thread. The pool is never destroyed: nothing of it runs in a
// static destructor, so a process may exit (or a library be unloaded) in any
// order against it.
#pragma once

#include <cstddef>
#include <functional>

namespace tarvoku {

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

// Stops and joins the pool's threads (a thread inside a running call first
// takes that call's tasks until none is left).
// A later parallel_for starts them again. A plug-in calls this on the host's
// thread when its last instance goes, so that the host may unload the
// library at once.
void stop_worker_threads();

}  // namespace tarvoku
