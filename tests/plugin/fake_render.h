// A quick stand-in for the composer: tiny beats whose samples tell which
// frame and stem they came from, plus a gate that holds renders back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "render_handoff.h"

namespace tarvoku::test {

// 40 + beat number frames, so beats of different numbers differ in length.
std::uint64_t fake_loop_frames(const RenderRequest& request);

// Stem k, frame f: left = (k + 1) + 16 f, right = -left. Integers, so any
// sum of stems at unit gain is exact; the four-stem mix is 10 + 64 f.
float fake_left(std::size_t stem, std::uint64_t frame);
inline float fake_mix_left(std::uint64_t frame) { return 10.0f + 64.0f * static_cast<float>(frame); }

std::unique_ptr<RenderedBeat> make_fake_beat(const RenderRequest& request);

// The RenderFunction: publishes make_fake_beat(request), after waiting for
// the gate when it is closed. While held at the gate it stops (publishing
// nothing, logging nothing) once its slot is abandoned.
void render_fake_beat(const RenderRequest& request, ResultSlot& slot);

// A beat whose own steps from sample to sample are small, its seam
// included: stem k is one period of a cosine over 400 + 37 n frames (n the
// beat number), amplitude 0.2, phase 0.3 n + 0.2 k, so the mix is loud at
// the seam and in the middle; right = -0.5 left.
std::unique_ptr<RenderedBeat> make_smooth_beat(const RenderRequest& request);

// The same as render_fake_beat, through the same gate, with smooth beats.
void render_smooth_beat(const RenderRequest& request, ResultSlot& slot);

// Requests rendered so far, in order, and the gate. reset() opens the gate
// and forgets the log; call it before and after each test.
struct FakeRenders {
  static void reset();
  static std::vector<RenderRequest> log();
  static void close_gate();
  static void allow(std::size_t renders);  // lets that many more through, longest held first
  static void open_gate();
  static std::size_t waiting();  // renders currently held at the gate
  static std::size_t stopped();  // renders that gave up at the gate
};

}  // namespace tarvoku::test
