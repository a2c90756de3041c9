// The in-process test host's buffers and blocks.
#include "host_driver.h"

#include <algorithm>
#include <thread>

namespace tarvoku::test {

// Builds one set of sample buffers up front and pushes them through the instrument block by block.
// Each aux bus points into aux_channels_, whose pointers lead into the aux_ vectors, so those
// vectors must keep their size and place once built. start() belongs before the first run(), and
// run_until_current() is a loop over run().
HostDriver::HostDriver(Instrument& instrument, float sample_rate, Layout layout,
                       std::uint32_t max_frames)
    : instrument_(instrument), sample_rate_(sample_rate), layout_(layout),
      left_(max_frames), right_(max_frames) {
  transport.sample_rate = sample_rate;
  for (std::size_t k = 0; k < aux_.size(); ++k) {
    for (std::size_t c = 0; c < 2; ++c) {
      aux_[k][c].resize(max_frames);
      aux_channels_[k][c] = aux_[k][c].data();
    }
    aux_buses_[k] = OutputBus{aux_channels_[k].data(), 2};
  }
}

void HostDriver::start() {
  instrument_.activate(sample_rate_);
  instrument_.reset();
}

void HostDriver::run(std::uint32_t frames, std::span<const NoteEvent> notes) {
  // A longer request is cut to the buffer size, so 5000 frames on a 4096-frame driver process, and
  // advance the transport by, 4096.
  frames = std::min<std::uint32_t>(frames, static_cast<std::uint32_t>(left_.size()));
  frames_ = frames;
  // The whole buffer is filled, not just this block's part, so a write past the block's end shows
  // up in left_buffer().
  std::fill(left_.begin(), left_.end(), fill);
  std::fill(right_.begin(), right_.end(), fill);
  for (auto& bus : aux_) {
    for (auto& channel : bus) std::fill(channel.begin(), channel.end(), fill);
  }
  ProcessBlock block;
  block.frames = frames;
  block.main_left = main_left_given ? left_.data() : nullptr;
  block.main_right = main_right_given ? right_.data() : nullptr;
  if (layout_ == Layout::stems) block.aux = std::span<const OutputBus>(aux_buses_);
  block.transport = transport;
  block.notes = notes;
  block.offline = offline;
  instrument_.process(block);
  // Moved only after process(), so the block sees the position of its own first frame.
  if (advance && transport.playing && transport.position_samples) {
    *transport.position_samples += frames;
  }
}

bool HostDriver::run_until_current(std::uint32_t block, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // At least one block runs even with a zero timeout.
    run(block);
    const PlaybackState state = instrument_.playback_state();
    if (state.has_beat && state.beat_request == state.last_request) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace tarvoku::test
