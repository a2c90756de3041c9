// The mixdown that finishes a beat's stems: reverb, bus filters, saturation,
// loudness targets, kick ducking, stereo width and edge fades. The schedule
// is in mixdown.cpp; the units in bus_filter, reverb and mix_steps.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tarvoku/stem_buffers.h"
#include "tarvoku/style_profiles.h"

namespace tarvoku {

struct MixProfile {
  float reverb_time;
  float comb_damping;
  float drums_lowpass;
  float drums_drive;
  float bass_drive;
  float music_highpass;
  float music_lowpass;
  float music_drive;  // 0: none
  float voice_drive;  // 0: none
  float drums_target;
  float bass_target;
  float music_target;
  float voice_target;
  float duck_depth;
};

const MixProfile& mix_profile(Style style);

// The whole chain, in place, ending with the subnormals flushed (see
// subnormals.h). Independent steps may run on up to `threads` threads (0:
// one per core); the result does not depend on the count.
// With `voiced`, the voices are still being rendered on other threads
// (render_voice_events): the mixdown reads a frame of the stems or the send
// only once `voiced` has passed it.
void mix_down(StemBuffers& buffers, const StyleProfile& style, unsigned threads,
              const detail::Progress* voiced = nullptr);

void bus_filter(std::span<float> buffer, float sample_rate, float highpass_hz, float lowpass_hz);
void saturate(std::span<float> buffer, float drive);
void normalize_loudness(std::span<float> buffer, float target_db);
// One channel (0 left, 1 right) of the reverb return, written into the
// interleaved `out` (same length as the send bus).
void render_reverb_channel(std::span<const float> send, std::span<float> out, int channel,
                           std::uint64_t loop_frames, float sample_rate, float reverb_time,
                           float damping);
std::vector<float> render_reverb(std::span<const float> send, std::uint64_t loop_frames,
                                 float sample_rate, float reverb_time, float damping);
std::vector<float> duck_envelope(std::span<const std::uint64_t> kick_frames,
                                 std::uint64_t loop_frames, float sample_rate, float depth);
void apply_width(std::span<float> buffer, float width);
void fade_edges(std::span<float> buffer, std::uint64_t loop_frames, float sample_rate);

}  // namespace tarvoku
