// The bank's shared build: built once for every caller, and a caller at
// normal priority (an offline render) never held up by a build running in
// the background, however long that takes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "host_driver.h"
#include "shared_build.h"
#include "tarvoku/parallel.h"

namespace tarvoku {
namespace {

using namespace std::chrono_literals;

// A build that takes until it is let go (bounded), counting its calls.
struct HeldBuild {
  std::atomic<int> calls{0};
  std::atomic<bool> started{false};
  std::atomic<bool> released{false};
  int operator()(int value) {
    ++calls;
    started = true;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!released && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    return value;
  }
};

struct BuildCase {
  const char* name;
  WorkerPriority first;  // the thread whose build is held
  bool second_waits;     // a normal-priority caller meanwhile waits for it
};

class SharedBuildThreaded : public testing::TestWithParam<BuildCase> {};

TEST_P(SharedBuildThreaded, ANormalCallerWaitsOnlyForABuildAtItsOwnPriority) {
  const BuildCase c = GetParam();
  SharedBuild<int> shared;
  HeldBuild held;
  std::shared_ptr<const int> first_got;
  std::thread first([&] {
    if (c.first == WorkerPriority::background) {
      ASSERT_TRUE(set_this_thread_priority(c.first));
    }
    first_got = shared.get([&] { return held(1); });
  });
  ASSERT_TRUE(test::wait_for([&] { return held.started.load(); }));

  std::atomic<bool> second_done{false};
  std::shared_ptr<const int> second_got;
  std::thread second([&] {
    second_got = shared.get([] { return 2; });
    second_done = true;
  });
  if (c.second_waits) {
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(second_done) << "a build at normal priority was not waited for";
  } else {
    EXPECT_TRUE(test::wait_for([&] { return second_done.load(); }, 10s)) << "held up by the background";
  }
  held.released = true;
  first.join();
  second.join();

  // Whichever was done first is what both callers, and every later one, share.
  const int shared_value = c.second_waits ? 1 : 2;
  ASSERT_TRUE(first_got && second_got);
  EXPECT_EQ(*first_got, shared_value);
  EXPECT_EQ(first_got, second_got);
  EXPECT_EQ(shared.get([] { return 3; }), first_got);
  EXPECT_EQ(held.calls, 1);
}

INSTANTIATE_TEST_SUITE_P(Builders, SharedBuildThreaded,
                         testing::Values(BuildCase{"background", WorkerPriority::background, false},
                                         BuildCase{"normal", WorkerPriority::normal, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SharedBuild, AFailedBuildFailsItsCallerAloneAndClosingSharesNothingMore) {
  SharedBuild<int> shared;
  EXPECT_THROW(shared.get([]() -> int { throw std::runtime_error("no memory"); }), std::runtime_error);
  const std::shared_ptr<const int> built = shared.get([] { return 4; });
  ASSERT_TRUE(built);
  EXPECT_EQ(*built, 4);
  EXPECT_EQ(shared.close(), built);
  EXPECT_EQ(shared.get([] { return 5; }), nullptr);
}

}  // namespace
}  // namespace tarvoku
