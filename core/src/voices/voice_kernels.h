// The per-note kernels behind the voices, shared by direct rendering and the
// replay of recorded events. Each kernel renders one note restricted to a
// range of loop frames: frames of the note before the range still run their
// recurrences (read position, filter states, phases) but write nothing, so
// the floats inside the range get exactly the values a full render gives.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "tarvoku/stem_buffers.h"

namespace tarvoku::detail {

struct FrameRange {
  std::uint64_t begin = 0;  // loop frames [begin, end)
  std::uint64_t end = 0;
};

inline FrameRange whole_loop(const StemBuffers& buffers) { return {0, buffers.loop_frames}; }

// Loop frames [lo, hi) of a note starting at `start` that sounds `frames`
// frames, as note frames [j0, j1); false when they do not meet.
inline bool note_window(std::uint64_t start, std::uint64_t frames, FrameRange range, std::uint64_t& j0,
                 std::uint64_t& j1) {
  const std::uint64_t lo = std::max(range.begin, start);
  const std::uint64_t hi = std::min(range.end, start + frames);
  if (lo >= hi) return false;
  j0 = lo - start;
  j1 = hi - start;
  return true;
}

// Frames from start_frame to the end of the loop (and of the buffers a note
// writes), 0 when the start lies at or past it.
std::uint64_t room_after(const StemBuffers& buffers, std::uint32_t stem, std::uint64_t start_frame);

// Frames each kind of note sounds for; 0 means it adds nothing.
std::uint64_t sample_event_frames(const StemBuffers& buffers, const SampleVoiceEvent& event);
std::uint64_t supersaw_event_frames(const StemBuffers& buffers, const SupersawEvent& event);
std::uint64_t sine_bass_event_frames(const StemBuffers& buffers, const SineBassEvent& event);

// What a note carries from one frame to the next.
struct SampleState {
  double p = 0.0;  // read position
  float s1 = 0.0f;
  float s2 = 0.0f;
};

// Steps the supersaw's filter coefficient along a note. The cutoff only
// moves while its envelope still lifts it; the sine is taken only when the
// cutoff actually changed.
struct SawCoeffs {
  float cutoff = 0.0f;
  float env = 0.0f;
  float limit = 0.0f;
  float rate = 0.0f;
  bool settled = false;
  float last_fc = std::numeric_limits<float>::quiet_NaN();
  float g = 0.0f;

  float at(std::uint64_t j);  // frames in order, from 0
};

struct SawState {
  std::array<float, 5> phase{};
  float low[2] = {0.0f, 0.0f};
  float band[2] = {0.0f, 0.0f};
  SawCoeffs coeffs;
};

struct SineState {
  float phase = 0.0f;
  bool swept = false;  // the pitch sweep has reached exactly 1
};

// The filter coefficients of saw notes sharing a cutoff and env amount, and
// the sine bass's pitch sweep: both depend on the frame of the note only, so
// one table serves every note that uses them. Values are computed by the very
// code the notes would run themselves.
std::vector<float> saw_coeff_table(float cutoff, float env_amount, float sample_rate,
                                   std::uint64_t frames);
std::vector<float> sine_sweep_table(float sample_rate, std::uint64_t frames);

// Render the part of a note inside `range`. `resume` is the note's state at
// the range start when the note began before it; without it the note runs
// its earlier frames first, writing nothing. A table, when given, must cover
// the note's frames.
void render_sample_event(StemBuffers& buffers, const SampleVoiceEvent& event, FrameRange range,
                         const SampleState* resume = nullptr);
void render_supersaw_event(StemBuffers& buffers, const SupersawEvent& event, FrameRange range,
                           const float* coeff_table = nullptr, const SawState* resume = nullptr);
void render_sine_bass_event(StemBuffers& buffers, const SineBassEvent& event, FrameRange range,
                            const float* sweep_table = nullptr, const SineState* resume = nullptr);

// The states of a note at the given note frames (ascending, each below the
// note's frame count), found by running its recurrences without writing.
void sample_event_states(const StemBuffers& buffers, const SampleVoiceEvent& event,
                         std::span<const std::uint64_t> frames, SampleState* out);
void supersaw_event_states(const StemBuffers& buffers, const SupersawEvent& event,
                           const float* coeff_table, std::span<const std::uint64_t> frames,
                           SawState* out);
void sine_bass_event_states(const StemBuffers& buffers, const SineBassEvent& event,
                            const float* sweep_table, std::span<const std::uint64_t> frames,
                            SineState* out);

}  // namespace tarvoku::detail
