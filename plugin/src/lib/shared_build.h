// A value built on first use and shared by every later caller, without a
// render a host waits for ever waiting on a build in the background.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

#include "tarvoku/parallel.h"

namespace tarvoku {

// Concurrent callers wait for the one build in progress, except that a
// caller at normal priority never waits for a build a background thread
// runs (on a machine busy to its last core that may take as long as the
// machine stays busy): it builds a copy of its own, which becomes the shared
// one if it is done first. A build that throws fails its caller alone; the
// next caller builds again.
template <typename T>
class SharedBuild {
 public:
  template <typename Build>
  std::shared_ptr<const T> get(Build&& build) {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (value_ || closed_) return value_;
      if (!building_) break;
      if (builder_priority_ == WorkerPriority::background &&
          this_thread_priority() == WorkerPriority::normal) {
        lock.unlock();
        auto own = std::make_shared<const T>(build());
        lock.lock();
        return keep(std::move(own));
      }
      built_.wait(lock);
    }
    building_ = true;
    builder_priority_ = this_thread_priority();
    lock.unlock();
    std::shared_ptr<const T> built;
    try {
      built = std::make_shared<const T>(build());
    } catch (...) {
      lock.lock();
      building_ = false;
      built_.notify_all();
      throw;
    }
    lock.lock();
    building_ = false;
    built_.notify_all();
    return keep(std::move(built));
  }

  // From now on nothing is shared (a build still running keeps its value
  // for its caller alone); returns what was.
  std::shared_ptr<const T> close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    return std::move(value_);
  }

 private:
  // Lock held: the first value built becomes the shared one.
  std::shared_ptr<const T> keep(std::shared_ptr<const T> built) {
    if (closed_) return built;
    if (!value_) value_ = std::move(built);
    return value_;
  }

  std::mutex mutex_;  // guards everything below
  std::condition_variable built_;
  std::shared_ptr<const T> value_;
  bool building_ = false;
  WorkerPriority builder_priority_ = WorkerPriority::normal;
  bool closed_ = false;
};

}  // namespace tarvoku
