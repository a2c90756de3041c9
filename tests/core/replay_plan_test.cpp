// The voice replay's plan: the ranges cover the loop, every note is placed in
// the range it starts in with a state at each later start it crosses, notes
// share the tables they can and each table covers its notes, and the tasks
// run in the order asked for.
#include "voices/replay_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <numeric>
#include <set>
#include <utility>
#include <variant>
#include <vector>

#include "tarvoku/stem_buffers.h"
#include "test_bank.h"

namespace tarvoku {
namespace {

constexpr float kRate = 8000.0f;
constexpr std::uint64_t kLoop = 8 * 8000;

class ReplayPlanTest : public ::testing::Test {
 protected:
  SampleBank bank = test::make_bank({{"r", 60.0f, std::vector<float>(30000, 0.25f)}});
  StemBuffers buffers = make_stem_buffers(bank, kLoop, kRate);

  SampleVoiceEvent sample(std::uint64_t start, float max_seconds) const {
    const SampleEntry& e = bank.entries[0];
    return SampleVoiceEvent{kMusicStem, &e, e.offset, e.length, start, -12.0f,
                            {max_seconds, 0.5f, 0.0f, 0.2f, 15000.0f}};
  }
  static SupersawEvent saw(std::uint64_t start, float seconds, float cutoff, float env) {
    return SupersawEvent{kMusicStem, start, 60.0f, {seconds, 0.4f, cutoff, env, 0.2f, 0.1f}, {}};
  }
  static SineBassEvent sine(std::uint64_t start, float seconds) {
    return SineBassEvent{start, 36.0f, {seconds, 0.5f, 1.5f}};
  }

  // Short and long notes of every voice, scattered over the loop: saws on
  // three tables (two sharing one), a note past the loop end and one of no
  // length, which sound nowhere.
  std::vector<VoiceEvent> mixed_notes() const {
    return {sample(100, 0.3f),           saw(2000, 5.0f, 800.0f, 0.5f),
            sine(9000, 0.5f),            saw(20000, 1.0f, 800.0f, 0.5f),
            sample(kLoop + 5, 1.0f),     saw(30000, 3.5f, 1200.0f, 0.5f),
            sine(33000, 2.5f),           saw(40000, 0.0f, 500.0f, 0.0f),
            sample(47000, 4.0f),         saw(50000, 0.5f, 500.0f, 0.0f),
            sine(kLoop - 10, 1.0f),      sample(63999, 1.0f)};
  }
};

TEST_F(ReplayPlanTest, PlacesEveryNoteAndItsStatesForAnyThreadCount) {
  const std::vector<VoiceEvent> events = mixed_notes();
  for (const bool in_loop_order : {false, true}) {
    for (const unsigned workers : {1u, 2u, 3u, 8u}) {
      SCOPED_TRACE(testing::Message() << workers << " workers"
                                      << (in_loop_order ? ", loop order" : ", busiest first"));
      const detail::ReplayPlan plan = detail::plan_replay(buffers, events, workers, in_loop_order);
      ASSERT_EQ(plan.notes.size(), events.size());
      ASSERT_EQ(plan.starts.size(), plan.ranges + 1);
      EXPECT_EQ(plan.starts.front(), 0u);
      EXPECT_EQ(plan.starts.back(), kLoop);
      EXPECT_TRUE(std::adjacent_find(plan.starts.begin(), plan.starts.end(),
                                     std::greater_equal<>()) == plan.starts.end());
      EXPECT_EQ(plan.ranges > 1, workers > 1);

      std::array<std::set<std::size_t>, 3> slots;  // state slots taken, by kind
      std::vector<std::size_t> stateful;
      for (std::size_t k = 0; k < events.size(); ++k) {
        SCOPED_TRACE(testing::Message() << "note " << k);
        const detail::NotePlan& note = plan.notes[k];
        const std::uint64_t frames = sounded_frames(buffers, events[k]);
        ASSERT_EQ(note.end - note.begin, frames);
        if (frames == 0) continue;
        ASSERT_LT(note.home, plan.ranges);
        EXPECT_LE(plan.starts[note.home], note.begin);
        EXPECT_LT(note.begin, plan.starts[note.home + 1]);
        std::size_t crossed = 0;
        for (std::size_t r = 1; r < plan.ranges; ++r) {
          if (plan.starts[r] > note.begin && plan.starts[r] < note.end) ++crossed;
        }
        EXPECT_EQ(note.states, crossed);
        for (std::size_t i = 0; i < note.states; ++i) {
          EXPECT_TRUE(slots[events[k].index()].insert(note.first_state + i).second);
        }
        if (note.states > 0) stateful.push_back(k);
      }
      for (std::size_t kind = 0; kind < 3; ++kind) {
        ASSERT_EQ(slots[kind].size(), plan.state_count[kind]);
        if (!slots[kind].empty()) {
          EXPECT_EQ(*slots[kind].rbegin(), plan.state_count[kind] - 1);
        }
      }
      if (workers > 1) {
        EXPECT_FALSE(stateful.empty());
      }

      // The notes with states, the longest stretch to run first.
      std::vector<std::size_t> sorted = plan.stateful;
      std::sort(sorted.begin(), sorted.end());
      EXPECT_EQ(sorted, stateful);
      auto stretch = [&](std::size_t k) {
        const detail::NotePlan& note = plan.notes[k];
        return plan.starts[note.home + note.states] - note.begin;
      };
      for (std::size_t i = 1; i < plan.stateful.size(); ++i) {
        EXPECT_GE(stretch(plan.stateful[i - 1]), stretch(plan.stateful[i]));
      }
    }
  }
}

// Six chords of saws over the loop, each silent before the next: in loop
// order the plan takes the count of ranges that cuts between chords, where
// no note needs a state; two ranges a thread (the busiest-first cut) cut
// through some.
TEST_F(ReplayPlanTest, InLoopOrderCutsWhereNoNoteSounds) {
  std::vector<VoiceEvent> events;
  for (std::uint64_t chord = 0; chord < 6; ++chord) {
    const std::uint64_t at = kLoop / 6 * chord + kLoop % 6 * chord / 6;
    for (const float cutoff : {700.0f, 900.0f, 1100.0f}) {
      events.push_back(saw(at, 1.2f, cutoff, 0.3f));
    }
    events.push_back(sample(at + 50, 1.0f));
  }
  const detail::ReplayPlan follower = detail::plan_replay(buffers, events, 4, true);
  EXPECT_GE(follower.ranges, 4u);
  EXPECT_LE(follower.ranges, 8u);
  EXPECT_TRUE(follower.stateful.empty()) << follower.ranges << " ranges";
  const detail::ReplayPlan busiest = detail::plan_replay(buffers, events, 4, false);
  EXPECT_EQ(busiest.ranges, 8u);
  EXPECT_FALSE(busiest.stateful.empty());
}

// Saw notes with the same cutoff and env amount read one table, every sine bass the sweep after the saws'; each
// table covers the longest note that reads it, and sampled notes read none.
TEST_F(ReplayPlanTest, NotesShareTablesThatCoverThem) {
  const std::vector<VoiceEvent> events = mixed_notes();
  const detail::ReplayPlan plan = detail::plan_replay(buffers, events, 4, false);
  ASSERT_EQ(plan.table_count(), plan.saw_params.size() + 1);
  ASSERT_EQ(plan.table_frames.size(), plan.saw_params.size());
  std::map<std::size_t, std::uint64_t> longest;  // by table
  std::map<std::pair<float, float>, std::set<std::size_t>> tables_by_params;
  for (std::size_t k = 0; k < events.size(); ++k) {
    SCOPED_TRACE(testing::Message() << "note " << k);
    const detail::NotePlan& note = plan.notes[k];
    const std::uint64_t frames = note.end - note.begin;
    if (frames == 0 || std::holds_alternative<SampleVoiceEvent>(events[k])) {
      EXPECT_EQ(note.table_index, detail::NotePlan::kNoTable);
      continue;
    }
    ASSERT_LT(note.table_index, plan.table_count());
    longest[note.table_index] = std::max(longest[note.table_index], frames);
    if (const auto* s = std::get_if<SupersawEvent>(&events[k])) {
      ASSERT_LT(note.table_index, plan.saw_params.size());
      EXPECT_EQ(plan.saw_params[note.table_index], std::pair(s->note.cutoff, s->note.env_amount));
      tables_by_params[{s->note.cutoff, s->note.env_amount}].insert(note.table_index);
    } else {
      EXPECT_EQ(note.table_index, plan.saw_params.size());
    }
  }
  // 800/0.5 twice, 1200/0.5, 500/0 (the saw of no length reads none).
  EXPECT_EQ(plan.saw_params.size(), 3u);
  for (const auto& [params, tables] : tables_by_params) EXPECT_EQ(tables.size(), 1u);
  for (std::size_t t = 0; t < plan.saw_params.size(); ++t) {
    EXPECT_EQ(plan.table_frames[t], longest[t]) << "table " << t;
  }
  EXPECT_EQ(plan.sweep_frames, longest[plan.saw_params.size()]);
}

// With a follower the ranges go in loop order; without, the busiest first.
TEST_F(ReplayPlanTest, RangesRunInLoopOrderOrBusiestFirst) {
  // Everything sounds in the last range of the loop, wherever its start
  // moves.
  const std::vector<VoiceEvent> events = {sample(kLoop - 4500, 0.5f),
                                          saw(kLoop - 4000, 0.4f, 900.0f, 0.1f),
                                          sine(kLoop - 3500, 0.3f)};
  for (const bool in_loop_order : {true, false}) {
    SCOPED_TRACE(in_loop_order ? "loop order" : "busiest first");
    const detail::ReplayPlan plan = detail::plan_replay(buffers, events, 4, in_loop_order);
    ASSERT_GT(plan.ranges, 1u);
    std::vector<std::size_t> order = plan.range_order;
    std::sort(order.begin(), order.end());
    std::vector<std::size_t> each(plan.ranges);
    std::iota(each.begin(), each.end(), std::size_t{0});
    EXPECT_EQ(order, each);
    if (in_loop_order) {
      EXPECT_EQ(plan.range_order, each);
    } else {
      EXPECT_EQ(plan.range_order.front(), plan.ranges - 1);
    }
  }
}

// Every table, note's states and range is one task; each task comes after
// the tasks whose work it reads (the job relies on it: a task waits only for
// tasks handed out before it). With a follower, the ranges go in loop order
// and a note's states just before the range it starts in, so the range after
// never waits for them behind later ranges.
TEST_F(ReplayPlanTest, TasksComeAfterWhatTheyRead) {
  using Kind = detail::ReplayTask::Kind;
  const std::vector<VoiceEvent> events = mixed_notes();
  for (const bool in_loop_order : {true, false}) {
    for (const unsigned workers : {2u, 3u, 8u}) {
      SCOPED_TRACE(testing::Message() << (in_loop_order ? "loop order, " : "busiest first, ")
                                      << workers << " workers");
      const detail::ReplayPlan plan = detail::plan_replay(buffers, events, workers, in_loop_order);
      // Where each table, note's states and range is handed out.
      std::map<std::pair<Kind, std::size_t>, std::size_t> at;
      for (std::size_t i = 0; i < plan.tasks.size(); ++i) {
        const detail::ReplayTask& t = plan.tasks[i];
        EXPECT_TRUE(at.emplace(std::pair(t.kind, t.index), i).second) << "task " << i << " twice";
      }
      ASSERT_EQ(plan.tasks.size(), plan.table_count() + plan.stateful.size() + plan.ranges);
      for (std::size_t t = 0; t < plan.table_count(); ++t) ASSERT_TRUE(at.count({Kind::table, t}));
      for (const std::size_t k : plan.stateful) ASSERT_TRUE(at.count({Kind::states, k}));
      for (std::size_t r = 0; r < plan.ranges; ++r) ASSERT_TRUE(at.count({Kind::range, r}));

      for (std::size_t k = 0; k < events.size(); ++k) {
        SCOPED_TRACE(testing::Message() << "note " << k);
        const detail::NotePlan& note = plan.notes[k];
        if (note.end == note.begin) continue;
        const bool tabled = note.table_index != detail::NotePlan::kNoTable;
        const std::size_t table = tabled ? at.at({Kind::table, note.table_index}) : 0;
        if (note.states > 0) {
          EXPECT_LT(table, at.at({Kind::states, k}));
        }
        for (std::size_t r = note.home; r <= note.home + note.states; ++r) {
          const std::size_t range = at.at({Kind::range, r});
          EXPECT_LT(table, range) << "range " << r;
          if (r > note.home) {
            EXPECT_LT(at.at({Kind::states, k}), range) << "range " << r;
          }
        }
        if (in_loop_order && note.states > 0) {
          EXPECT_LT(at.at({Kind::states, k}), at.at({Kind::range, note.home}));
          if (note.home > 0) {
            EXPECT_GT(at.at({Kind::states, k}), at.at({Kind::range, note.home - 1}));
          }
        }
      }
      if (in_loop_order) {
        for (std::size_t r = 1; r < plan.ranges; ++r) {
          EXPECT_LT(at.at({Kind::range, r - 1}), at.at({Kind::range, r}));
        }
      } else {
        for (std::size_t i = 0; i < plan.tasks.size(); ++i) {
          if (i < plan.table_count()) {
            EXPECT_EQ(plan.tasks[i].kind, Kind::table);
          } else if (i < plan.table_count() + plan.stateful.size()) {
            EXPECT_EQ(plan.tasks[i].kind, Kind::states);
            EXPECT_EQ(plan.tasks[i].index, plan.stateful[i - plan.table_count()]);
          } else {
            EXPECT_EQ(plan.tasks[i].kind, Kind::range);
            EXPECT_EQ(plan.tasks[i].index,
                      plan.range_order[i - plan.table_count() - plan.stateful.size()]);
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace tarvoku
