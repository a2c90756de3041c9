// Waiters on an atomic word wake for every change they wait for, however
// the notifications interleave with their going to sleep (the standard
// library's own waits lose such wake-ups on Windows).
#include "runtime/atomic_wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace tarvoku {
namespace {

TEST(AtomicWaitThreaded, EveryWaiterSeesEveryStepItWaitsFor) {
  constexpr std::size_t kSteps = 2000;
  for (int round = 0; round < 20; ++round) {
    std::atomic<std::size_t> progress{0};
    std::atomic<std::size_t> finished{0};
    std::vector<std::thread> waiters;
    for (std::size_t w = 0; w < 6; ++w) {
      waiters.emplace_back([&, w] {
        for (std::size_t need = 1 + w; need <= kSteps; need += 29) {
          for (std::size_t seen = progress.load(std::memory_order_acquire); seen < need;
               seen = progress.load(std::memory_order_acquire)) {
            atomic_wait(progress, seen, std::memory_order_acquire);
          }
        }
        finished.fetch_add(1);
      });
    }
    for (std::size_t i = 1; i <= kSteps; ++i) {
      progress.store(i, std::memory_order_release);
      atomic_notify_all(progress);
    }
    for (std::thread& t : waiters) t.join();  // a lost wake-up hangs here
    EXPECT_EQ(finished.load(), waiters.size());
  }
}

TEST(AtomicWaitThreaded, NotifyOneWakesTheSingleWaiter) {
  std::atomic<std::uint32_t> word{0};
  std::thread waiter([&] {
    for (std::uint32_t seen = word.load(); seen < 500; seen = word.load()) atomic_wait(word, seen);
  });
  for (std::uint32_t i = 1; i <= 500; ++i) {
    word.store(i);
    atomic_notify_one(word);
  }
  waiter.join();
  EXPECT_EQ(word.load(), 500u);
}

}  // namespace
}  // namespace tarvoku
