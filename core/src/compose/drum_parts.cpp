// The drum kit of one bar: kick, backbeat, ghost snare, hats, fill, crash.
// Every hit's draws are made even when its recording is missing, so a
// thinner bank never shifts the rest of the beat.
#include <cmath>
#include <iterator>
#include <cstdint>

#include "compose/beat_stages.h"
#include "compose/composition.h"

namespace tarvoku {
namespace {

// The two sine values place the bass along with the kick. A style using one needs follows_kick
// false in kBassStyles, or compose_bass would add a second bass on the same steps.
enum class KickVoice : std::uint8_t { kick, boom_and_sine, kick_and_sine };
// Two of these are silent in some bars: industrial_chorus outside the chorus, cold_timpani in even
// bars.
enum class HatVoice : std::uint8_t { eighths, industrial_chorus, cold_timpani };
enum class BackbeatLayer : std::uint8_t { none, tambourine, brake_on_odd_bars };

// One row of the kit table, looked up by style_index, so the rows of kDrumStyles must keep that
// order.
struct DrumStyle {
  KickVoice kick;
  float snare_pitch;
  float snare_send;
  BackbeatLayer layer;
  // Replaces the snare with a pair of "tamb" hits while the chorus flag is off.
  bool claps_outside_chorus;
  // Allows the ghost snare; the beat's ghost_draw still decides whether it plays.
  bool ghost_snare;
  HatVoice hats;
  bool fills;
};

// clang-format off
constexpr DrumStyle kDrumStyles[] = {
    {/* soul */ .kick = KickVoice::kick, .snare_pitch = 1.0f, .snare_send = 0.12f,
     .layer = BackbeatLayer::none, .claps_outside_chorus = false, .ghost_snare = true,
     .hats = HatVoice::eighths, .fills = true},
    {/* orchestra */ .kick = KickVoice::kick, .snare_pitch = 0.0f, .snare_send = 0.12f,
     .layer = BackbeatLayer::none, .claps_outside_chorus = false, .ghost_snare = true,
     .hats = HatVoice::eighths, .fills = true},
    {/* stadium */ .kick = KickVoice::kick, .snare_pitch = 0.0f, .snare_send = 0.12f,
     .layer = BackbeatLayer::tambourine, .claps_outside_chorus = false, .ghost_snare = false,
     .hats = HatVoice::eighths, .fills = true},
    {/* cold */ .kick = KickVoice::boom_and_sine, .snare_pitch = -4.0f, .snare_send = 0.55f,
     .layer = BackbeatLayer::none, .claps_outside_chorus = false, .ghost_snare = false,
     .hats = HatVoice::cold_timpani, .fills = false},
    {/* maximal */ .kick = KickVoice::kick, .snare_pitch = 0.0f, .snare_send = 0.35f,
     .layer = BackbeatLayer::none, .claps_outside_chorus = false, .ghost_snare = true,
     .hats = HatVoice::eighths, .fills = true},
    {/* industrial */ .kick = KickVoice::kick_and_sine, .snare_pitch = 0.0f, .snare_send = 0.05f,
     .layer = BackbeatLayer::brake_on_odd_bars, .claps_outside_chorus = false, .ghost_snare = false,
     .hats = HatVoice::industrial_chorus, .fills = true},
    {/* gospel */ .kick = KickVoice::kick, .snare_pitch = 0.0f, .snare_send = 0.30f,
     .layer = BackbeatLayer::tambourine, .claps_outside_chorus = true, .ghost_snare = true,
     .hats = HatVoice::eighths, .fills = true},
};
// clang-format on
static_assert(std::size(kDrumStyles) == kStyleCount, "every style needs a drum style");

// The fraction is cut off: 44100 Hz gives 176 frames. A NaN or negative rate gives 0, since
// converting such a value to an unsigned integer would be undefined.
std::uint64_t snare_delay_frames(float sample_rate) {
  const float delay = sample_rate * 0.004f;  // 4 ms late
  return delay > 0.0f ? static_cast<std::uint64_t>(delay) : 0;
}

void first_of(Composition& comp, std::string_view name, std::uint64_t start, float semitones,
              const SampleNote& note) {
  place_named_sample(comp, kDrumsStem, name, 0, start, semitones, note);
}

// Plays the half of the two-bar pattern that belongs to this bar. In bar 3, lo is 16, so position
// 26 falls on step 10 and positions below 16 are skipped.
void place_kicks(std::uint64_t bar, const BeatPlan& plan, const DrumStyle& style,
                 const BarHarmony& harmony, Composition& comp) {
  const float lo = 16.0f * static_cast<float>(bar % 2);
  const float spb = comp.timing.seconds_per_beat;
  for (const float p : plan.kick_pattern) {
    if (p < lo || p >= lo + 16.0f) continue;
    const float step = p - lo;
    const std::uint64_t start = step_frame(comp.timing, bar, step, true);
    // Drawn before the switch, so one number is used per kick whatever the kick voice.
    const float g = humanize_gain(comp.voice_rng);
    // Recorded before any sample is looked up, so the ducking follows the pattern even when the
    // bank has no kick recording.
    comp.kick_frames.push_back(start);
    switch (style.kick) {
      case KickVoice::boom_and_sine: {
        first_of(comp, "boom", start, -2.0f, {0.5f, 0.5f * g, 0.0f, 0.0f, 900.0f});
        static constexpr float kFifthChoice[] = {0.0f, 0.0f, 7.0f};
        float pitch = harmony.bass_note;
        // The first step of either bar keeps the root and draws nothing. Other kicks draw one of
        // three offsets, two of them zero, so one choice in three raises the bass a fifth.
        if (static_cast<std::uint32_t>(p) % 16 != 0) {
          pitch = harmony.bass_note + kFifthChoice[comp.voice_rng.next_index(3)];
        }
        place_sine_bass(comp, start, pitch, {1.6f * spb, 0.8f, 1.3f});
        break;
      }
      case KickVoice::kick_and_sine:
        place_named_sample(comp, kDrumsStem, "kick", plan.kick_variant, start, 0.0f,
                            {1.0f, g, 0.0f, 0.0f, 20000.0f});
        // Here the bass stays on the root for all kicks, without a draw.
        place_sine_bass(comp, start, harmony.bass_note, {0.9f * spb, 0.7f, 5.0f});
        break;
      case KickVoice::kick:
        place_named_sample(comp, kDrumsStem, "kick", plan.kick_variant, start, 0.0f,
                            {1.0f, g, 0.0f, 0.0f, 20000.0f});
        break;
    }
  }
}

// The backbeat falls on steps 4 and 12. The layer shares the snare's delayed start and, for the
// tambourine, its random gain, so the sounds move together.
void place_backbeat(std::uint64_t bar, const BeatPlan& plan, const DrumStyle& style,
                    const SectionFlags& flags, Composition& comp) {
  const std::uint64_t delay = snare_delay_frames(comp.timing.sample_rate);
  for (const float step : {4.0f, 12.0f}) {
    const std::uint64_t start = step_frame(comp.timing, bar, step, false) + delay;
    const float g = humanize_gain(comp.voice_rng);
    if (style.claps_outside_chorus && !flags.chorus) {
      first_of(comp, "tamb", start, -5.0f, {0.2f, 0.35f * g, -0.4f, 0.3f, 9000.0f});
      // The second hit comes 260 frames later, about 5.4 ms at 48 kHz, and is panned to the other
      // side, so the pair spreads like a clap.
      first_of(comp, "tamb", start + 260, -5.0f, {0.2f, 0.35f * g, 0.4f, 0.3f, 9000.0f});
    } else {
      place_named_sample(comp, kDrumsStem, "snare", plan.snare_variant, start,
                          style.snare_pitch, {0.45f, 0.85f * g, 0.0f, style.snare_send, 16000.0f});
    }
    // The layer is added in both cases above, so gospel outside the chorus gets a third "tamb"
    // hit, at the first one's start.
    switch (style.layer) {
      case BackbeatLayer::tambourine:
        first_of(comp, "tamb", start, -3.0f, {0.2f, 0.3f * g, 0.2f, 0.15f, 12000.0f});
        break;
      case BackbeatLayer::brake_on_odd_bars:
        if (bar % 2 == 1)
          first_of(comp, "brake", start, 0.0f, {0.4f, 0.5f, -0.2f, 0.1f, 12000.0f});
        break;
      case BackbeatLayer::none:
        break;
    }
  }
}

void place_hats(std::uint64_t bar, const BeatPlan& plan, const DrumStyle& style,
                const SectionFlags& flags, Composition& comp) {
  const bool odd_bar = bar % 2 == 1;
  switch (style.hats) {
    case HatVoice::eighths: {
      // A hat_draw of at least 0.5 thins the hats to steps 0, 4, 8 and 12 outside the chorus;
      // otherwise they fall on all even steps. This also halves the gain draws from 8 to 4, which
      // moves the stream for later notes.
      const std::uint32_t stride = plan.hat_draw >= 0.5f && !flags.chorus ? 2 : 1;
      for (std::uint32_t i = 0; i < 8; i += stride) {
        const std::uint64_t start = step_frame(comp.timing, bar, static_cast<float>(2 * i), false);
        const float g = humanize_gain(comp.voice_rng);
        // Index 7 is step 14, reached only with a stride of 1, so thinned bars have no open hat.
        const bool open = i == 7 && odd_bar;
        first_of(comp, open ? "ohat" : "hat", start, 0.0f,
                 {0.4f, g * (i % 2 == 0 ? 0.34f : 0.22f), 0.15f, 0.02f, 15000.0f});
      }
      if (flags.chorus) {
        // The shaker fills the odd steps between the hats. Its gain is fixed, so the chorus adds
        // no draws here.
        for (std::uint32_t s = 1; s < 16; s += 2) {
          const std::uint64_t start = step_frame(comp.timing, bar, static_cast<float>(s), true);
          first_of(comp, "shk", start, 0.0f, {0.2f, 0.12f, -0.35f, 0.05f, 12000.0f});
        }
      }
      break;
    }
    case HatVoice::industrial_chorus:
      if (flags.chorus) {
        for (std::uint32_t s = 0; s < 16; s += 2) {
          const std::uint64_t start = step_frame(comp.timing, bar, static_cast<float>(s), false);
          first_of(comp, "hat", start, -3.0f, {0.1f, 0.3f, 0.1f, 0.0f, 14000.0f});
        }
      }
      break;
    case HatVoice::cold_timpani:
      if (odd_bar) {
        static constexpr float kSteps[] = {8.0f, 10.0f, 11.0f, 14.0f};
        static constexpr float kPans[] = {-0.5f, 0.5f, -0.5f, 0.5f};
        // k serves as the variant as well, so successive hits move through the recordings: with
        // two of them the order is 0, 1, 0, 1. Steps, pans and variants advance together.
        for (std::uint64_t k = 0; k < 4; ++k) {
          const std::uint64_t start = step_frame(comp.timing, bar, kSteps[k], true);
          place_named_sample(comp, kDrumsStem, "timp", k, start, 12.0f,
                              {0.4f, 0.28f, kPans[k], 0.5f, 4000.0f});
        }
      }
      break;
  }
}

// Three snare hits on the last steps of the bar, each a semitone lower and 0.12 louder than the
// one before. The test is on the exact bar number, so bar 23 gets no fill.
void place_fill(std::uint64_t bar, const BeatPlan& plan, Composition& comp) {
  if (bar != 7 && bar != 15) return;
  static constexpr float kSteps[] = {13.0f, 14.0f, 15.0f};
  static constexpr float kPitches[] = {0.0f, -1.0f, -2.0f};
  static constexpr float kGains[] = {0.3f, 0.42f, 0.54f};
  for (std::size_t k = 0; k < 3; ++k) {
    const std::uint64_t start = step_frame(comp.timing, bar, kSteps[k], true);
    place_named_sample(comp, kDrumsStem, "snare", plan.snare_variant, start, kPitches[k],
                        {0.2f, kGains[k], 0.0f, 0.1f, 14000.0f});
  }
}

}  // namespace

// Kicks, backbeat and hats draw from voice_rng in the order they are called, so swapping them
// would give the same numbers to different hits. A bar without drums returns before any draw and
// adds no kick frames.
void compose_drums(std::uint64_t bar, const BeatPlan& plan, const BarHarmony& harmony,
                   Composition& comp) {
  const SectionFlags flags = section_flags(bar);
  if (!flags.drums_on) return;
  const DrumStyle& style = kDrumStyles[style_index(plan.style)];

  place_kicks(bar, plan, style, harmony, comp);
  place_backbeat(bar, plan, style, flags, comp);
  // ghost_draw is fixed for the whole beat, so the ghost snare plays in all of its drum bars or in
  // none. It sits on step 7 and takes no draw of its own.
  if (style.ghost_snare && plan.ghost_draw < 0.6f) {
    place_named_sample(comp, kDrumsStem, "snare", plan.snare_variant,
                        step_frame(comp.timing, bar, 7.0f, true), 1.0f,
                        {0.2f, 0.16f, 0.05f, 0.0f, 6000.0f});
  }
  place_hats(bar, plan, style, flags, comp);
  if (style.fills) place_fill(bar, plan, comp);
  // Reached only when the drums are on, so a crash also depends on the section flags of bars 4 and
  // 12.
  if (bar == 4 || bar == 12) {
    first_of(comp, "crash", harmony.bar_start_frame, 0.0f, {2.2f, 0.4f, -0.2f, 0.2f, 14000.0f});
  }
}

}  // namespace tarvoku
