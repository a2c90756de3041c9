// The render target of one beat and the three sample voices.
//
// Voices either render at once into the stems or, when `deferred` is set,
// append a VoiceEvent that render_voice_events() replays later. Replaying the
// events in their recorded order adds into every float in the same order as
// rendering at once, so both give bit-identical stems; the deferred form lets
// the replay run on several threads, each over its own range of frames.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <string_view>
#include <variant>
#include <vector>

#include "tarvoku/beat_rng.h"
#include "tarvoku/sample_bank.h"

namespace tarvoku {

enum StemIndex : std::uint32_t { kDrumsStem = 0, kBassStem = 1, kMusicStem = 2, kVoiceStem = 3 };
inline constexpr std::uint32_t kStemCount = 4;
inline constexpr std::array<std::string_view, kStemCount> kStemNames{"Drums", "Bass", "Music",
                                                                      "Voice"};

// How a sampled note sounds (all levels linear).
struct SampleNote {
  float max_seconds = 0.0f;
  float gain = 0.0f;
  float pan = 0.0f;
  float send = 0.0f;
  float cutoff = 15000.0f;  // 15000 and above: no filter
};

// How a supersaw note sounds.
struct SawNote {
  float seconds = 0.0f;
  float gain = 0.0f;
  float cutoff = 0.0f;
  float env_amount = 0.0f;
  float spread = 0.0f;
  float send = 0.0f;
};

// How a sine-bass note sounds.
struct SineBassNote {
  float seconds = 0.0f;
  float gain = 0.0f;
  float drive = 1.0f;  // above 0
};

struct SampleVoiceEvent {
  std::uint32_t stem = 0;
  const SampleEntry* entry = nullptr;  // the region played (for note listings)
  std::uint64_t sample_offset = 0;
  std::uint64_t sample_length = 0;
  std::uint64_t start_frame = 0;
  float semitones = 0.0f;
  SampleNote note;
};

struct SupersawEvent {
  std::uint32_t stem = 0;
  std::uint64_t start_frame = 0;
  float pitch = 0.0f;
  SawNote note;
  std::array<float, 5> start_phases{};  // drawn when the note was placed
};

struct SineBassEvent {
  std::uint64_t start_frame = 0;
  float pitch = 0.0f;
  SineBassNote note;
};

using VoiceEvent = std::variant<SampleVoiceEvent, SupersawEvent, SineBassEvent>;

struct StemBuffers {
  std::array<std::vector<float>, kStemCount> stems;  // 2 * loop_frames each, interleaved
  std::vector<float> send;                            // the effect-send bus, same layout
  // The mixdown's scratch, used when it already has the length it needs
  // (2 * loop_frames and loop_frames): the reverb return and the ducking.
  std::vector<float> reverb_return;
  std::vector<float> duck;
  std::vector<std::uint64_t> kick_frames;
  const SampleBank* bank = nullptr;
  std::uint64_t loop_frames = 0;
  float sample_rate = 0.0f;
  BeatRng voice_rng;
  float seconds_per_beat = 0.0f;
  float swing = 0.5f;
  // When set, voices record here instead of rendering.
  std::vector<VoiceEvent>* deferred = nullptr;
  // When set, the caller may raise it to say the render is no longer wanted:
  // the render then stops at its next check (throw_if_stopped).
  const std::atomic<bool>* stop = nullptr;
  // Composing without stems (only the notes are wanted): the notes get the
  // loop's room as if the buffers were there.
  bool notes_only = false;
  // The stems and the send hold a previous render's floats: the replay
  // zeroes each of its ranges just before adding its notes there, while
  // the memory is about to be used (render_voice_events).
  bool zero_in_replay = false;
};

// What a render stopped through StemBuffers::stop throws.
struct RenderStopped : std::exception {
  const char* what() const noexcept override { return "render stopped"; }
};

// A safe point: between stages, and at the start of tasks that no other task
// waits for (see parallel_for).
inline void throw_if_stopped(const StemBuffers& buffers) {
  if (buffers.stop != nullptr && buffers.stop->load(std::memory_order_relaxed)) throw RenderStopped();
}

// Memory a caller keeps from one render to the next, so that a render
// reuses warm pages instead of faulting in and zeroing fresh ones. The stems
// move out with each beat; recycle_stems() hands a finished beat's back.
struct RenderWorkspace {
  std::array<std::vector<float>, kStemCount> stems;
  std::vector<float> send;
  std::vector<float> reverb_return;
  std::vector<float> duck;
};

void recycle_stems(RenderWorkspace& workspace,
                   std::array<std::vector<float>, kStemCount>&& stems);

// `threads` (0: one per core) zero the buffers side by side: for a long loop
// at a high rate that is a hundred megabytes or more of fresh pages. With a
// workspace the buffers take its memory (and leave it empty). With
// `zero_in_replay`, memory the workspace already had is left for the voice
// replay to zero (StemBuffers::zero_in_replay); only the replay may then
// write the stems and the send.
StemBuffers make_stem_buffers(const SampleBank& bank, std::uint64_t loop_frames, float sample_rate,
                              BeatRng rng, float seconds_per_beat, float swing,
                              unsigned threads = 1, RenderWorkspace* workspace = nullptr,
                              bool zero_in_replay = false);

void render_sample(StemBuffers& buffers, std::uint32_t stem, std::uint64_t sample_offset,
                   std::uint64_t sample_length, std::uint64_t start_frame, float semitones,
                   const SampleNote& note);

void render_named_sample(StemBuffers& buffers, std::uint32_t stem, std::string_view name,
                         std::uint64_t variant, std::uint64_t start_frame, float semitones,
                         const SampleNote& note);

void render_pitched_sample(StemBuffers& buffers, std::uint32_t stem, std::string_view name,
                           std::uint64_t start_frame, float pitch, const SampleNote& note);

namespace detail {
class Progress;
}

// Renders the events into buffers.stems and buffers.send, in order, splitting
// the loop into frame ranges over up to `threads` threads (0: one per core).
// The replay lives in voice_replay.cpp, the sample voice in sample_voice.cpp.
// With `voiced`, the ranges run in loop order and `voiced` is published
// with the frame up to which every range is done, so that a mixdown on
// other threads can follow (mix_down); it reaches the loop end however the
// replay ends.
void render_voice_events(StemBuffers& buffers, const std::vector<VoiceEvent>& events,
                         unsigned threads, detail::Progress* voiced = nullptr);

// Frames a recorded event actually sounds (after the loop end and the region
// end cut it short).
std::uint64_t sounded_frames(const StemBuffers& buffers, const VoiceEvent& event);

}  // namespace tarvoku
