// The bass of one drum bar: a sampled bass on every kick position, a pickup
// before each fourth bar, and the per-style extra layers. The sine bass of
// cold and industrial is started by their kicks instead (drum_parts.cpp).
#include <cstdint>
#include <iterator>

#include "compose/beat_stages.h"
#include "compose/composition.h"

namespace tarvoku {
namespace {

enum class BassLength : std::uint8_t { long_on_downbeat, short_always, long_always };
enum class BassLayer : std::uint8_t { none, saw_octave_up, held_sine };

struct BassStyle {
  bool follows_kick;  // false: the kick's sine bass is the whole bass part
  BassLength length;
  float gain;
  float cutoff;
  BassLayer layer;
};

constexpr BassStyle kBassStyles[] = {
    {true, BassLength::long_on_downbeat, 1.0f, 700.0f, BassLayer::none},        // soul
    {true, BassLength::long_on_downbeat, 1.0f, 1400.0f, BassLayer::none},       // orchestra
    {true, BassLength::short_always, 0.7f, 900.0f, BassLayer::saw_octave_up},   // stadium
    {false, BassLength::short_always, 0.0f, 0.0f, BassLayer::none},             // cold
    {true, BassLength::long_always, 1.0f, 2200.0f, BassLayer::none},            // maximal
    {false, BassLength::short_always, 0.0f, 0.0f, BassLayer::none},             // industrial
    {true, BassLength::long_on_downbeat, 1.0f, 1400.0f, BassLayer::held_sine},  // gospel
};
static_assert(std::size(kBassStyles) == kStyleCount, "every style needs a bass style");

float note_seconds(BassLength length, bool on_downbeat, float spb) {
  switch (length) {
    case BassLength::long_on_downbeat:
      return on_downbeat ? 1.5f * spb : 0.8f * spb;
    case BassLength::short_always:
      return 0.8f * spb;
    case BassLength::long_always:
      return 1.4f * spb;
  }
  return 0.8f * spb;
}

}  // namespace

void compose_bass(std::uint64_t bar, const BeatPlan& plan, const BarHarmony& harmony,
                  Composition& comp) {
  if (!section_flags(bar).drums_on) return;
  const BassStyle& style = kBassStyles[style_index(plan.style)];
  if (!style.follows_kick) return;
  const float spb = comp.timing.seconds_per_beat;
  const float bass_note = harmony.bass_note;

  const float lo = 16.0f * static_cast<float>(bar % 2);
  for (const float p : plan.kick_pattern) {
    if (p < lo || p >= lo + 16.0f) continue;
    const float step = p - lo;
    const std::uint64_t start = step_frame(comp.timing, bar, step, true);

    float offset = 0.0f;
    if (step > 8.0f && comp.voice_rng.next_f32() < 0.35f) {
      offset = comp.voice_rng.coin() == 0 ? 7.0f : 12.0f;
    }
    if (style.layer == BassLayer::saw_octave_up) {
      place_supersaw(comp, kBassStem, start, bass_note + 12.0f,
                      {0.45f * spb, 0.9f, 420.0f, 2.0f, 0.0f, 0.0f});
    }
    // Above MIDI 45 the bass would leave its register: keep the root instead.
    const float pitch = bass_note + offset > 45.0f ? bass_note : bass_note + offset;
    place_pitched_sample(
        comp, kBassStem, "bass", start, pitch,
        {note_seconds(style.length, step == 0.0f, spb), style.gain, 0.0f, 0.0f, style.cutoff});
  }

  if (bar % 4 == 3) {
    const float lift = harmony.chord_root == 0 || harmony.chord_root == 5 ? 2.0f : 3.0f;
    place_pitched_sample(comp, kBassStem, "bass", step_frame(comp.timing, bar, 14.0f, false),
                          bass_note + lift, {0.4f * spb, 0.8f, 0.0f, 0.0f, 900.0f});
  }

  if (style.layer == BassLayer::held_sine) {
    place_sine_bass(comp, harmony.bar_start_frame, bass_note, {3.0f * spb, 0.45f, 1.2f});
  }
}

}  // namespace tarvoku
