// The voice replay's plan: ranges, tables, states and task order from the
// recorded notes alone.
#include "voices/replay_plan.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <numeric>
#include <variant>

#include "maths/numbers.h"
#include "voices/range_starts.h"

namespace tarvoku::detail {

namespace {

// A saw frame costs about five sampled ones (five oscillators and a filter).
constexpr std::uint64_t kSawFrameWeight = 5;

std::uint64_t start_of(const VoiceEvent& event) {
  return std::visit([](const auto& e) { return e.start_frame; }, event);
}

std::uint64_t bits_of(float x) {
  std::uint32_t u = 0;
  std::memcpy(&u, &x, sizeof u);
  return u;
}

using SawKey = std::pair<std::uint64_t, std::uint64_t>;

SawKey saw_key(const SupersawEvent& saw) {
  return {bits_of(saw.note.cutoff), bits_of(saw.note.env_amount)};
}

// Where each note sounds and what it costs, and which table it reads: saw
// notes sharing a cutoff and env amount share one, as every sine bass shares
// the sweep.
std::vector<NoteSpan> place_notes(const StemBuffers& buffers, const std::vector<VoiceEvent>& events,
                                  ReplayPlan& plan) {
  plan.notes.assign(events.size(), NotePlan{});
  std::map<SawKey, std::size_t> saw_tables;
  std::vector<NoteSpan> spans;
  for (std::size_t k = 0; k < events.size(); ++k) {
    NotePlan& note = plan.notes[k];
    note.begin = start_of(events[k]);
    const std::uint64_t frames = sounded_frames(buffers, events[k]);
    note.end = note.begin + frames;
    if (frames == 0) continue;
    if (const auto* saw = std::get_if<SupersawEvent>(&events[k])) {
      note.weight = kSawFrameWeight;
      const auto [at, fresh] = saw_tables.emplace(saw_key(*saw), plan.saw_params.size());
      if (fresh) {
        plan.saw_params.emplace_back(saw->note.cutoff, saw->note.env_amount);
        plan.table_frames.push_back(0);
      }
      plan.table_frames[at->second] = std::max(plan.table_frames[at->second], frames);
      note.table_index = at->second;
    } else if (std::holds_alternative<SineBassEvent>(events[k])) {
      plan.sweep_frames = std::max(plan.sweep_frames, frames);
    }
    spans.push_back({note.begin, note.end, note.weight});
  }
  // The sweep comes after every saw table.
  for (std::size_t k = 0; k < events.size(); ++k) {
    const NotePlan& note = plan.notes[k];
    if (note.end != note.begin && std::holds_alternative<SineBassEvent>(events[k])) {
      plan.notes[k].table_index = plan.saw_params.size();
    }
  }
  return spans;
}

// The range each note starts in, and the range starts it crosses.
void find_homes(const std::vector<VoiceEvent>& events, ReplayPlan& plan) {
  const std::vector<std::uint64_t>& starts = plan.starts;
  for (std::size_t k = 0; k < events.size(); ++k) {
    NotePlan& note = plan.notes[k];
    if (note.end == note.begin) continue;
    note.home = static_cast<std::size_t>(
        std::upper_bound(starts.begin() + 1,
                         starts.begin() + static_cast<std::ptrdiff_t>(plan.ranges), note.begin) -
        starts.begin() - 1);
    std::size_t r = note.home + 1;
    while (r < plan.ranges && starts[r] < note.end) ++r;
    note.states = r - note.home - 1;
    note.first_state = plan.state_count[events[k].index()];
    plan.state_count[events[k].index()] += note.states;
  }
}

// The states that take longest to find go first, so that the ranges waiting
// for them are held up least.
void order_states(ReplayPlan& plan) {
  for (std::size_t k = 0; k < plan.notes.size(); ++k) {
    if (plan.notes[k].states > 0) plan.stateful.push_back(k);
  }
  auto state_span = [&](const NotePlan& note) {
    return plan.starts[note.home + note.states] - note.begin;
  };
  std::stable_sort(plan.stateful.begin(), plan.stateful.end(), [&](std::size_t a, std::size_t b) {
    return state_span(plan.notes[a]) > state_span(plan.notes[b]);
  });
}

// Busy ranges first evens out the threads' work; with a follower, loop
// order lets it start early.
void order_ranges(ReplayPlan& plan, bool in_loop_order) {
  plan.range_order.resize(plan.ranges);
  std::iota(plan.range_order.begin(), plan.range_order.end(), std::size_t{0});
  if (in_loop_order) return;
  // A range's cost: its notes' weighted frames there.
  std::vector<std::uint64_t> cost(plan.ranges, 0);
  for (const NotePlan& note : plan.notes) {
    if (note.end == note.begin) continue;
    for (std::size_t r = note.home; r <= note.home + note.states && r < plan.ranges; ++r) {
      const std::uint64_t lo = std::max(note.begin, plan.starts[r]);
      const std::uint64_t hi = std::min(note.end, plan.starts[r + 1]);
      if (hi > lo) cost[r] += note.weight * (hi - lo);
    }
  }
  std::stable_sort(plan.range_order.begin(), plan.range_order.end(),
                   [&](std::size_t a, std::size_t b) { return cost[a] > cost[b]; });
}

// The tables first: every state and range may read one. With a follower
// the states that the next range resumes from are handed out before the
// range they start in, so that the first ranges, which the follower waits
// for, begin at once, and each state is found while the range before its
// first is voiced.
void order_tasks(ReplayPlan& plan, bool in_loop_order) {
  using Kind = ReplayTask::Kind;
  plan.tasks.clear();
  plan.tasks.reserve(plan.table_count() + plan.stateful.size() + plan.ranges);
  for (std::size_t t = 0; t < plan.table_count(); ++t) plan.tasks.push_back({Kind::table, t});
  if (!in_loop_order) {
    for (const std::size_t k : plan.stateful) plan.tasks.push_back({Kind::states, k});
    for (const std::size_t r : plan.range_order) plan.tasks.push_back({Kind::range, r});
    return;
  }
  std::vector<std::vector<std::size_t>> by_home(plan.ranges);
  for (const std::size_t k : plan.stateful) by_home[plan.notes[k].home].push_back(k);
  for (const std::size_t r : plan.range_order) {
    for (const std::size_t k : by_home[r]) plan.tasks.push_back({Kind::states, k});
    plan.tasks.push_back({Kind::range, r});
  }
}

}  // namespace

ReplayPlan plan_replay(const StemBuffers& buffers, const std::vector<VoiceEvent>& events,
                       unsigned workers, bool in_loop_order) {
  ReplayPlan plan;
  const std::uint64_t loop = buffers.loop_frames;
  // Ranges of at least about a second, two per thread: enough to even out
  // busy and quiet stretches, few enough that notes seldom cross a start.
  // In loop order the ranges run in rounds instead, and a note's states,
  // found before the range after it can run, hold up every later range: so
  // there the count is the one whose cut costs least (range_starts.h), of
  // one to two per thread.
  const auto min_frames = std::max<std::uint64_t>(1, to_count(buffers.sample_rate));
  const std::uint64_t longest = std::max<std::uint64_t>(1, loop / min_frames);
  plan.ranges = workers == 1 ? 1
                             : static_cast<std::size_t>(
                                   std::min<std::uint64_t>(longest, std::uint64_t{2} * workers));
  const std::vector<NoteSpan> spans = place_notes(buffers, events, plan);
  if (workers > 1 && in_loop_order) {
    plan.ranges = cheapest_range_count(
        spans, loop, workers, static_cast<std::size_t>(std::min<std::uint64_t>(longest, workers)),
        static_cast<std::size_t>(std::min<std::uint64_t>(longest, std::uint64_t{2} * workers)));
  }
  plan.starts = choose_range_starts(spans, loop, plan.ranges);
  find_homes(events, plan);
  order_states(plan);
  order_ranges(plan, in_loop_order);
  order_tasks(plan, in_loop_order);
  return plan;
}

}  // namespace tarvoku::detail
