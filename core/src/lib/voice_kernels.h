// The per-note kernels behind the voices, shared by direct rendering and the
// replay of recorded events. Each kernel renders one note restricted to a
// range of loop frames: frames of the note before the range still run their
// recurrences (read position, filter states, phases) but write nothing, so
// the floats inside the range get exactly the values a full render gives.
#pragma once

#include <cstdint>
#include <limits>

#include "stem_buffers.h"

namespace tarvoku::detail {

inline constexpr float kTwoPi = 6.2831855f;
inline constexpr float kPi = 3.1415927f;

struct FrameRange {
  std::uint64_t begin = 0;  // loop frames [begin, end)
  std::uint64_t end = 0;
};

inline FrameRange whole_loop(const StemBuffers& buffers) { return {0, buffers.loop_frames}; }

// Float to a frame or sample count: truncates toward zero; negatives and NaN
// give 0, values past the range saturate.
inline std::uint64_t to_count(float x) {
  if (!(x >= 1.0f)) return 0;
  if (x >= 18446744073709551616.0f) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(x);
}

// Frames from start_frame to the end of the loop (and of the buffers a note
// writes), 0 when the start lies at or past it.
std::uint64_t room_after(const StemBuffers& buffers, std::uint32_t stem, std::uint64_t start_frame);

// Frames each kind of note sounds for; 0 means it adds nothing.
std::uint64_t sample_event_frames(const StemBuffers& buffers, const SampleVoiceEvent& event);
std::uint64_t supersaw_event_frames(const StemBuffers& buffers, const SupersawEvent& event);
std::uint64_t sine_bass_event_frames(const StemBuffers& buffers, const SineBassEvent& event);

void render_sample_event(StemBuffers& buffers, const SampleVoiceEvent& event, FrameRange range);
void render_supersaw_event(StemBuffers& buffers, const SupersawEvent& event, FrameRange range);
void render_sine_bass_event(StemBuffers& buffers, const SineBassEvent& event, FrameRange range);

}  // namespace tarvoku::detail
