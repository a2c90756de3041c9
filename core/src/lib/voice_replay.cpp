// The replay of recorded notes over frame ranges on several threads.
#include <algorithm>
#include <cstring>
#include <map>
#include <type_traits>

#include "parallel.h"
#include "stem_buffers.h"
#include "voice_kernels.h"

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
  const float* table = nullptr;  // saw coefficients or sine sweep
  std::size_t home = 0;          // the range the note starts in
  std::size_t first_state = 0;   // its states at the later range starts it crosses
  std::size_t states = 0;
};

}  // namespace

// The loop is cut into contiguous frame ranges, several per thread; each
// range replays every note that sounds in it, in recorded order, so every
// float gets its additions in the same order as when rendering at once. A
// note that crosses into a range resumes there from its state at the range
// start, found beforehand by one pass per note that writes nothing.
void render_voice_events(StemBuffers& buffers, const std::vector<VoiceEvent>& events,
                         unsigned threads) {
  const unsigned workers = resolve_threads(threads);
  const std::uint64_t loop = buffers.loop_frames;
  if (events.empty() || loop == 0) return;
  const float rate = buffers.sample_rate;

  // Ranges of at least about a second, two per thread: enough to even out
  // busy and quiet stretches, few enough that notes seldom cross a start.
  const auto min_frames = std::max<std::uint64_t>(1, detail::to_count(rate));
  const std::size_t ranges =
      workers == 1 ? 1
                   : static_cast<std::size_t>(
                         std::clamp<std::uint64_t>(loop / min_frames, 1, std::uint64_t{2} * workers));
  auto range_begin = [&](std::size_t r) { return loop / ranges * r + loop % ranges * r / ranges; };

  // Where each note sounds, which table it reads, which range starts it crosses.
  std::vector<NotePlan> notes(events.size());
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::size_t> saw_keys;
  std::vector<std::pair<float, float>> saw_params;
  std::vector<std::uint64_t> table_frames;  // frames each saw table must cover
  std::uint64_t sweep_frames = 0;
  std::array<std::size_t, 3> state_count{};
  for (std::size_t k = 0; k < events.size(); ++k) {
    NotePlan& note = notes[k];
    note.begin = start_of(events[k]);
    const std::uint64_t frames = sounded_frames(buffers, events[k]);
    note.end = note.begin + frames;
    if (frames == 0) continue;
    if (const auto* saw = std::get_if<SupersawEvent>(&events[k])) {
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
    note.home = static_cast<std::size_t>(note.begin / std::max<std::uint64_t>(1, loop / ranges));
    note.home = std::min(note.home, ranges - 1);
    while (note.home > 0 && range_begin(note.home) > note.begin) --note.home;
    while (note.home + 1 < ranges && range_begin(note.home + 1) <= note.begin) ++note.home;
    std::size_t r = note.home + 1;
    while (r < ranges && range_begin(r) < note.end) ++r;
    note.states = r - note.home - 1;
    note.first_state = state_count[events[k].index()];
    state_count[events[k].index()] += note.states;
  }

  std::vector<std::vector<float>> tables(saw_params.size() + 1);  // the saws', then the sweep
  parallel_for(tables.size(), workers, [&](std::size_t t) {
    tables[t] = t < saw_params.size()
                    ? detail::saw_coeff_table(saw_params[t].first, saw_params[t].second, rate,
                                              table_frames[t])
                    : detail::sine_sweep_table(rate, sweep_frames);
  });
  for (std::size_t k = 0; k < events.size(); ++k) {
    if (notes[k].end == notes[k].begin) continue;
    if (const auto* saw = std::get_if<SupersawEvent>(&events[k])) {
      notes[k].table = tables[saw_keys.at({bits_of(saw->note.cutoff),
                                           bits_of(saw->note.env_amount)})]
                           .data();
    } else if (std::holds_alternative<SineBassEvent>(events[k])) {
      notes[k].table = tables.back().data();
    }
  }

  std::vector<detail::SampleState> sample_states(state_count[0]);
  std::vector<detail::SawState> saw_states(state_count[1]);
  std::vector<detail::SineState> sine_states(state_count[2]);
  parallel_for(events.size(), workers, [&](std::size_t k) {
    const NotePlan& note = notes[k];
    if (note.states == 0) return;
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
            detail::supersaw_event_states(buffers, e, note.table, at,
                                          saw_states.data() + note.first_state);
          } else {
            detail::sine_bass_event_states(buffers, e, note.table, at,
                                           sine_states.data() + note.first_state);
          }
        },
        events[k]);
  });

  parallel_for(ranges, workers, [&](std::size_t r) {
    throw_if_stopped(buffers);
    const detail::FrameRange range{range_begin(r), r + 1 < ranges ? range_begin(r + 1) : loop};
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
      if (run_length == run.size()) flush_run();
      detail::RunNote& at = run[run_length++];
      at = {};
      if (const auto* sample = std::get_if<SampleVoiceEvent>(&events[k])) {
        at.sample = sample;
        at.sample_resume = resumes ? &sample_states[state] : nullptr;
      } else if (const auto* saw = std::get_if<SupersawEvent>(&events[k])) {
        at.saw = saw;
        at.saw_table = note.table;
        at.saw_resume = resumes ? &saw_states[state] : nullptr;
      } else {
        at.sine = &std::get<SineBassEvent>(events[k]);
        at.sine_table = note.table;
        at.sine_resume = resumes ? &sine_states[state] : nullptr;
      }
    }
    flush_run();
  });
}

}  // namespace tarvoku
