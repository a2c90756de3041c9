// Runs of notes voiced side by side in lanes: every float must equal the
// note-by-note rendering, whatever the notes' overlap, count and window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <variant>
#include <vector>

#include "tarvoku/beat_rng.h"
#include "tarvoku/stem_buffers.h"
#include "test_bank.h"
#include "voices/voice_kernels.h"
#include "voices/voice_run.h"
#include "lane_width.h"

namespace tarvoku {
namespace {

constexpr float kRate = 8000.0f;
constexpr std::uint64_t kLoop = 3 * 8000;

bool same_bytes(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

bool all_zero(const std::vector<float>& v) {
  for (const float x : v) {
    if (x != 0.0f) return false;
  }
  return true;
}

// Runs in the four-lane kernels, then in the widest the processor has.
constexpr bool kEachWidth[] = {false, true};

// A recorded note of any voice, with the table a saw or sine bass reads.
struct Note {
  bool saw = false;
  bool sine = false;
  SupersawEvent saw_event{};
  SampleVoiceEvent sample_event{};
  SineBassEvent sine_event{};
  std::vector<float> table;
};

class VoiceRun : public ::testing::Test {
 protected:
  SampleBank bank = [] {
    std::vector<float> v(9000);
    BeatRng noise{3u};
    for (float& x : v) x = noise.next_f32() - 0.5f;
    return test::make_bank({{"r", 60.0f, v}});
  }();

  StemBuffers buffers() {
    return make_stem_buffers(bank, kLoop, kRate);
  }

  void add_saw(std::uint32_t stem, std::uint64_t start, float pitch, const SawNote& note,
               std::uint32_t seed) {
    Note n;
    n.saw = true;
    BeatRng rng{seed};
    n.saw_event = SupersawEvent{stem, start, pitch, note, {}};
    for (float& p : n.saw_event.start_phases) p = rng.next_f32();
    StemBuffers b = buffers();
    n.table = detail::saw_coeff_table(note.cutoff, note.env_amount, kRate,
                                      detail::supersaw_event_frames(b, n.saw_event));
    notes.push_back(std::move(n));
  }

  void add_sample(std::uint64_t start, float semitones, const SampleNote& note) {
    Note n;
    const SampleEntry& e = bank.entries[0];
    n.sample_event = SampleVoiceEvent{kMusicStem, &e, e.offset, e.length, start, semitones, note};
    notes.push_back(std::move(n));
  }

  // A note on `length` samples of the bank from `offset` on.
  void add_region(std::uint64_t offset, std::uint64_t length, std::uint64_t start,
                  float semitones, const SampleNote& note) {
    add_sample(start, semitones, note);
    notes.back().sample_event.sample_offset = offset;
    notes.back().sample_event.sample_length = length;
  }

  void add_sine(std::uint64_t start, float pitch, const SineBassNote& note) {
    Note n;
    n.sine = true;
    n.sine_event = SineBassEvent{start, pitch, note};
    StemBuffers b = buffers();
    n.table = detail::sine_sweep_table(kRate, detail::sine_bass_event_frames(b, n.sine_event));
    notes.push_back(std::move(n));
  }

  // The notes one at a time, each through its own kernel.
  void render_one_by_one(StemBuffers& b, detail::FrameRange range) {
    for (const Note& n : notes) {
      if (n.saw) detail::render_supersaw_event(b, n.saw_event, range, n.table.data());
      else if (n.sine) detail::render_sine_bass_event(b, n.sine_event, range, n.table.data());
      else detail::render_sample_event(b, n.sample_event, range);
    }
  }

  std::vector<detail::RunNote> run_notes() const {
    std::vector<detail::RunNote> run;
    for (const Note& n : notes) {
      if (n.saw) run.push_back(detail::RunSaw{&n.saw_event, n.table.data()});
      else if (n.sine) run.push_back(detail::RunSine{&n.sine_event, n.table.data()});
      else run.push_back(detail::RunSample{&n.sample_event});
    }
    return run;
  }

  // The notes one by one from `start`, then as one run over the whole loop
  // in each width from `start` too: the music stem and the send must keep
  // every bit. Returns the notes one by one.
  StemBuffers expect_run_equals_one_by_one(const StemBuffers& start, const char* what) {
    const std::vector<detail::RunNote> run = run_notes();
    const detail::FrameRange range{0, kLoop};
    StemBuffers expect = start;
    render_one_by_one(expect, range);
    for (const bool wide : kEachWidth) {
      SCOPED_TRACE(testing::Message() << what << (wide ? ", wide" : ", four lanes"));
      const test::LaneWidth width(wide);
      StemBuffers lanes = start;
      detail::RunScratch scratch;
      detail::render_voice_run(lanes, run, range, scratch);
      EXPECT_TRUE(same_bytes(lanes.stems[kMusicStem], expect.stems[kMusicStem]));
      EXPECT_TRUE(same_bytes(lanes.send, expect.send));
    }
    return expect;
  }

  // Chords of 1 to 7 notes starting together or a few frames apart, so that
  // lanes take new notes at every count, and idle ones stand beside busy ones.
  // Lengths, cutoffs and envelope amounts differ, moving where each note's
  // attack ends and its fade begins; high pitches wrap several oscillators a
  // frame apart and one wraps by more than half a cycle per frame.
  void place_chords() {
    std::uint32_t seed = 1;
    std::uint64_t start = 40;
    for (std::uint32_t size = 1; size <= 7; ++size) {
      for (std::uint32_t i = 0; i < size; ++i) {
        const float fi = static_cast<float>(i);
        const SawNote note{0.05f + 0.13f * fi, 0.3f + 0.1f * fi, 300.0f + 700.0f * fi,
                           0.4f * fi, 0.2f * fi, i % 3 == 0 ? 0.0f : 0.25f};
        const float pitch = i == 6 ? 110.0f : 40.0f + 9.0f * fi + static_cast<float>(size);
        add_saw(i % 2 == 0 ? kMusicStem : kBassStem, start + 3 * i * (size % 3), pitch, note,
                  seed++);
      }
      start += 2600;
    }
  }

  std::vector<Note> notes;
};

struct Window {
  std::uint64_t begin;
  std::uint64_t end;
};

// The whole loop, windows opening and closing inside notes and inside their
// attacks and fades, one frame, and the loop's end.
constexpr Window kWindows[] = {{0, kLoop},     {0, 41},       {41, 45},      {43, 2700},
                               {2645, 5201},   {5300, 5301},  {9000, 18000}, {18200, kLoop},
                               {kLoop - 1, kLoop}};

// All chords in one run (more notes than any width has lanes), and each
// chord in a run of its own (from one note to more than four).
TEST_F(VoiceRun, SawChordsEqualTheNotesOneByOne) {
  place_chords();
  const std::vector<detail::RunNote> run = run_notes();
  const std::vector<std::size_t> one_run{0, run.size()};
  const std::vector<std::size_t> chord_runs{0, 1, 3, 6, 10, 15, 21, 28};
  ASSERT_EQ(chord_runs.back(), run.size());
  std::vector<StemBuffers> expected;
  {
    const test::LaneWidth four(false);
    for (const Window& w : kWindows) {
      expected.push_back(buffers());
      render_one_by_one(expected.back(), {w.begin, w.end});
    }
  }
  for (const bool wide : kEachWidth) {
    const test::LaneWidth width(wide);
    for (const std::vector<std::size_t>* runs : {&one_run, &chord_runs}) {
      for (std::size_t k = 0; k < std::size(kWindows); ++k) {
        const Window& w = kWindows[k];
        SCOPED_TRACE(testing::Message() << (wide ? "wide, " : "four lanes, ") << runs->size() - 1
                                        << " runs, frames " << w.begin << ".." << w.end);
        const detail::FrameRange range{w.begin, w.end};
        const StemBuffers& expect = expected[k];
        StemBuffers lanes = buffers();
        detail::RunScratch scratch;
        for (std::size_t r = 0; r + 1 < runs->size(); ++r) {
          const std::span<const detail::RunNote> part(run.data() + (*runs)[r],
                                                      (*runs)[r + 1] - (*runs)[r]);
          detail::render_voice_run(lanes, part, range, scratch);
        }
        for (std::uint32_t s = 0; s < kStemCount; ++s) {
          EXPECT_TRUE(same_bytes(lanes.stems[s], expect.stems[s])) << "stem " << s;
        }
        EXPECT_TRUE(same_bytes(lanes.send, expect.send));
        if (w.end - w.begin == kLoop) {
          EXPECT_FALSE(all_zero(expect.stems[kMusicStem]));
          EXPECT_FALSE(all_zero(expect.stems[kBassStem]));
          EXPECT_FALSE(all_zero(expect.send));
        }
      }
    }
  }
}

// The voices taking turns: sampled and saw notes write the same music stem
// and the send bus, saw and sine-bass notes the bass stem, so the order of
// their additions shows in the floats. The notes one by one in four lanes
// are the reference for runs in either width.
TEST_F(VoiceRun, MixedRunsKeepTheRecordedOrderOfAdditions) {
  for (std::uint32_t k = 0; k < 9; ++k) {
    const float fk = static_cast<float>(k);
    const std::uint64_t start = 100 + 1500 * (k / 3);
    add_sample(start, -5.0f + fk, {0.6f, 0.7f, 0.3f - 0.1f * fk, 0.3f, k % 2 ? 2000.0f : 15000.0f});
    add_saw(kMusicStem, start, 48.0f + 3.0f * fk, {0.5f, 0.3f, 900.0f, 0.6f, 0.5f, 0.4f}, 50 + k);
    add_sine(start + 7, 30.0f + fk, {0.4f, 0.8f, 2.0f});
    add_saw(kBassStem, start + 7, 36.0f + fk, {0.3f, 0.4f, 500.0f, 0.2f, 0.1f, 0.0f}, 80 + k);
  }
  const std::vector<detail::RunNote> run = run_notes();
  for (const Window& w : {Window{0, kLoop}, Window{1700, 4000}}) {
    const detail::FrameRange range{w.begin, w.end};
    StemBuffers expect = buffers();
    {
      const test::LaneWidth four(false);
      render_one_by_one(expect, range);
    }
    EXPECT_FALSE(all_zero(expect.send));
    EXPECT_FALSE(all_zero(expect.stems[kBassStem]));
    for (const bool wide : kEachWidth) {
      SCOPED_TRACE(testing::Message() << (wide ? "wide, " : "four lanes, ") << "frames "
                                      << w.begin << ".." << w.end);
      const test::LaneWidth width(wide);
      StemBuffers lanes = buffers();
      detail::RunScratch scratch;
      detail::render_voice_run(lanes, run, range, scratch);
      EXPECT_TRUE(same_bytes(lanes.stems[kMusicStem], expect.stems[kMusicStem]));
      EXPECT_TRUE(same_bytes(lanes.stems[kBassStem], expect.stems[kBassStem]));
      EXPECT_TRUE(same_bytes(lanes.send, expect.send));
    }
  }
}

// Sampled notes whose reads reach the ends of their regions: tiny regions
// where every step is near an end, regions at the very start and end of the
// bank (a read before or past one leaves the bank), pitches that step
// several samples a frame or many frames a sample,
// filtered or not. More notes than either lane width, of unequal lengths, so
// that lanes take new notes while others run and idle ones stand beside them.
TEST_F(VoiceRun, SampledNotesNearTheirRegionEndsEqualTheNotesOneByOne) {
  struct Region {
    std::uint64_t offset;
    std::uint64_t length;
    float semitones;  // at 0 a note steps four samples a frame (a 32 kHz bank, an 8 kHz loop)
    float cutoff;
  };
  const std::uint64_t end = bank.samples.size();
  const Region regions[] = {
      {0, 3, -36.0f, 15000.0f},      {0, 5, -24.0f, 900.0f},      {end - 3, 3, -30.0f, 15000.0f},
      {end - 4, 4, -24.0f, 1500.0f}, {end - 9, 9, -26.0f, 15000.0f}, {0, 2000, 7.0f, 2500.0f},
      {end - 2000, 2000, 5.0f, 15000.0f}, {1, 600, -24.0f, 15000.0f}, {300, 40, -31.0f, 700.0f},
      {end - 700, 700, -19.0f, 15000.0f}, {4000, 6, 0.0f, 15000.0f},  {17, 4100, -33.0f, 3000.0f},
      {end - 61, 61, 2.0f, 15000.0f}};
  std::uint64_t start = 30;
  for (const Region& r : regions) {
    const float fk = static_cast<float>(start % 7);
    add_region(r.offset, r.length, start, r.semitones, {0.5f, 0.8f, 0.1f * fk - 0.3f, 0.2f, r.cutoff});
    start += 3;
  }
  const std::vector<detail::RunNote> run = run_notes();
  for (const bool wide : kEachWidth) {
    const test::LaneWidth width(wide);
    for (const Window& w : {Window{0, kLoop}, Window{40, 3300}, Window{70, 71}}) {
      SCOPED_TRACE(testing::Message() << (wide ? "wide, " : "four lanes, ") << w.begin << ".."
                                      << w.end);
      const detail::FrameRange range{w.begin, w.end};
      StemBuffers expect = buffers();
      render_one_by_one(expect, range);
      StemBuffers lanes = buffers();
      detail::RunScratch scratch;
      detail::render_voice_run(lanes, run, range, scratch);
      EXPECT_TRUE(same_bytes(lanes.stems[kMusicStem], expect.stems[kMusicStem]));
      EXPECT_TRUE(same_bytes(lanes.send, expect.send));
      EXPECT_FALSE(all_zero(expect.send));
    }
  }
}

// Lanes whose notes all take the filter, or none of them, or mixed ones
// that end so that the last notes running are of one kind: more notes than
// either width, of unequal lengths, so that the lanes' mix changes as they
// take new notes and fall idle.
TEST_F(VoiceRun, SampledNotesFilteredOrNotEqualTheNotesOneByOne) {
  struct Case {
    const char* name;
    float cutoff_even;  // of the notes at even places in the run
    float cutoff_odd;
    bool short_odd;     // the odd notes end first
  };
  const Case cases[] = {{"all filtered", 1800.0f, 900.0f, false},
                        {"none filtered", 15000.0f, 16000.0f, false},
                        {"filtered last", 1800.0f, 15000.0f, true},
                        {"unfiltered last", 15000.0f, 2500.0f, true}};
  for (const Case& c : cases) {
    notes.clear();
    for (std::uint32_t k = 0; k < 11; ++k) {
      const bool odd = k % 2 != 0;
      const float seconds = (odd && c.short_odd ? 0.05f : 0.3f) + 0.013f * static_cast<float>(k);
      add_sample(20 + 37 * k, -7.0f + static_cast<float>(k),
                 {seconds, 0.6f, 0.05f * static_cast<float>(k) - 0.2f, 0.3f,
                  odd ? c.cutoff_odd : c.cutoff_even});
    }
    EXPECT_FALSE(all_zero(expect_run_equals_one_by_one(buffers(), c.name).send));
  }
}

// Regions of signed zeros and subnormals, read near both ends and inside,
// filtered or not, slower and faster than the bank: every float must keep
// the bits of the notes one by one. The stems and the send start at -0.0,
// so that the sign of a zero voice shows in them (-0.0 + +0.0 is +0.0).
TEST_F(VoiceRun, SampledNotesOnSignedZerosAndSubnormalsEqualTheNotesOneByOne) {
  constexpr float kTiny = 1e-40f;  // subnormal
  struct Content {
    const char* name;
    float (*at)(std::size_t i);
  };
  const Content contents[] = {
      {"negative zeros", [](std::size_t) { return -0.0f; }},
      {"zeros of both signs", [](std::size_t i) { return i % 3 == 0 ? 0.0f : -0.0f; }},
      {"subnormals", [](std::size_t i) { return (i % 2 ? -kTiny : kTiny) * static_cast<float>(i % 7); }},
      {"subnormals among normals",
       [](std::size_t i) { return i % 4 == 0 ? -kTiny : i % 4 == 1 ? -0.0f : 0.001f * static_cast<float>(i % 5) - 0.002f; }},
  };
  for (const Content& content : contents) {
    std::vector<float> v(3000);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = content.at(i);
    bank = test::make_bank({{"r", 60.0f, v}});
    notes.clear();
    const std::uint64_t end = bank.samples.size();
    struct Read {
      std::uint64_t offset;
      std::uint64_t length;
      float semitones;
      float cutoff;
    };
    const Read reads[] = {{0, 40, -26.0f, 15000.0f}, {0, 3000, -12.0f, 900.0f},
                          {end - 50, 50, -30.0f, 2500.0f}, {1, 1200, 3.0f, 15000.0f},
                          {end - 9, 9, -24.0f, 15000.0f},  {500, 800, -20.0f, 400.0f},
                          {10, 2900, -33.0f, 6000.0f},     {end - 400, 400, -6.0f, 15000.0f},
                          {2000, 5, -36.0f, 1200.0f},      {0, 3000, 0.0f, 3000.0f}};
    std::uint64_t start = 15;
    for (const Read& r : reads) {
      const float fk = static_cast<float>(start % 5);
      add_region(r.offset, r.length, start, r.semitones, {0.4f, 0.9f, 0.2f * fk - 0.4f, 0.25f, r.cutoff});
      start += 11;
    }
    StemBuffers zeros = buffers();
    for (auto& stem : zeros.stems) std::fill(stem.begin(), stem.end(), -0.0f);
    std::fill(zeros.send.begin(), zeros.send.end(), -0.0f);
    expect_run_equals_one_by_one(zeros, content.name);
  }
}

// A saw resuming at a window's start from its recorded state gives what the
// note gives when run from its first frame.
TEST_F(VoiceRun, ResumedSawsEqualSawsRunFromTheirStart) {
  place_chords();
  const detail::FrameRange range{5300, 12000};
  StemBuffers expect = buffers();
  render_one_by_one(expect, range);

  std::vector<detail::SawState> states(notes.size());
  std::vector<detail::RunNote> run = run_notes();
  for (std::size_t k = 0; k < notes.size(); ++k) {
    const SupersawEvent& e = notes[k].saw_event;
    if (e.start_frame >= range.begin) continue;
    const std::uint64_t at[] = {range.begin - e.start_frame};
    StemBuffers b = buffers();
    if (at[0] >= detail::supersaw_event_frames(b, e)) continue;
    detail::supersaw_event_states(b, e, notes[k].table.data(), at, &states[k]);
    std::get<detail::RunSaw>(run[k]).resume = &states[k];
  }
  EXPECT_FALSE(all_zero(expect.stems[kMusicStem]));
  for (const bool wide : kEachWidth) {
    SCOPED_TRACE(wide ? "wide" : "four lanes");
    const test::LaneWidth width(wide);
    StemBuffers lanes = buffers();
    detail::RunScratch scratch;
    detail::render_voice_run(lanes, run, range, scratch);
    for (std::uint32_t s = 0; s < kStemCount; ++s) {
      EXPECT_TRUE(same_bytes(lanes.stems[s], expect.stems[s])) << "stem " << s;
    }
    EXPECT_TRUE(same_bytes(lanes.send, expect.send));
  }
}

}  // namespace
}  // namespace tarvoku
