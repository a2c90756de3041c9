// What the host interface layer hands the instrument for one block.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace tarvoku {

struct TransportInfo {
  bool playing = false;
  std::optional<double> tempo;             // BPM
  std::optional<std::int64_t> position_samples;
  std::optional<double> position_seconds;
  std::optional<double> position_beats;    // quarter notes
  float sample_rate = 44100.0f;
};

enum class NoteEventKind : std::uint8_t { note_on, note_off, other };

struct NoteEvent {
  NoteEventKind kind = NoteEventKind::other;
  std::uint32_t sample_offset = 0;  // ignored: every event acts at the block start
};

// One stereo (or narrower) output bus: channel pointers, `channels` of them.
struct OutputBus {
  float* const* channels = nullptr;
  std::uint32_t channel_count = 0;
};

struct ProcessBlock {
  std::uint32_t frames = 0;
  // Either may be null (a host that connects no main output, or one
  // channel): the stems and the loop position move on all the same.
  float* main_left = nullptr;
  float* main_right = nullptr;
  std::span<const OutputBus> aux;  // none ("Stereo") or four ("Mix and stems")
  TransportInfo transport;
  std::span<const NoteEvent> notes;
  // The host renders offline (a bounce): a block whose posted request has no
  // beat yet waits, bounded, for its publication instead of playing silence.
  bool offline = false;
};

enum class ProcessStatus : std::uint8_t { keep_alive };

}  // namespace tarvoku
