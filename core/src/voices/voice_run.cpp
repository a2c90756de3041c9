// A run of mixed notes: sampled and saw notes go side by side in the lanes
// of SIMD registers (sample_lanes.h, saw_lanes.h), each lane doing exactly
// its note's scalar operations in their order; their voices land in rows,
// which are then added into the stems note by note in recorded order, with
// the sine bass and the notes lanes cannot take rendered in their turn, as
// the scalar render adds them.
#include "voices/voice_run.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <variant>

#include "voices/run_parts.h"

namespace tarvoku::detail {

namespace {

// A run voices its notes' rows at once when they would pass this many
// floats, before it takes the next note.
constexpr std::size_t kRunFloats = std::size_t{1} << 21;
// What idle lanes write, of either voice.
constexpr std::size_t kIdleFloats = std::max(kMaxSampleLaneFrames, 2 * kMaxSawLaneFrames);
static_assert(kMaxSampleLaneFrames <= kRunFloats && 2 * kMaxSawLaneFrames <= kRunFloats,
              "a part voiced in lanes fits the rows of an empty run");

// A note's share of the run, and whether its voice comes from a row.
struct SampledPart {
  SampleRunPart part;
  bool lanes = false;
};
struct SawPart {
  const SupersawEvent* event = nullptr;
  SawRunPart part;
  bool lanes = false;
};
using RunPart = std::variant<SampledPart, SawPart, RunSine>;

// Plans `note`'s part inside `range` into `part`, with the floats of row it
// takes; false when it adds nothing there.
bool plan_run_part(const StemBuffers& buffers, const RunNote& note, FrameRange range, RunPart& part,
                   std::uint64_t& floats) {
  floats = 0;
  if (const auto* sample = std::get_if<RunSample>(&note)) {
    SampledPart& s = part.emplace<SampledPart>();
    if (!plan_sample_part(buffers, *sample->event, range, sample->resume, s.part)) return false;
    s.lanes = fits_lanes(s.part);
    if (s.lanes) floats = s.part.j1 - s.part.j0;
  } else if (const auto* saw = std::get_if<RunSaw>(&note)) {
    SawPart& s = part.emplace<SawPart>();
    s.event = saw->event;
    if (!plan_saw_part(buffers, *saw->event, range, saw->table, saw->resume, s.part)) return false;
    s.lanes = fits_lanes(s.part);
    if (s.lanes) floats = 2 * (s.part.j1 - s.part.j0);
  } else {
    part = std::get<RunSine>(note);
  }
  return true;
}

constexpr std::size_t kSendBuffer = kStemCount;  // in RunScratch::zeroed_to

// Zeroes buffer k (a stem, or the send) from where it was zeroed to up to
// loop frame `end`.
void zero_up_to(StemBuffers& buffers, RunScratch& scratch, std::size_t k, std::uint64_t end) {
  std::uint64_t& from = scratch.zeroed_to[k];
  if (!scratch.zeroing || end <= from) return;
  std::vector<float>& v = k < kStemCount ? buffers.stems[k] : buffers.send;
  const std::size_t lo = std::min<std::size_t>(v.size(), 2 * from);
  const std::size_t hi = end >= buffers.loop_frames ? v.size() : std::min<std::size_t>(v.size(), 2 * end);
  if (lo < hi) std::fill(v.data() + lo, v.data() + hi, 0.0f);
  from = end;
}

// Adds a part into the stems, from its row when voiced; the frames it
// writes zeroed first where they are not yet.
void write_run_part(StemBuffers& buffers, RunPart& part, FrameRange range, RunScratch& scratch) {
  std::visit(
      [&](auto& p) {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, SampledPart>) {
          const std::uint64_t end = p.part.start + p.part.j1;
          zero_up_to(buffers, scratch, p.part.stem, end);
          if (p.part.plan.send > 0.0f) zero_up_to(buffers, scratch, kSendBuffer, end);
          write_sample_part(buffers, p.part, p.lanes);
        } else if constexpr (std::is_same_v<P, SawPart>) {
          const std::uint64_t end = p.event->start_frame + p.part.j1;
          zero_up_to(buffers, scratch, p.event->stem, end);
          zero_up_to(buffers, scratch, kSendBuffer, end);
          write_saw_part(buffers, *p.event, p.part, p.lanes);
        } else {
          const std::uint64_t end =
              p.event->start_frame + sine_bass_event_frames(buffers, *p.event);
          zero_up_to(buffers, scratch, kBassStem, std::min(end, range.end));
          render_sine_bass_event(buffers, *p.event, range, p.table, p.resume);
        }
      },
      part);
}

}  // namespace

RunScratch::~RunScratch() {
  if (shelf != nullptr) shelf->give_back(std::move(block));
}

void start_voice_runs(const StemBuffers& buffers, FrameRange range, RunScratch& scratch) {
  scratch.shelf = buffers.replay_scratch.get();
  scratch.zeroing = buffers.zero_in_replay;
  scratch.zeroed_to.fill(range.begin);
}

void finish_voice_runs(StemBuffers& buffers, FrameRange range, RunScratch& scratch) {
  for (std::size_t k = 0; k < scratch.zeroed_to.size(); ++k) {
    zero_up_to(buffers, scratch, k, range.end);
  }
}

// Both voices fill their rows first, each in its own lanes; the rows then go
// into the stems note by note in recorded order.
void render_voice_run(StemBuffers& buffers, std::span<const RunNote> notes, FrameRange range,
                      RunScratch& scratch) {
  if (!scratch.block) {
    if (scratch.shelf != nullptr) scratch.block = scratch.shelf->take();
    if (!scratch.block) scratch.block = std::make_unique_for_overwrite<float[]>(kRunFloats + kIdleFloats);
    scratch.rows = scratch.block.get();
    scratch.idle_row = scratch.rows + kRunFloats;
  }
  std::array<RunPart, kRunNotes> parts;
  std::array<SampleRunPart*, kRunNotes> samples;
  std::array<SawRunPart*, kRunNotes> saws;
  std::size_t count = 0;
  std::size_t sample_count = 0;
  std::size_t saw_count = 0;
  std::size_t used = 0;
  auto flush = [&] {
    voice_samples_in_lanes(std::span<SampleRunPart* const>(samples.data(), sample_count),
                           scratch.idle_row);
    voice_saws_in_lanes(std::span<SawRunPart* const>(saws.data(), saw_count),
                        scratch.idle_row);
    for (std::size_t k = 0; k < count; ++k) write_run_part(buffers, parts[k], range, scratch);
    count = 0;
    sample_count = 0;
    saw_count = 0;
    used = 0;
  };
  for (const RunNote& note : notes) {
    if (count == kRunNotes) flush();
    RunPart& part = parts[count];
    std::uint64_t floats = 0;
    if (!plan_run_part(buffers, note, range, part, floats)) continue;
    if (used + floats > kRunFloats) {
      // Voice what came before; this part moves to the front.
      RunPart moved = part;
      flush();
      parts[0] = moved;
    }
    RunPart& placed = parts[count++];
    float* row = scratch.rows + used;
    if (auto* s = std::get_if<SampledPart>(&placed); s != nullptr && s->lanes) {
      s->part.row = row;
      samples[sample_count++] = &s->part;
    } else if (auto* w = std::get_if<SawPart>(&placed); w != nullptr && w->lanes) {
      w->part.row = row;
      saws[saw_count++] = &w->part;
    }
    used += static_cast<std::size_t>(floats);
  }
  flush();
}

}  // namespace tarvoku::detail
