// The renderer's memory: how many beats fit side by side, each worker's
// buffers kept from beat to beat, a single beat's faulted in while the bank
// decodes, and what is left for the exit to take back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "options.h"
#include "tarvoku/beat_setup.h"
#include "tarvoku/generate_beat.h"
#include "tarvoku/sample_bank.h"

namespace tarvoku::cli {

// The memory a beat of `o` holds for each frame of its loop while it is
// rendered and written, `sound_files` files at once (the mix, the stems).
double bytes_per_frame(const CliOptions& o, std::size_t sound_files);

// Beats rendered side by side for `count` beats whose longest loop has
// `longest_frames` frames: as many as the cores, and as 4 GB holds at that
// length and `bytes_per_frame`, at least 1.
unsigned beats_at_once(std::uint64_t longest_frames, double bytes_per_frame, std::size_t count);

// How a batch runs: beats at once, threads for each, its longest loop and
// the order the beats start in, longest loops first: each worker's first
// beat is then about as long as any it renders later, so that later ones
// find its buffers long enough, and the last to start are the shortest, so
// that the cores run out of work together. From the beats' plans alone.
struct BatchPlan {
  unsigned beats_at_once = 1;
  unsigned threads_per_beat = 0;
  std::uint64_t longest_frames = 0;
  std::vector<std::size_t> order;
};
BatchPlan plan_batch(std::span<const BeatRequest> requests, double bytes_per_frame);

// Threads for each of `beats` side by side (0: every core, for one beat):
// twice each beat's share of the cores, at most all of them, so that fewer
// beats than cores keep them all busy.
unsigned threads_per_beat(unsigned beats);

// Threads for the beat that starts `k`-th in `plan.order` beside others:
// the plan's, and more for each of the last beats, fewer than the beats at
// once, so that cores whose workers have no beat left can help them.
unsigned threads_for_beat(const BatchPlan& plan, std::size_t k);

// The calling thread's render buffers, kept from beat to beat: fresh memory
// costs a page fault and a zeroing for every page.
RenderWorkspace& thread_workspace();

// The first `floats` of the calling thread's mix buffer, grown if shorter;
// what it holds is left from before. It is the workspace's reverb return,
// scratch that no render needs between renders: a beat's mix takes no
// memory of its own, already faulted in.
std::span<float> thread_mix_buffer(std::size_t floats);

// Frees the calling thread's render buffers. A worker thread calls it
// before it ends: they are not freed on their own at thread exit.
void drop_thread_buffers();

// The embedded bank, decoded while other threads size and zero the buffers
// of `request`'s beat in this thread's workspace (its length needs
// only the manifest): work that would otherwise follow.
SampleBank load_bank_with_buffers_for(const BeatRequest& request);

// Keeps a finished single beat's buffers until the process ends (main
// leaves by _Exit): handing back a few hundred MB page by page takes some
// 15 ms, and the system takes them back whole. A later call lets go of the
// buffers of the one before.
void keep_until_exit(std::array<std::vector<float>, kStemCount>&& stems, std::vector<float>&& mix);

}  // namespace tarvoku::cli
