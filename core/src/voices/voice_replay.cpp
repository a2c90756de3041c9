// The replay of recorded notes over frame ranges on several threads.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <type_traits>

#include "maths/numbers.h"
#include "runtime/frame_progress.h"
#include "tarvoku/parallel.h"
#include "voices/range_starts.h"
#include "tarvoku/stem_buffers.h"
#include "voices/voice_kernels.h"
#include "voices/voice_run.h"

namespace tarvoku {

namespace {

std::uint64_t start_of(const VoiceEvent& event) {
  return std::visit([](const auto& e) { return e.start_frame; }, event);
}

std::uint64_t bits_of(float x) {
  std::uint32_t u = 0;
  std::memcpy(&u, &x, sizeof u);
  return u;
}

// What the replay knows about one note before the ranges run.
struct NotePlan {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;         // begin == end: sounds nowhere
  static constexpr std::size_t kNoTable = SIZE_MAX;
  std::size_t table_index = kNoTable;  // saw coefficients or sine sweep
  std::size_t home = 0;          // the range the note starts in
  std::size_t first_state = 0;   // its states at the later range starts it crosses
  std::size_t states = 0;
  std::uint64_t weight = 1;      // what one of its frames costs to run
};

// A saw frame costs about five sampled ones (five oscillators and a filter).
constexpr std::uint64_t kSawFrameWeight = 5;

// Work others wait for: declared done however its task ends, so that no
// waiter is left waiting; `failed` tells the waiter not to use it.
struct Prerequisite {
  detail::Progress done;
  std::atomic<bool> failed{false};
};

class FinishGuard {
 public:
  explicit FinishGuard(Prerequisite& p) : p_(p), exceptions_(std::uncaught_exceptions()) {}
  ~FinishGuard() {
    if (std::uncaught_exceptions() > exceptions_) p_.failed.store(true, std::memory_order_relaxed);
    p_.done.publish(1);
  }
  FinishGuard(const FinishGuard&) = delete;
  FinishGuard& operator=(const FinishGuard&) = delete;

 private:
  Prerequisite& p_;
  int exceptions_;
};

// A prerequisite that failed because the render was stopped ends its
// waiters the same way.
void await_prerequisite(const StemBuffers& buffers, const Prerequisite& p) {
  p.done.await(1);
  if (p.failed.load(std::memory_order_relaxed)) {
    throw_if_stopped(buffers);
    throw std::runtime_error("a note's table or earlier state could not be worked out");
  }
}

}  // namespace

// The loop is cut into contiguous frame ranges, several per thread; each
// range replays every note that sounds in it, in recorded order, so every
// float gets its additions in the same order as when rendering at once. A
// note that crosses into a range resumes there from its state at the range
// start, found beforehand by one pass per note that writes nothing.
void render_voice_events(StemBuffers& buffers, const std::vector<VoiceEvent>& events,
                         unsigned threads, detail::Progress* voiced) {
  const unsigned workers = resolve_threads(threads);
  const std::uint64_t loop = buffers.loop_frames;
  // Whatever happens below, a follower is let go at the end.
  struct LetGo {
    detail::Progress* voiced;
    std::uint64_t loop;
    ~LetGo() {
      if (voiced != nullptr) voiced->publish(static_cast<std::size_t>(loop));
    }
  } let_go{voiced, loop};
  // Zeroes what the voices write over frames [begin, end) of the loop, when
  // it still holds an earlier render's floats.
  auto zero_frames = [&](std::uint64_t begin, std::uint64_t end) {
    if (!buffers.zero_in_replay) return;
    for (std::vector<float>* v : {&buffers.stems[0], &buffers.stems[1], &buffers.stems[2],
                                  &buffers.stems[3], &buffers.send}) {
      const std::size_t floats = v->size();
      const std::size_t lo = std::min<std::size_t>(floats, 2 * begin);
      const std::size_t hi = end >= loop ? floats : std::min<std::size_t>(floats, 2 * end);
      std::fill(v->data() + lo, v->data() + hi, 0.0f);
    }
  };
  if (events.empty() || loop == 0) {
    zero_frames(0, loop);
    buffers.zero_in_replay = false;
    return;
  }
  const float rate = buffers.sample_rate;

  // Ranges of at least about a second, two per thread: enough to even out
  // busy and quiet stretches, few enough that notes seldom cross a start.
  const auto min_frames = std::max<std::uint64_t>(1, detail::to_count(rate));
  const std::size_t ranges =
      workers == 1 ? 1
                   : static_cast<std::size_t>(
                         std::clamp<std::uint64_t>(loop / min_frames, 1, std::uint64_t{2} * workers));

  // Where each note sounds and which table it reads.
  std::vector<NotePlan> notes(events.size());
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::size_t> saw_keys;
  std::vector<std::pair<float, float>> saw_params;
  std::vector<std::uint64_t> table_frames;  // frames each saw table must cover
  std::uint64_t sweep_frames = 0;
  std::vector<detail::NoteSpan> spans;
  for (std::size_t k = 0; k < events.size(); ++k) {
    NotePlan& note = notes[k];
    note.begin = start_of(events[k]);
    const std::uint64_t frames = sounded_frames(buffers, events[k]);
    note.end = note.begin + frames;
    if (frames == 0) continue;
    if (const auto* saw = std::get_if<SupersawEvent>(&events[k])) {
      note.weight = kSawFrameWeight;
      const auto key = std::pair{bits_of(saw->note.cutoff), bits_of(saw->note.env_amount)};
      const auto [at, fresh] = saw_keys.emplace(key, saw_params.size());
      if (fresh) {
        saw_params.emplace_back(saw->note.cutoff, saw->note.env_amount);
        table_frames.push_back(0);
      }
      table_frames[at->second] = std::max(table_frames[at->second], frames);
    } else if (std::holds_alternative<SineBassEvent>(events[k])) {
      sweep_frames = std::max(sweep_frames, frames);
    }
    spans.push_back({note.begin, note.end, note.weight});
  }

  // The ranges, and the range starts each note crosses. starts[ranges] is
  // the loop end.
  const std::vector<std::uint64_t> starts = detail::choose_range_starts(spans, loop, ranges);
  auto range_begin = [&](std::size_t r) { return starts[r]; };
  std::array<std::size_t, 3> state_count{};
  for (std::size_t k = 0; k < events.size(); ++k) {
    NotePlan& note = notes[k];
    if (note.end == note.begin) continue;
    note.home = static_cast<std::size_t>(
        std::upper_bound(starts.begin() + 1, starts.begin() + static_cast<std::ptrdiff_t>(ranges),
                         note.begin) -
        starts.begin() - 1);
    std::size_t r = note.home + 1;
    while (r < ranges && range_begin(r) < note.end) ++r;
    note.states = r - note.home - 1;
    note.first_state = state_count[events[k].index()];
    state_count[events[k].index()] += note.states;
  }

  // One job: the tables, then the states at range starts (longest notes
  // first), then the ranges (busiest first). Each task waits only for tasks
  // before it, which have all started by then, so a range begins as soon as
  // what it reads is there, not when every table and state is.
  std::vector<std::vector<float>> tables(saw_params.size() + 1);  // the saws', then the sweep
  std::vector<Prerequisite> table_ready(tables.size());
  for (std::size_t k = 0; k < events.size(); ++k) {
    if (notes[k].end == notes[k].begin) continue;
    if (const auto* saw = std::get_if<SupersawEvent>(&events[k])) {
      notes[k].table_index = saw_keys.at({bits_of(saw->note.cutoff), bits_of(saw->note.env_amount)});
    } else if (std::holds_alternative<SineBassEvent>(events[k])) {
      notes[k].table_index = saw_params.size();
    }
  }
  auto table_of = [&](const NotePlan& note) -> const float* {
    if (note.table_index == NotePlan::kNoTable) return nullptr;
    await_prerequisite(buffers, table_ready[note.table_index]);
    return tables[note.table_index].data();
  };

  std::vector<std::size_t> stateful;
  for (std::size_t k = 0; k < events.size(); ++k) {
    if (notes[k].states > 0) stateful.push_back(k);
  }
  auto state_span = [&](const NotePlan& note) { return range_begin(note.home + note.states) - note.begin; };
  std::stable_sort(stateful.begin(), stateful.end(), [&](std::size_t a, std::size_t b) {
    return state_span(notes[a]) > state_span(notes[b]);
  });
  std::vector<Prerequisite> state_ready(events.size());

  // A range's cost: its notes' weighted frames there.
  std::vector<std::uint64_t> cost(ranges, 0);
  for (const NotePlan& note : notes) {
    if (note.end == note.begin) continue;
    for (std::size_t r = note.home; r <= note.home + note.states && r < ranges; ++r) {
      const std::uint64_t lo = std::max(note.begin, range_begin(r));
      const std::uint64_t hi = std::min(note.end, range_begin(r + 1));
      if (hi > lo) cost[r] += note.weight * (hi - lo);
    }
  }
  // Busy ranges first evens out the threads' work; with a follower, loop
  // order lets it start early.
  std::vector<std::size_t> range_order(ranges);
  std::iota(range_order.begin(), range_order.end(), std::size_t{0});
  if (voiced == nullptr) {
    std::stable_sort(range_order.begin(), range_order.end(),
                     [&](std::size_t a, std::size_t b) { return cost[a] > cost[b]; });
  }
  std::vector<char> range_done(voiced != nullptr ? ranges : 0, 0);
  std::size_t voiced_ranges = 0;  // ranges [0, voiced_ranges) all done
  std::mutex voiced_mutex;
  auto range_finished = [&](std::size_t r) {
    if (voiced == nullptr) return;
    const std::lock_guard<std::mutex> lock(voiced_mutex);
    range_done[r] = 1;
    const std::size_t before = voiced_ranges;
    while (voiced_ranges < ranges && range_done[voiced_ranges] != 0) ++voiced_ranges;
    if (voiced_ranges != before) {
      voiced->publish(static_cast<std::size_t>(range_begin(voiced_ranges)));
    }
  };

  std::vector<detail::SampleState> sample_states(state_count[0]);
  std::vector<detail::SawState> saw_states(state_count[1]);
  std::vector<detail::SineState> sine_states(state_count[2]);

  auto make_table = [&](std::size_t t) {
    const FinishGuard finish(table_ready[t]);
    tables[t] = t < saw_params.size()
                    ? detail::saw_coeff_table(saw_params[t].first, saw_params[t].second, rate,
                                              table_frames[t])
                    : detail::sine_sweep_table(rate, sweep_frames);
  };

  auto find_states = [&](std::size_t k) {
    const FinishGuard finish(state_ready[k]);
    const NotePlan& note = notes[k];
    throw_if_stopped(buffers);
    std::array<std::uint64_t, 64> at_buf{};
    std::vector<std::uint64_t> at_heap;
    std::span<std::uint64_t> at(at_buf.data(), std::min(note.states, at_buf.size()));
    if (note.states > at_buf.size()) {
      at_heap.resize(note.states);
      at = at_heap;
    }
    for (std::size_t i = 0; i < note.states; ++i) at[i] = range_begin(note.home + 1 + i) - note.begin;
    std::visit(
        [&](const auto& e) {
          using E = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<E, SampleVoiceEvent>) {
            detail::sample_event_states(buffers, e, at, sample_states.data() + note.first_state);
          } else if constexpr (std::is_same_v<E, SupersawEvent>) {
            detail::supersaw_event_states(buffers, e, table_of(note), at,
                                          saw_states.data() + note.first_state);
          } else {
            detail::sine_bass_event_states(buffers, e, table_of(note), at,
                                           sine_states.data() + note.first_state);
          }
        },
        events[k]);
  };

  auto render_range = [&](std::size_t r) {
    throw_if_stopped(buffers);
    const detail::FrameRange range{range_begin(r), range_begin(r + 1)};
    zero_frames(range.begin, range.end);
    // Notes go in runs of up to kRunNotes.
    detail::RunScratch scratch;
    std::array<detail::RunNote, detail::kRunNotes> run;
    std::size_t run_length = 0;
    auto flush_run = [&] {
      if (run_length > 0) detail::render_voice_run(buffers, {run.data(), run_length}, range, scratch);
      run_length = 0;
    };
    for (std::size_t k = 0; k < events.size(); ++k) {
      throw_if_stopped(buffers);
      const NotePlan& note = notes[k];
      if (note.end <= range.begin || note.begin >= range.end) continue;
      const std::size_t state = note.first_state + (r - note.home) - 1;  // used when r > home
      const bool resumes = r > note.home;
      if (resumes) await_prerequisite(buffers, state_ready[k]);
      if (run_length == run.size()) flush_run();
      detail::RunNote& at = run[run_length++];
      if (const auto* sample = std::get_if<SampleVoiceEvent>(&events[k])) {
        at = detail::RunSample{sample, resumes ? &sample_states[state] : nullptr};
      } else if (const auto* saw = std::get_if<SupersawEvent>(&events[k])) {
        at = detail::RunSaw{saw, table_of(note), resumes ? &saw_states[state] : nullptr};
      } else {
        at = detail::RunSine{&std::get<SineBassEvent>(events[k]), table_of(note),
                             resumes ? &sine_states[state] : nullptr};
      }
    }
    flush_run();
    range_finished(r);
  };

  const std::size_t table_tasks = tables.size();
  const std::size_t state_tasks = stateful.size();
  parallel_for(table_tasks + state_tasks + ranges, workers, [&](std::size_t task) {
    if (task < table_tasks) {
      make_table(task);
    } else if (task < table_tasks + state_tasks) {
      find_states(stateful[task - table_tasks]);
    } else {
      render_range(range_order[task - table_tasks - state_tasks]);
    }
  });
  buffers.zero_in_replay = false;
}

}  // namespace tarvoku
