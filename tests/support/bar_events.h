// Composes single bars into a composition, so tests can read the notes a
// stage placed and the draws it made.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "tarvoku/beat_setup.h"
#include "tarvoku/harmony.h"
#include "compose/composition.h"
#include "tarvoku/voice_events.h"

namespace tarvoku::test {

struct BarBench {
  BeatPlan plan;
  Composition comp;
  std::vector<VoiceEvent>& events = comp.events;

  BarBench(const SampleBank& bank, std::uint64_t selector, std::uint32_t beat,
           float sample_rate = 8000.0f, float host_tempo = 180.0f)
      : BarBench(bank, make_request(selector, beat, sample_rate, host_tempo)) {}

  BarBench(const SampleBank& bank, const BeatRequest& request) {
    BeatRng rng;
    plan = plan_beat(bank, request, rng);
    comp.bank = &bank;
    comp.timing = {request.sample_rate, plan.seconds_per_beat, plan.profile().swing};
    comp.voice_rng = rng;
    events.reserve(4096);
  }

  BarBench(const BarBench&) = delete;
  BarBench& operator=(const BarBench&) = delete;

  // The harmony of a bar as the composer sees it (voicings led from bar 0).
  BarHarmony harmony(std::uint64_t bar) const {
    Voicing previous = kInitialVoicing;
    BarHarmony h;
    for (std::uint64_t b = 0; b <= bar; ++b) {
      h = bar_harmony(b, plan, previous, comp.timing);
      previous = h.voicing;
    }
    return h;
  }

  std::uint64_t frame(std::uint64_t bar, float step, bool swing) const {
    return step_frame(comp.timing, bar, step, swing);
  }

  static BeatRequest make_request(std::uint64_t selector, std::uint32_t beat, float sample_rate,
                                  float host_tempo) {
    BeatRequest r;
    if (host_tempo > 0.0f) r.host_tempo = host_tempo;
    r.style_selector = selector;
    r.beat_number = beat;
    r.sample_rate = sample_rate;
    return r;
  }
};

// A sampled note as recorded, with the name of the entry it plays.
struct PlacedSample {
  std::string name;
  std::uint32_t stem = 0;
  std::uint64_t start = 0;
  float semitones = 0.0f;
  SampleNote note;
};

inline std::vector<PlacedSample> samples_of(const std::vector<VoiceEvent>& events,
                                            std::uint32_t stem) {
  std::vector<PlacedSample> out;
  for (const VoiceEvent& e : events) {
    if (const auto* s = std::get_if<SampleVoiceEvent>(&e); s != nullptr && s->stem == stem) {
      out.push_back({s->entry != nullptr ? s->entry->name : std::string(), s->stem, s->start_frame,
                     s->semitones, s->note});
    }
  }
  return out;
}

inline std::vector<PlacedSample> samples_named(const std::vector<VoiceEvent>& events,
                                               std::uint32_t stem, const std::string& name) {
  std::vector<PlacedSample> out;
  for (PlacedSample& s : samples_of(events, stem)) {
    if (s.name == name) out.push_back(s);
  }
  return out;
}

template <typename Event>
std::vector<Event> events_of(const std::vector<VoiceEvent>& events) {
  std::vector<Event> out;
  for (const VoiceEvent& e : events) {
    if (const auto* x = std::get_if<Event>(&e)) out.push_back(*x);
  }
  return out;
}

// Advances a copy of rng by n draws.
inline BeatRng after_draws(BeatRng rng, int n) {
  for (int i = 0; i < n; ++i) rng.next_u32();
  return rng;
}

// Number of draws (up to `limit`) that take `from` to `to`; -1 if none does.
inline int draws_between(BeatRng from, BeatRng to, int limit = 1000) {
  for (int n = 0; n <= limit; ++n) {
    if (from.state == to.state) return n;
    from.next_u32();
  }
  return -1;
}

}  // namespace tarvoku::test
