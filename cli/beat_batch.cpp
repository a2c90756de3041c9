// Beats side by side: worker threads, a second try alone for a beat that
// ran out of memory, the progress report and the Ctrl-C flag.
#include "beat_batch.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "render_memory.h"
#include "tarvoku/parallel.h"

namespace tarvoku::cli {

namespace {

// Lock-free, so the handler may set it and every worker thread read it.
std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void on_interrupt(int) { g_interrupted.store(true, std::memory_order_relaxed); }

std::string clock_text(double seconds) {
  const long s = seconds < 0 ? 0 : long(seconds + 0.5);
  char text[32];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  }
  return text;
}

}  // namespace

void catch_interrupts() {
#if defined(_WIN32)
  // The C runtime resets a handler to the default once it has run, so the
  // second Ctrl-C is not caught here either.
  std::signal(SIGINT, on_interrupt);
  std::signal(SIGTERM, on_interrupt);
#else
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;  // the second Ctrl-C is not caught
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
#endif
}

bool interrupted() { return g_interrupted.load(std::memory_order_relaxed); }

BatchProgress::BatchProgress(std::ostream& err, bool terminal, std::size_t total)
    : err_(err), terminal_(terminal), total_(total), started_(std::chrono::steady_clock::now()) {
  if (terminal_) draw("");
}

void BatchProgress::beat_done(const std::string& what) {
  const std::lock_guard lock(mutex_);
  ++done_;
  draw(what);
}

// Needs mutex_ held, except in the constructor, where no other thread can know the object yet.
void BatchProgress::draw(const std::string& what) {
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started_;
  // The mean time per finished beat times the beats left: 3 of 12 done in 30 s gives 10 * 9 = 90
  // s, shown as 1:30.
  const std::string left =
      done_ == 0 ? std::string("--:--")
                 : clock_text(elapsed.count() / double(done_) * double(total_ - done_));
  const std::string count = std::to_string(done_) + "/" + std::to_string(total_) + " beats";
  if (!terminal_) {
    err_ << what << " (" << count << ", " << left << " left)\n" << std::flush;
    return;
  }
  constexpr std::size_t kWidth = 30;
  const std::size_t filled = total_ ? done_ * kWidth / total_ : kWidth;
  std::string bar = "\r[";
  for (std::size_t i = 0; i < kWidth; ++i) bar += i < filled ? "#" : "-";
  bar += "] " + count + ", " + left + " left ";
  err_ << bar << "\x1b[K" << std::flush;  // clears what a longer line left
}

void BatchProgress::finish() {
  const std::lock_guard lock(mutex_);
  if (terminal_) err_ << "\n" << std::flush;
}

std::vector<std::size_t> run_jobs(std::size_t count, unsigned workers,
                                  const std::function<void(std::size_t, bool)>& job) {
  std::atomic<std::size_t> next{0};
  std::vector<char> no_memory(count, 0);  // each written by the job's own thread
  const bool side_by_side = workers > 1 && count > 1;
  // The workers keep their cores busy; the engine's pool takes those they
  // leave, and each that runs out of jobs hands its core to the jobs still
  // running, so that the last beats finish on every core.
  const unsigned cores = resolve_threads(0);
  const unsigned started = unsigned(std::min<std::size_t>(workers, count));
  std::optional<PoolHelperCap> helpers;
  if (side_by_side) helpers.emplace(cores > started ? cores - started : 0);
  const auto work = [&] {
    while (!interrupted()) {
      const std::size_t i = next.fetch_add(1);
      if (i >= count) return;
      try {
        job(i, side_by_side);
      } catch (const std::bad_alloc&) {
        no_memory[i] = 1;  // what it held is freed: the others go on
      }
    }
  };
  std::vector<std::thread> threads;
  try {
    for (unsigned w = 1; w < workers && w < count; ++w) {
      threads.emplace_back([&] {
        work();
        if (helpers) helpers->raise();
        drop_thread_buffers();  // so that a beat run again alone has its memory
      });
    }
  } catch (const std::system_error&) {
    // No room for another thread: those started share the work, and the
    // pool the cores meant for the others.
    for (std::size_t w = threads.size() + 1; helpers && w < started; ++w) helpers->raise();
  }
  work();
  if (helpers) helpers->raise();
  for (std::thread& t : threads) t.join();
  helpers.reset();
  std::vector<std::size_t> failed;
  for (std::size_t i = 0; i < count; ++i) {
    if (!no_memory[i]) continue;
    if (side_by_side && !interrupted()) {
      try {
        job(i, false);  // alone, with all the memory the others held
        continue;
      } catch (const std::bad_alloc&) {
      }
    }
    failed.push_back(i);
  }
  return failed;
}

}  // namespace tarvoku::cli
