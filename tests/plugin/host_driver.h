// A small in-process host: runs blocks through an Instrument with a
// transport and note events, the way a host interface layer would, so the
// engine is tested without any plug-in interface.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "instrument.h"
#include "process_block.h"

namespace tarvoku::test {

enum class Layout { stereo, stems };

class HostDriver {
 public:
  // Buffers for blocks of up to max_frames are allocated here, never in run().
  HostDriver(Instrument& instrument, float sample_rate, Layout layout = Layout::stems,
             std::uint32_t max_frames = 4096);

  // Activates and resets the instrument at the driver's sample rate.
  void start();

  // One process() call. The outputs are first filled with `fill` (a host
  // clears them; tests use other values to see what process() wrote).
  // When `advance` is set and the transport plays with a sample position,
  // that position moves on by the block length afterwards.
  void run(std::uint32_t frames, std::span<const NoteEvent> notes = {});

  // Runs blocks of `block` frames until the instrument plays a beat made
  // for its last posted request; false after `timeout` of wall time.
  bool run_until_current(std::uint32_t block, std::chrono::milliseconds timeout);

  TransportInfo transport;
  bool offline = false;
  bool advance = true;
  float fill = 0.0f;
  // Which main channels the block hands over (a host may connect none).
  bool main_left_given = true;
  bool main_right_given = true;

  // The last block's outputs, `frames` long.
  std::span<const float> left() const { return {left_.data(), frames_}; }
  std::span<const float> right() const { return {right_.data(), frames_}; }
  std::span<const float> aux_left(std::size_t stem) const { return {aux_[stem][0].data(), frames_}; }
  std::span<const float> aux_right(std::size_t stem) const { return {aux_[stem][1].data(), frames_}; }

  // The whole buffers, past the last block's length too.
  std::span<const float> left_buffer() const { return left_; }
  std::span<const float> aux_left_buffer(std::size_t stem) const { return aux_[stem][0]; }

  Instrument& instrument() { return instrument_; }
  float sample_rate() const { return sample_rate_; }

 private:
  Instrument& instrument_;
  float sample_rate_;
  Layout layout_;
  std::uint32_t frames_ = 0;
  std::vector<float> left_;
  std::vector<float> right_;
  std::array<std::array<std::vector<float>, 2>, 4> aux_;
  std::array<std::array<float*, 2>, 4> aux_channels_{};
  std::array<OutputBus, 4> aux_buses_{};
};

// Polls `done` every millisecond; false once `timeout` of wall time passed.
bool wait_for(const std::function<bool()>& done,
              std::chrono::milliseconds timeout = std::chrono::seconds(5));

inline NoteEvent note_on() { return NoteEvent{NoteEventKind::note_on, 0}; }
inline NoteEvent note_off() { return NoteEvent{NoteEventKind::note_off, 0}; }

}  // namespace tarvoku::test
