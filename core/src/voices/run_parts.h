// What each voice gives a run of mixed notes (voice_run.h): a note's share of
// the run planned, voiced side by side with others into a row of its own
// where lanes can take it, and written into the stems in its turn.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "tarvoku/stem_buffers.h"
#include "voices/voice_kernels.h"
#include "voices/voice_run.h"

namespace tarvoku::detail {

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
  std::uint64_t frames = 0;     // frames actually sounded
  std::uint64_t fade_from = 0;  // first frame whose envelope is below 1
};

// A sampled note's share of a run: frames [j0, j1) of the note, its state at
// j0. In lanes, the voice of those frames goes to `row`, before panning and
// fading, which are applied when the row is written.
struct SampleRunPart {
  SamplePlan plan;
  SampleState st;
  std::uint32_t stem = 0;
  std::uint64_t start = 0;  // the note's first loop frame
  std::uint64_t j0 = 0;
  std::uint64_t j1 = 0;
  float* row = nullptr;
};

// False when the note adds nothing inside `range`.
bool plan_sample_part(const StemBuffers& buffers, const SampleVoiceEvent& event, FrameRange range,
                      const SampleState* resume, SampleRunPart& part);
// Sampled parts longer than this are written the scalar way, so that rows
// stay small.
inline constexpr std::uint64_t kMaxSampleLaneFrames = std::uint64_t{1} << 19;
// Whether the processor's lanes can voice the part.
bool fits_lanes(const SampleRunPart& part);
// Fills the rows of the parts (kRunNotes at most); `idle_row` takes what
// idle lanes give, up to the longest part.
void voice_samples_in_lanes(std::span<SampleRunPart* const> parts, float* idle_row);
// Adds a part into its stem and the send bus, from its row when voiced.
void write_sample_part(StemBuffers& buffers, SampleRunPart& part, bool voiced);

// What a saw note needs at every frame, worked out once from its event.
struct SawPlan {
  std::array<float, 5> inc{};
  std::array<float, 5> inc_top{};  // 1 - inc
  std::array<float, 5> weight_l{};
  std::array<float, 5> weight_r{};
  std::uint64_t n = 0;
  float rate = 0.0f;
  float end_ramp = 0.0f;
  float gain = 0.0f;
  float body_level = 0.0f;       // the amplitude between attack and fade
  std::uint64_t attack_end = 0;  // first frame at full attack
  std::uint64_t fade_start = 0;  // first frame of the end fade
  float send = 0.0f;
};

// A saw note's share of a run: frames [j0, j1) of the note, its state at j0.
// In lanes, the two filter outputs of each frame go to `row` (left, right)
// and the note's level is applied when the row is written.
struct SawRunPart {
  SawPlan plan;
  SawState st;
  const float* table = nullptr;
  std::uint64_t j0 = 0;
  std::uint64_t j1 = 0;
  float* row = nullptr;
};

// False when the note adds nothing inside `range`.
bool plan_saw_part(const StemBuffers& buffers, const SupersawEvent& event, FrameRange range,
                   const float* table, const SawState* resume, SawRunPart& part);
// Saw parts longer than this are written the scalar way.
inline constexpr std::uint64_t kMaxSawLaneFrames = std::uint64_t{1} << 18;
// Whether the processor's lanes can voice the part: they read its
// coefficients from a table.
bool fits_lanes(const SawRunPart& part);
// Fills the rows of the parts, which all have a table; `idle_row` takes what
// idle lanes give, up to the longest part.
void voice_saws_in_lanes(std::span<SawRunPart* const> parts, float* idle_row);
// Adds a part into the stem and the send bus, from its row when voiced.
void write_saw_part(StemBuffers& buffers, const SupersawEvent& event, SawRunPart& part,
                    bool voiced);

}  // namespace tarvoku::detail
