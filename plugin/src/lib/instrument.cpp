// The instrument: posting render requests, adopting published beats, and
// the playback loop with its fades, volume ramps and outputs.
#include "instrument.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>

#include "instrument_params.h"
#include "stem_ramps.h"
#include "stem_run.h"
#include "render_task.h"
#include "saved_state.h"
#include "tarvoku/subnormals.h"

namespace tarvoku {

namespace {

// Rounds half away from zero and saturates; NaN gives 0.
std::int64_t saturating_round(double v) {
  if (!(v == v)) return 0;
  const double r = std::round(v);
  // The literal rounds up to 2^63, which no longer fits, so the test must be >= to catch every
  // value whose cast would be out of range.
  if (r >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (r <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

// Prefers samples, then seconds, then beats. Beats convert only with a tempo: beat 8 at 120 bpm
// and 48000 Hz is 8 / 120 * 60 * 48000 = 192000 samples.
std::optional<std::int64_t> host_position(const TransportInfo& t) {
  if (t.position_samples) return *t.position_samples;
  const double rate = t.sample_rate;
  if (t.position_seconds) return saturating_round(*t.position_seconds * rate);
  if (t.position_beats && t.tempo) return saturating_round((*t.position_beats / *t.tempo) * 60.0 * rate);
  return std::nullopt;
}

// The result is in [0, loop_frames), and negative positions continue the loop backwards instead of
// mirroring it. With 100 frames, 250 gives 50, -1 gives 99, -100 gives 0 and -101 gives 99 again.
std::uint64_t wrap_position(std::int64_t p, std::uint64_t loop_frames) {
  if (p >= 0) return static_cast<std::uint64_t>(p) % loop_frames;
  // -(p + 1) cannot overflow; p = -1 lands on the last frame.
  const std::uint64_t back = static_cast<std::uint64_t>(-(p + 1)) % loop_frames;
  return loop_frames - 1 - back;
}

// A quarter of a second: 48000 Hz gives 12000 samples. The negated comparison also sends a NaN
// rate to 0, and the upper test keeps the cast in range.
std::uint64_t cooldown_samples(float sample_rate) {
  const double samples = std::floor(0.25 * static_cast<double>(sample_rate));
  if (!(samples > 0.0)) return 0;
  if (samples >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(samples);
}

}  // namespace

struct Instrument::Impl {
  explicit Impl(RenderFunction render_function) : render(render_function) {
    snap_ramps(stem_ramps, params);
  }

  // The slot has shared ownership and can outlive this object, so the flag tells any remaining
  // holder that no beat will be collected any more.
  ~Impl() { slot->abandoned.store(true, std::memory_order_release); }

  InstrumentParams params;
  RenderFunction render;
  std::shared_ptr<ResultSlot> slot = std::make_shared<ResultSlot>();
  RenderExecutorUse executor;

  std::atomic<bool> active{false};
  std::atomic<bool> reload_pending{false};  // set by a state load, acted on by process()
  std::atomic<std::int64_t> offline_wait_ms{60000};

  // Audio thread only (and activate/reset while no block runs).
  StemRamps stem_ramps{};
  std::unique_ptr<RenderedBeat> current_beat;
  // The sound that is leaving fades out over 5 ms while the next one fades
  // in, so that no switch steps: a replaced beat (then held in
  // outgoing_beat), or the current beat itself from where a restart left it.
  struct LeavingVoice {
    const RenderedBeat* beat = nullptr;
    std::uint64_t position = 0;
    float gain = 0.0f;
  };
  LeavingVoice leaving;
  // The replaced beat. Once silent it goes back to the slot, where a quick
  // switch back finds it, or to a worker to be freed.
  std::unique_ptr<RenderedBeat> outgoing_beat;
  RenderRequest last_request;
  std::uint64_t request_cooldown = 0;
  std::uint64_t position = 0;
  float sample_rate = 44100.0f;
  std::int32_t held_notes = 0;
  float fade_gain = 0.0f;
  bool last_post_accepted = false;
  WorkerPriority last_post_priority = WorkerPriority::background;
  bool offline_gave_up = false;  // waited the full limit for last_request once

  void restart() {
    last_request = RenderRequest{};
    snap_ramps(stem_ramps, params);
    if (leaving.gain == 0.0f && current_beat && fade_gain > 0.0f) {
      leaving = {current_beat.get(), position, fade_gain};  // what played, fading out
    }
    position = 0;
    held_notes = 0;
    fade_gain = 0.0f;
  }

  // The new beat enters silent; the one it replaced leaves from where it was.
  void adopted() {
    leaving = {outgoing_beat.get(), position, outgoing_beat ? fade_gain : 0.0f};
    fade_gain = 0.0f;
  }

  // After each block: a replaced beat that has gone silent leaves this thread.
  void let_go_of_silent_beat() {
    if (leaving.gain > 0.0f) return;
    leaving.beat = nullptr;
    if (outgoing_beat && !try_park_beat(*slot, outgoing_beat)) post_beat_release(outgoing_beat);
  }

  bool plays(const RenderRequest& request) const {
    return current_beat && current_beat->request == request;
  }

  // Offline the host waits for the render: it runs at normal priority.
  void post(bool offline) {
    last_post_priority = offline ? WorkerPriority::normal : WorkerPriority::background;
    last_post_accepted = post_render_task(last_request, slot, render, last_post_priority);
  }

  void post_if_due(const RenderRequest& request, std::uint64_t frames, bool offline) {
    const std::uint64_t c = request_cooldown;
    request_cooldown = frames > c ? 0 : c - frames;
    if (request == last_request || c > frames) return;
    last_request = request;
    request_cooldown = cooldown_samples(sample_rate);
    post(offline);
    offline_gave_up = false;
  }

  void pick_up(bool offline) {
    // The next beat waits for the leaving sound to fade out (5 ms at most):
    // cutting it short would step.
    if (leaving.gain > 0.0f) return;
    if (try_adopt_beat(*slot, last_request, current_beat, outgoing_beat)) {
      adopted();
      return;
    }
    if (!offline || !last_post_accepted || offline_gave_up || plays(last_request)) return;
    // Posted live, in the background: the bounce waits for it again at normal priority.
    if (last_post_priority == WorkerPriority::background) post(true);
    if (!last_post_accepted) return;
    const std::chrono::milliseconds limit(offline_wait_ms.load(std::memory_order_relaxed));
    if (wait_and_adopt_beat(*slot, last_request, current_beat, outgoing_beat, limit)) {
      adopted();
    } else {
      offline_gave_up = true;
    }
  }

  // Counts held notes without telling them apart, and each event takes effect for the whole block.
  // Only a note that starts from silence of the keys rewinds the loop; overlapping notes leave it
  // running.
  void take_notes(std::span<const NoteEvent> notes) {
    for (const NoteEvent& note : notes) {
      if (note.kind == NoteEventKind::note_on) {
        if (held_notes == 0) position = 0;
        if (held_notes < std::numeric_limits<std::int32_t>::max()) ++held_notes;
      } else if (note.kind == NoteEventKind::note_off) {
        // Stopping at zero means a stray note-off cannot make the next note-on miss its rewind.
        if (held_notes > 0) --held_notes;
      }
    }
  }

  // The fade has reached its end and no volume is ramping: each further
  // sample would use the same gains.
  bool is_steady(bool engine_active, const StemRamps& ramps) const {
    if (fade_gain != (engine_active ? 1.0f : 0.0f) || leaving.gain > 0.0f) return false;
    for (const ParamSmoother& s : ramps) {
      if (s.steps_left > 0) return false;
    }
    return true;
  }

  // The outputs of a run of frames from frame `at` of the block, the stems
  // from `position` on.
  StemRun run_at(const ProcessBlock& block, const std::array<const float*, kStemCount>& stems,
                 const std::array<float*, kStemCount>& aux_left,
                 const std::array<float*, kStemCount>& aux_right, std::uint32_t at,
                 std::uint32_t n) const {
    StemRun run;
    for (std::size_t k = 0; k < kStemCount; ++k) {
      run.stems[k] = stems[k] + 2 * position;
      if (aux_left[k] != nullptr) {
        run.aux_left[k] = aux_left[k] + at;
        run.aux_right[k] = aux_right[k] + at;
      }
    }
    if (block.main_left != nullptr) run.main_left = block.main_left + at;
    if (block.main_right != nullptr) run.main_right = block.main_right + at;
    run.frames = n;
    return run;
  }

  // While the beat sounds and none is leaving, the fade and the ramps stepped
  // frame by frame as below, their gains kept and the frames played as one
  // run (up to the loop end). Returns the frames played: 0 when the next
  // frame is silent.
  std::uint32_t play_ramping(const ProcessBlock& block, const std::array<const float*, kStemCount>& stems,
                             const std::array<float*, kStemCount>& aux_left,
                             const std::array<float*, kStemCount>& aux_right, std::uint64_t loop_frames,
                             bool engine_active, float fade_step, StemRamps& ramps, std::uint32_t at) {
    constexpr std::uint32_t kMaxRun = 64;
    std::array<std::array<float, kMaxRun>, kStemCount> gains;
    const std::uint32_t limit = std::min(block.frames - at, kMaxRun);
    std::uint32_t n = 0;
    for (; n < limit; ++n) {
      const float fade = engine_active ? std::min(fade_gain + fade_step, 1.0f)
                                       : std::max(fade_gain - fade_step, 0.0f);
      if (!(fade > 0.0f)) break;
      if (position + n >= loop_frames) {
        if (n > 0) break;
        position = 0;
      }
      fade_gain = fade;
      for (std::size_t k = 0; k < kStemCount; ++k) gains[k][n] = advance_smoother(ramps[k]) * fade;
    }
    if (n == 0) return 0;
    StemRun run = run_at(block, stems, aux_left, aux_right, at, n);
    for (std::size_t k = 0; k < kStemCount; ++k) run.gains[k] = gains[k].data();
    run.gain_per_frame = true;
    play_stem_run(run);
    position += n;
    return n;
  }

  // One sample of the leaving voice (at its gain, already stepped) and, when
  // `sounds`, of the current beat, summed stem by stem.
  void play_leaving_sample(const std::array<float*, kStemCount>& aux_left,
                           const std::array<float*, kStemCount>& aux_right,
                           const std::array<float, kStemCount>& volume,
                           const std::array<const float*, kStemCount>& stems, bool sounds,
                           std::uint32_t i, float& left, float& right) {
    const std::uint64_t frames = leaving.beat->loop_frames;
    if (leaving.position >= frames) leaving.position = 0;
    for (std::size_t k = 0; k < kStemCount; ++k) {
      const float* old = leaving.beat->stems[k].data() + 2 * leaving.position;
      const float g_old = volume[k] * leaving.gain;
      float l = old[0] * g_old;
      float r = old[1] * g_old;
      if (sounds) {
        const float g = volume[k] * fade_gain;
        l += stems[k][2 * position] * g;
        r += stems[k][2 * position + 1] * g;
      }
      if (aux_left[k] != nullptr) {
        aux_left[k][i] = l;
        aux_right[k][i] = r;
      }
      left += l;
      right += r;
    }
    ++leaving.position;
  }

  void play(const ProcessBlock& block, bool engine_active) {
    std::array<float*, kStemCount> aux_left{};
    std::array<float*, kStemCount> aux_right{};
    for (std::size_t k = 0; k < kStemCount && k < block.aux.size(); ++k) {
      const OutputBus& bus = block.aux[k];
      if (bus.channels != nullptr && bus.channel_count >= 2 && bus.channels[0] != nullptr &&
          bus.channels[1] != nullptr) {
        aux_left[k] = bus.channels[0];
        aux_right[k] = bus.channels[1];
      }
    }
    std::array<const float*, kStemCount> stems{};
    const std::uint64_t loop_frames = current_beat ? current_beat->loop_frames : 0;
    if (current_beat) {
      for (std::size_t k = 0; k < kStemCount; ++k) stems[k] = current_beat->stems[k].data();
    }

    const float fade_step = 1.0f / (sample_rate * 0.005f);
    retarget_ramps(stem_ramps, params, sample_rate);
    StemRamps ramps = stem_ramps;  // a local copy stays in registers through the loop
    std::array<float, kStemCount> volume{};
    std::uint32_t i = 0;
    while (i < block.frames) {
      if (is_steady(engine_active, ramps)) {
        // Nothing changes from sample to sample until the loop wraps, so the
        // per-sample steps below collapse into plain runs of the same sums.
        if (loop_frames > 0 && fade_gain > 0.0f) {
          if (position >= loop_frames) position = 0;
          const auto n = static_cast<std::uint32_t>(
              std::min<std::uint64_t>(block.frames - i, loop_frames - position));
          std::array<float, kStemCount> gain{};
          StemRun run = run_at(block, stems, aux_left, aux_right, i, n);
          for (std::size_t k = 0; k < kStemCount; ++k) {
            gain[k] = ramps[k].target * fade_gain;
            run.gains[k] = &gain[k];
          }
          play_stem_run(run);
          position += n;
          i += n;
        } else {
          if (block.main_left != nullptr) std::fill(block.main_left + i, block.main_left + block.frames, 0.0f);
          if (block.main_right != nullptr) std::fill(block.main_right + i, block.main_right + block.frames, 0.0f);
          i = block.frames;
        }
        continue;
      }
      if (loop_frames > 0 && !(leaving.gain > 0.0f)) {
        const std::uint32_t n = play_ramping(block, stems, aux_left, aux_right, loop_frames,
                                             engine_active, fade_step, ramps, i);
        i += n;
        if (n > 0) continue;
      }

      fade_gain = engine_active ? std::min(fade_gain + fade_step, 1.0f)
                                : std::max(fade_gain - fade_step, 0.0f);
      for (std::size_t k = 0; k < kStemCount; ++k) volume[k] = advance_smoother(ramps[k]);

      float left = 0.0f;
      float right = 0.0f;
      const bool sounds = loop_frames > 0 && fade_gain > 0.0f;
      if (sounds && position >= loop_frames) position = 0;
      // Here a beat is leaving (or the frame is silent).
      if (leaving.gain > 0.0f) {
        leaving.gain = std::max(leaving.gain - fade_step, 0.0f);
        play_leaving_sample(aux_left, aux_right, volume, stems, sounds, i, left, right);
      }
      if (sounds) ++position;
      if (block.main_left != nullptr) block.main_left[i] = left;
      if (block.main_right != nullptr) block.main_right[i] = right;
      ++i;
    }
    stem_ramps = ramps;
  }

  ProcessStatus process(const ProcessBlock& block) {
    if (reload_pending.exchange(false, std::memory_order_acq_rel)) restart();

    const std::optional<std::int64_t> host_pos = host_position(block.transport);
    RenderRequest request;
    request.style_selector = static_cast<std::uint64_t>(params.sound_index());
    // The parameter's value as the composer reads it: out-of-range values
    // wrap like any other conversion to an unsigned beat number.
    request.beat_number = static_cast<std::uint32_t>(params.beat_number());
    request.host_tempo = block.transport.tempo ? static_cast<float>(*block.transport.tempo) : 0.0f;
    request.sample_rate = sample_rate;

    post_if_due(request, block.frames, block.offline);
    pick_up(block.offline);
    take_notes(block.notes);

    bool engine_active = held_notes > 0;
    if (block.transport.playing) {
      engine_active = true;
      if (host_pos && current_beat) position = wrap_position(*host_pos, current_beat->loop_frames);
      if (host_pos && leaving.beat) leaving.position = wrap_position(*host_pos, leaving.beat->loop_frames);
    }
    if (block.frames > 0) play(block, engine_active);
    let_go_of_silent_beat();
    return ProcessStatus::keep_alive;
  }
};

Instrument::Instrument() : Instrument(&render_beat) {}
Instrument::Instrument(RenderFunction render) : impl_(std::make_unique<Impl>(render)) {}
Instrument::~Instrument() = default;

InstrumentParams& Instrument::params() { return impl_->params; }
const InstrumentParams& Instrument::params() const { return impl_->params; }

bool Instrument::activate(float sample_rate) {
  Impl& s = *impl_;
  // A beat is only ever played at the rate it was rendered for: at another
  // rate the old ones go (no block runs now, so they are freed here) and the
  // output stays silent until the beat for this rate arrives.
  const auto other_rate = [sample_rate](const std::unique_ptr<RenderedBeat>& beat) {
    return beat && !(beat->request.sample_rate == sample_rate);
  };
  if (other_rate(s.current_beat) || other_rate(s.outgoing_beat)) s.leaving = {};
  if (other_rate(s.current_beat)) s.current_beat.reset();
  if (other_rate(s.outgoing_beat)) s.outgoing_beat.reset();
  impl_->sample_rate = sample_rate;
  impl_->last_request = RenderRequest{};
  snap_ramps(impl_->stem_ramps, impl_->params);
  impl_->active.store(true, std::memory_order_release);
  return true;
}

void Instrument::deactivate() { impl_->active.store(false, std::memory_order_release); }

bool Instrument::is_active() const { return impl_->active.load(std::memory_order_acquire); }

void Instrument::reset() {
  impl_->position = 0;
  impl_->held_notes = 0;
  impl_->fade_gain = 0.0f;
  impl_->leaving.gain = 0.0f;
}

ProcessStatus Instrument::process(const ProcessBlock& block) {
  // Gains and fades scale the smallest stem values into subnormals, which
  // would slow this thread and every effect on our outputs.
  const ScopedFlushToZero flush_to_zero;
  return impl_->process(block);
}

std::string Instrument::save_state_document() const { return write_state_document(impl_->params); }

bool Instrument::load_state_document(std::string_view document) {
  const std::optional<ParsedState> state = parse_state_document(document);
  if (!state) return false;
  InstrumentParams& params = impl_->params;
  const std::int32_t sound = params.sound_index();
  const std::int32_t beat = params.beat_number();
  apply_state(params, *state);
  // Only a new beat restarts playback: a host that loads the same settings
  // again and again must not keep the beat it waits for from ever arriving.
  // The volumes then ramp to their new values as they do under automation.
  const bool same_beat = params.sound_index() == sound && params.beat_number() == beat;
  if (is_active() && !same_beat) impl_->reload_pending.store(true, std::memory_order_release);
  return true;
}

PlaybackState Instrument::playback_state() const {
  const Impl& s = *impl_;
  PlaybackState state;
  state.has_beat = s.current_beat != nullptr;
  if (s.current_beat) {
    state.beat_request = s.current_beat->request;
    state.loop_frames = s.current_beat->loop_frames;
  }
  state.last_request = s.last_request;
  state.request_cooldown = s.request_cooldown;
  state.position = s.position;
  state.held_notes = s.held_notes;
  state.fade_gain = s.fade_gain;
  state.leaving_gain = s.leaving.gain;
  state.sample_rate = s.sample_rate;
  return state;
}

void Instrument::set_offline_wait_limit(std::chrono::milliseconds limit) {
  impl_->offline_wait_ms.store(limit.count(), std::memory_order_relaxed);
}

}  // namespace tarvoku
