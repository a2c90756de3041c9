// The stand-in render: fake beats, the render log and the gate.
#include "fake_render.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>

namespace tarvoku::test {

namespace {
std::mutex g_mutex;
std::condition_variable g_changed;
std::vector<RenderRequest> g_log;
bool g_gate_closed = false;
std::size_t g_permits = 0;
std::size_t g_waiting = 0;
std::uint64_t g_arrivals = 0;        // renders that came to the gate
std::vector<std::uint64_t> g_queue;  // arrival numbers of those held, oldest first
std::size_t g_stopped = 0;
}  // namespace

std::uint64_t fake_loop_frames(const RenderRequest& request) {
  return 40 + static_cast<std::uint64_t>(request.beat_number > 0 ? request.beat_number : 0);
}

float fake_left(std::size_t stem, std::uint64_t frame) {
  return static_cast<float>(stem + 1) + 16.0f * static_cast<float>(frame);
}

std::unique_ptr<RenderedBeat> make_fake_beat(const RenderRequest& request) {
  auto beat = std::make_unique<RenderedBeat>();
  beat->request = request;
  beat->loop_frames = fake_loop_frames(request);
  for (std::size_t k = 0; k < beat->stems.size(); ++k) {
    auto& stem = beat->stems[k];
    stem.resize(2 * beat->loop_frames);
    for (std::uint64_t f = 0; f < beat->loop_frames; ++f) {
      stem[2 * f] = fake_left(k, f);
      stem[2 * f + 1] = -fake_left(k, f);
    }
  }
  return beat;
}

std::unique_ptr<RenderedBeat> make_smooth_beat(const RenderRequest& request) {
  auto beat = std::make_unique<RenderedBeat>();
  beat->request = request;
  const double n = request.beat_number;
  beat->loop_frames = 400 + 37 * static_cast<std::uint64_t>(request.beat_number);
  const double frames = static_cast<double>(beat->loop_frames);
  for (std::size_t k = 0; k < beat->stems.size(); ++k) {
    auto& stem = beat->stems[k];
    stem.resize(2 * beat->loop_frames);
    const double phase = 0.3 * n + 0.2 * static_cast<double>(k);
    for (std::uint64_t f = 0; f < beat->loop_frames; ++f) {
      const double v = 0.2 * std::cos(6.283185307179586 * static_cast<double>(f) / frames + phase);
      stem[2 * f] = static_cast<float>(v);
      stem[2 * f + 1] = static_cast<float>(-0.5 * v);
    }
  }
  return beat;
}

namespace {

// Holds the render at the gate; false when it gave up there.
bool pass_gate(const RenderRequest& request, ResultSlot& slot) {
  {
    std::unique_lock lock(g_mutex);
    ++g_waiting;
    const std::uint64_t arrival = g_arrivals++;
    g_queue.push_back(arrival);
    g_changed.notify_all();
    // Permits go to the renders held longest, so that tests know which one
    // passes when several renders run at once. Like the real render, it
    // gives up once its instance has gone; nobody signals that, so look
    // every millisecond.
    const auto may_pass = [arrival] {
      return !g_gate_closed || (g_permits > 0 && g_queue.front() == arrival);
    };
    while (!may_pass() && !slot.abandoned.load()) g_changed.wait_for(lock, std::chrono::milliseconds(1));
    const bool passes = may_pass();
    g_queue.erase(std::find(g_queue.begin(), g_queue.end(), arrival));
    --g_waiting;
    g_changed.notify_all();
    if (!passes) {
      ++g_stopped;
      return false;
    }
    if (g_gate_closed) --g_permits;
    g_log.push_back(request);
  }
  return true;
}

}  // namespace

void render_fake_beat(const RenderRequest& request, ResultSlot& slot) {
  if (pass_gate(request, slot)) publish_beat(slot, make_fake_beat(request));
}

void render_smooth_beat(const RenderRequest& request, ResultSlot& slot) {
  if (pass_gate(request, slot)) publish_beat(slot, make_smooth_beat(request));
}

void FakeRenders::reset() {
  std::lock_guard lock(g_mutex);
  g_log.clear();
  g_gate_closed = false;
  g_permits = 0;
  g_stopped = 0;
  g_changed.notify_all();
}

std::vector<RenderRequest> FakeRenders::log() {
  std::lock_guard lock(g_mutex);
  return g_log;
}

void FakeRenders::close_gate() {
  std::lock_guard lock(g_mutex);
  g_gate_closed = true;
  g_permits = 0;
}

void FakeRenders::allow(std::size_t renders) {
  std::lock_guard lock(g_mutex);
  g_permits += renders;
  g_changed.notify_all();
}

void FakeRenders::open_gate() {
  std::lock_guard lock(g_mutex);
  g_gate_closed = false;
  g_changed.notify_all();
}

std::size_t FakeRenders::stopped() {
  std::lock_guard lock(g_mutex);
  return g_stopped;
}

std::size_t FakeRenders::waiting() {
  std::lock_guard lock(g_mutex);
  return g_waiting;
}

}  // namespace tarvoku::test
