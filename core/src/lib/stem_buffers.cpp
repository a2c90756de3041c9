/*
 * Plays sampled notes into interleaved stereo stems and a shared send buffer, and replays recorded
 * notes of three kinds on several threads. A sampled note is either rendered at once over the
 * whole loop or, while a deferred list is set, recorded for render_voice_events. Both ways work
 * out the same plan from the event, so a note split over frame ranges goes on from its exact read
 * position and filter state. The replay measures the notes, builds the tables they share, finds
 * their states at range starts and only then writes, since each stage reads what the one before
 * filled in.
 */
#include "stem_buffers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <type_traits>

#include "parallel.h"
#include "voice_kernels.h"

namespace tarvoku {

StemBuffers make_stem_buffers(const SampleBank& bank, std::uint64_t loop_frames, float sample_rate,
                              BeatRng rng, float seconds_per_beat, float swing, unsigned threads) {
  StemBuffers buffers;
  // On several threads the page faults of the fresh buffers overlap.
  parallel_for(kStemCount + 1, threads, [&](std::size_t k) {
    (k < kStemCount ? buffers.stems[k] : buffers.send).assign(2 * loop_frames, 0.0f);
  });
  // Only the address is kept, so the bank must outlive the buffers and stay in place.
  buffers.bank = &bank;
  buffers.loop_frames = loop_frames;
  buffers.sample_rate = sample_rate;
  buffers.voice_rng = rng;
  buffers.seconds_per_beat = seconds_per_beat;
  buffers.swing = swing;
  return buffers;
}

namespace detail {

std::uint64_t room_after(const StemBuffers& buffers, std::uint32_t stem,
                         std::uint64_t start_frame) {
  if (stem >= kStemCount) return 0;
  // Left and right alternate, so half the float count is the frame count. The shortest of the
  // three wins: a loop of 1000 frames with 1800 floats of send has 900 usable frames, and a start
  // at 850 leaves room for 50.
  const std::uint64_t frames = std::min({buffers.loop_frames, buffers.stems[stem].size() / 2,
                                         buffers.send.size() / 2});
  return start_frame < frames ? frames - start_frame : 0;
}

namespace {

// Everything one sampled note needs, worked out once from its event.
struct SamplePlan {
  const float* src = nullptr;  // the region
  std::uint64_t length = 0;
  double step = 0.0;  // source samples per output frame
  float coeff = 0.0f;
  bool filtered = false;
  std::uint64_t n = 0;  // planned frames: the envelope is laid out on these
  float fade = 1.0f;
  float gain_l = 0.0f;
  float gain_r = 0.0f;
  float send = 0.0f;
  // Can be less than n when the loop ends first. The fade still counts from n, so such a note is
  // cut off rather than faded at the loop end.
  std::uint64_t frames = 0;     // frames actually sounded
  std::uint64_t fade_from = 0;  // first frame whose envelope is below 1
};

// The read position of frame j is the running sum of `step`, so it can only be
// known exactly by adding. The region end can cut a note short only when float
// rounding made n too large, which the bound below rules out for all but huge
// regions; those are walked.
std::uint64_t frames_inside_region(double step, std::uint64_t length, std::uint64_t frames) {
  if (frames == 0) return 0;
  const double last = static_cast<double>(length - 1);
  const double reach = static_cast<double>(frames - 1) * step;
  // Each addition errs by at most 2^-53 of the position, so 2^-50 times the frame count leaves an
  // eightfold margin. A region of 1000 samples at step 1 plans 998 frames, reaches 997 and stays
  // below 999, so no walk is needed.
  const double slack = static_cast<double>(frames) * (reach + step) * 0x1p-50 + 1e-6;
  if (reach + slack < last) return frames;
  double p = 0.0;
  for (std::uint64_t j = 0; j < frames; ++j) {
    if (p >= last) return j;
    p += step;
  }
  return frames;
}

// Returns true only for a note that sounds at least one frame; after false the plan may be half
// filled and must not be used. It depends on nothing but the buffers and the event, so measuring,
// resuming and rendering a note agree on its length.
bool plan_sample(const StemBuffers& buffers, const SampleVoiceEvent& event, SamplePlan& plan) {
  const SampleBank* bank = buffers.bank;
  if (bank == nullptr || event.sample_length < 3) return false;
  // The offset is checked first so that the subtraction cannot wrap, and offset + length, which
  // could overflow, is never formed.
  if (event.sample_offset > bank->samples.size() ||
      event.sample_length > bank->samples.size() - event.sample_offset) {
    return false;
  }
  const std::uint64_t room = room_after(buffers, event.stem, event.start_frame);
  if (room == 0) return false;

  const float rate = buffers.sample_rate;
  const SampleNote& note = event.note;
  const float step = (std::exp2(event.semitones / 12.0f) * bank->rate) / rate;
  // Stopping two samples short leaves the interpolation a sample to its right: 1000 samples at
  // step 2 allow 499 frames, the last of them read at 996.
  const std::uint64_t by_region =
      to_count(static_cast<float>(event.sample_length - 2) / step);
  const std::uint64_t by_time = to_count(note.max_seconds * rate);
  plan.n = std::min(by_region, by_time);
  if (plan.n == 0) return false;

  plan.src = bank->samples.data() + event.sample_offset;
  plan.length = event.sample_length;
  plan.step = static_cast<double>(step);
  plan.filtered = note.cutoff < 15000.0f;
  plan.coeff = 1.0f - std::exp((-kTwoPi * note.cutoff) / rate);
  // At 48000 Hz the fade takes 960 frames, but no more than half the note: 1000 frames fade over
  // 500. The floor of 1 keeps it usable as a divisor for a one-frame note.
  plan.fade = std::max(std::min(0.02f * rate, static_cast<float>(plan.n) / 2.0f), 1.0f);
  plan.gain_l = std::min(1.0f - note.pan, 1.0f) * note.gain;
  plan.gain_r = std::min(1.0f + note.pan, 1.0f) * note.gain;
  plan.send = note.send;
  plan.frames = frames_inside_region(plan.step, plan.length, std::min(plan.n, room));

  // e = (n - j) / F falls below 1 only in the last F frames; find where,
  // using the very expression of the envelope.
  auto below_full = [&](std::uint64_t j) {
    return static_cast<float>(plan.n - j) / plan.fade < 1.0f;
  };
  const auto whole_fade = static_cast<std::uint64_t>(std::ceil(plan.fade));
  // A first guess that the two loops correct, since rounding can move the edge either way. With n
  // = 48000 and F = 960 the guess is 47040, where e is exactly 1, so the second loop goes on to
  // 47041.
  std::uint64_t from = plan.n > whole_fade ? plan.n - whole_fade : 0;
  while (from > 0 && below_full(from - 1)) --from;
  while (from < plan.n && !below_full(from)) ++from;
  plan.fade_from = from;
  return plan.frames > 0;
}

// Frames [j0, j1) of a note. out and send point at the note's first frame.
template <bool kFiltered, bool kWrite, bool kSend, bool kFade>
void run_sample(const SamplePlan& plan, SampleState& st, std::uint64_t j0, std::uint64_t j1,
                float* out, float* send) {
  const float* src = plan.src;
  const std::uint64_t last = plan.length - 1;
  const double step = plan.step;
  const float c = plan.coeff;
  const float gl = plan.gain_l;
  const float gr = plan.gain_r;
  const float amount = plan.send;
  const float fade = plan.fade;
  const std::uint64_t n = plan.n;
  double p = st.p;
  float s1 = st.s1;
  float s2 = st.s2;
  for (std::uint64_t j = j0; j < j1; ++j) {
    const auto i = static_cast<std::uint64_t>(p);
    const auto t = static_cast<float>(p - static_cast<double>(i));
    // Silence precedes the region. Subtracting `inner`, 0 or 1, keeps the index from wrapping
    // below zero at the first sample.
    const bool inner = i != 0;
    const float ym1 = inner ? src[i - inner] : 0.0f;
    const float y0 = src[i];
    const float y1 = src[i + 1];
    // i + 1 is inside the region because p stays below last, but i + 2 can be one past it: with
    // 1000 samples and i = 998, both y1 and y2 are sample 999.
    const float y2 = src[std::min(i + 2, last)];
    // Catmull-Rom interpolation, which passes through y0 at t = 0 and y1 at t = 1. For the points
    // 0, 0, 1, 1 and t = 0.5, a is -2, b is 3 and v comes to 0.5.
    const float a = ((3.0f * (y0 - y1)) + y2) - ym1;
    const float b = (((2.0f * ym1) - (5.0f * y0)) + (4.0f * y1)) - y2;
    float v = y0 + ((0.5f * t) * ((y1 - ym1) + (t * (b + (t * a)))));
    if constexpr (kFiltered) {
      s1 += (v - s1) * c;
      s2 += (s1 - s2) * c;
      v = s2;
    }
    if constexpr (kWrite) {
      float vl;
      float vr;
      if constexpr (kFade) {
        const float e = std::min(static_cast<float>(n - j) / fade, 1.0f);
        vl = (gl * e) * v;
        vr = (gr * e) * v;
      } else {
        vl = gl * v;  // e is exactly 1 here
        vr = gr * v;
      }
      out[2 * j] += vl;
      out[2 * j + 1] += vr;
      if constexpr (kSend) {
        send[2 * j] += vl * amount;
        send[2 * j + 1] += vr * amount;
      }
    }
    p += step;
  }
  st.p = p;
  st.s1 = s1;
  st.s2 = s2;
}

template <bool kFiltered, bool kSend>
void write_sample(const SamplePlan& plan, SampleState& st, std::uint64_t j0, std::uint64_t j1,
                  float* out, float* send) {
  // Either part may be empty: with a fade from 47041, the range [0, 24000) splits at 24000 and the
  // second call does nothing. The first must run first, as both move the same state on.
  const std::uint64_t split = std::clamp(plan.fade_from, j0, j1);
  run_sample<kFiltered, true, kSend, false>(plan, st, j0, split, out, send);
  run_sample<kFiltered, true, kSend, true>(plan, st, split, j1, out, send);
}

// Runs frames [j0, j1) of a note without writing: only what later frames need.
void advance_sample(const SamplePlan& plan, SampleState& st, std::uint64_t j0, std::uint64_t j1) {
  if (plan.filtered) {
    run_sample<true, false, false, false>(plan, st, j0, j1, nullptr, nullptr);
  } else {
    // Without the filter no later frame depends on the audio, so the source is not read at all.
    // The additions are still done one by one: a product would round differently.
    for (std::uint64_t j = j0; j < j1; ++j) st.p += plan.step;
  }
}

}  // namespace

std::uint64_t sample_event_frames(const StemBuffers& buffers, const SampleVoiceEvent& event) {
  SamplePlan plan;
  return plan_sample(buffers, event, plan) ? plan.frames : 0;
}

// Adds the part of a note that falls in the half-open range. resume must be the state at the frame
// where the range enters the note; without it the note is first run silently from its start, which
// costs time but gives the same floats.
void render_sample_event(StemBuffers& buffers, const SampleVoiceEvent& event, FrameRange range,
                         const SampleState* resume) {
  SamplePlan plan;
  if (!plan_sample(buffers, event, plan)) return;
  const std::uint64_t start = event.start_frame;
  const std::uint64_t lo = std::max(range.begin, start);
  const std::uint64_t hi = std::min(range.end, start + plan.frames);
  if (lo >= hi) return;
  const std::uint64_t j0 = lo - start;
  const std::uint64_t j1 = hi - start;

  SampleState st;
  if (resume != nullptr) {
    st = *resume;
  } else {
    advance_sample(plan, st, 0, j0);
  }
  float* out = buffers.stems[event.stem].data() + 2 * start;
  float* send = buffers.send.data() + 2 * start;
  const bool sends = plan.send > 0.0f;
  if (plan.filtered) {
    if (sends) write_sample<true, true>(plan, st, j0, j1, out, send);
    else write_sample<true, false>(plan, st, j0, j1, out, send);
  } else {
    if (sends) write_sample<false, true>(plan, st, j0, j1, out, send);
    else write_sample<false, false>(plan, st, j0, j1, out, send);
  }
}

// Saves the state at each listed note frame in a single pass. The frames must ascend and not
// exceed the sounded length, since the state only moves forward, and out needs a slot for each.
// When the note cannot sound, out is left as it was.
void sample_event_states(const StemBuffers& buffers, const SampleVoiceEvent& event,
                         std::span<const std::uint64_t> frames, SampleState* out) {
  SamplePlan plan;
  if (!plan_sample(buffers, event, plan)) return;
  SampleState st;
  std::uint64_t j = 0;
  for (std::size_t k = 0; k < frames.size(); ++k) {
    advance_sample(plan, st, j, frames[k]);
    j = frames[k];
    out[k] = st;
  }
}

}  // namespace detail

namespace {

// Records the note when rendering is deferred (only if it can sound), else renders it now.
void play_sample(StemBuffers& buffers, const SampleVoiceEvent& event) {
  if (buffers.deferred != nullptr) {
    if (detail::sample_event_frames(buffers, event) > 0) buffers.deferred->push_back(event);
    return;
  }
  detail::render_sample_event(buffers, event, detail::whole_loop(buffers));
}

void play_entry(StemBuffers& buffers, std::uint32_t stem, const SampleEntry& entry,
                std::uint64_t start_frame, float semitones, const SampleNote& note) {
  play_sample(buffers, SampleVoiceEvent{stem, &entry, entry.offset, entry.length, start_frame,
                                        semitones, note});
}

}  // namespace

void render_sample(StemBuffers& buffers, std::uint32_t stem, std::uint64_t sample_offset,
                   std::uint64_t sample_length, std::uint64_t start_frame, float semitones,
                   const SampleNote& note) {
  play_sample(buffers, SampleVoiceEvent{stem, nullptr, sample_offset, sample_length, start_frame,
                                        semitones, note});
}

void render_named_sample(StemBuffers& buffers, std::uint32_t stem, std::string_view name,
                         std::uint64_t variant, std::uint64_t start_frame, float semitones,
                         const SampleNote& note) {
  if (buffers.bank == nullptr) return;
  const std::vector<const SampleEntry*> named = entries_named(*buffers.bank, name);
  if (named.empty()) return;
  // The variant wraps around: 5 among three entries picks index 2. The empty check above keeps the
  // modulo from dividing by zero.
  play_entry(buffers, stem, *named[variant % named.size()], start_frame, semitones, note);
}

void render_pitched_sample(StemBuffers& buffers, std::uint32_t stem, std::string_view name,
                           std::uint64_t start_frame, float pitch, const SampleNote& note) {
  if (buffers.bank == nullptr) return;
  const SampleEntry* entry = nearest_entry(*buffers.bank, name, pitch);
  if (entry == nullptr) return;
  play_entry(buffers, stem, *entry, start_frame, pitch - entry->root_pitch, note);
}

std::uint64_t sounded_frames(const StemBuffers& buffers, const VoiceEvent& event) {
  return std::visit(
      [&](const auto& e) -> std::uint64_t {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, SampleVoiceEvent>) {
          return detail::sample_event_frames(buffers, e);
        } else if constexpr (std::is_same_v<E, SupersawEvent>) {
          return detail::supersaw_event_frames(buffers, e);
        } else {
          return detail::sine_bass_event_frames(buffers, e);
        }
      },
      event);
}

namespace {

std::uint64_t start_of(const VoiceEvent& event) {
  return std::visit([](const auto& e) { return e.start_frame; }, event);
}

// Map keys are built from bits rather than floats: a NaN would break the ordering, and 0.0 and
// -0.0 keep separate tables.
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
  // The floor of loop * r / ranges without forming that product, which could overflow: 10 frames
  // in 3 ranges start at 0, 3 and 6, and r = 3 gives 10.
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
      // The size passed in is the index the new pair is about to take; an existing key keeps its
      // old one. Notes of 300 and 800 frames with equal settings thus share one table of 800.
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
    // Counts the range starts strictly inside the note. With starts at 0, 100, 200 and 300, a note
    // over [150, 320) has home 1 and two states, for 200 and 300.
    std::size_t r = note.home + 1;
    while (r < ranges && range_begin(r) < note.end) ++r;
    note.states = r - note.home - 1;
    // Each kind of event has its own state array, and a note owns a consecutive stretch of it, so
    // threads filling different notes never write the same slot.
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

  // Indexed by the variant's alternative, so these three lines must follow the order of the types
  // in VoiceEvent.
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
    // Loop frames turned into note frames, in ascending order: the note over [150, 320) gets 50
    // and 150.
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
    for (std::size_t k = 0; k < events.size(); ++k) {
      throw_if_stopped(buffers);
      const NotePlan& note = notes[k];
      if (note.end <= range.begin || note.begin >= range.end) continue;
      // In home the note starts fresh and has no saved state; there the - 1 may wrap, but the
      // index is then not used. With home 1, range 3 reads the second state.
      const std::size_t state = note.first_state + (r - note.home) - 1;  // used when r > home
      std::visit(
          [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, SampleVoiceEvent>) {
              detail::render_sample_event(buffers, e, range,
                                          r > note.home ? &sample_states[state] : nullptr);
            } else if constexpr (std::is_same_v<E, SupersawEvent>) {
              detail::render_supersaw_event(buffers, e, range, note.table,
                                            r > note.home ? &saw_states[state] : nullptr);
            } else {
              detail::render_sine_bass_event(buffers, e, range, note.table,
                                             r > note.home ? &sine_states[state] : nullptr);
            }
          },
          events[k]);
    }
  });
}

}  // namespace tarvoku
