// A beat's setup. The order of the draws below is what a beat number means:
// changing it changes every beat.
#include "tarvoku/beat_setup.h"

#include <cmath>
#include <iterator>
#include <limits>

#include "tarvoku/harmony.h"

namespace tarvoku {
namespace {

using Pattern = std::span<const float>;

// Kick patterns: step positions over two bars (16..31 belong to the odd bar).
constexpr float kSoul0[] = {0, 7, 10, 16, 26};
constexpr float kSoul1[] = {0, 3, 10, 16, 23, 26};
constexpr float kSoul2[] = {0, 10, 11, 16, 19, 26};
constexpr float kSoul3[] = {0, 6, 10, 16, 22, 27};
constexpr float kOrchestra0[] = {0, 8, 10, 16, 22, 26};
constexpr float kOrchestra1[] = {0, 3, 8, 16, 19, 26};
constexpr float kOrchestra2[] = {0, 10, 16, 18, 26};
constexpr float kStadium0[] = {0, 4, 8, 12, 16, 20, 24, 28};
constexpr float kStadium1[] = {0, 3, 6, 10, 16, 19, 22, 26};
constexpr float kStadium2[] = {0, 8, 11, 16, 24, 27};
constexpr float kCold0[] = {0, 3, 16, 19};
constexpr float kCold1[] = {0, 6, 16, 22, 25};
constexpr float kCold2[] = {0, 3, 6, 16, 22};
constexpr float kMaximal0[] = {0, 2, 10, 16, 18, 25, 26};
constexpr float kMaximal1[] = {0, 7, 8, 16, 23, 26};
constexpr float kMaximal2[] = {0, 10, 13, 16, 26, 29};
constexpr float kIndustrial0[] = {0, 3, 6, 16, 19, 22};
constexpr float kIndustrial1[] = {0, 6, 12, 16, 22};
constexpr float kIndustrial2[] = {0, 1, 10, 16, 17, 26};
constexpr float kGospel0[] = {0, 10, 16, 26};
constexpr float kGospel1[] = {0, 7, 10, 16, 23, 26};
constexpr float kGospel2[] = {0, 11, 16, 22, 26};

// Each list's length is the range of a draw in plan_beat, so adding, removing or reordering
// patterns changes which one existing beat numbers get. A position of 32 or more would match
// neither bar and never sound.
constexpr Pattern kSoulPatterns[] = {kSoul0, kSoul1, kSoul2, kSoul3};
constexpr Pattern kOrchestraPatterns[] = {kOrchestra0, kOrchestra1, kOrchestra2};
constexpr Pattern kStadiumPatterns[] = {kStadium0, kStadium1, kStadium2};
constexpr Pattern kColdPatterns[] = {kCold0, kCold1, kCold2};
constexpr Pattern kMaximalPatterns[] = {kMaximal0, kMaximal1, kMaximal2};
constexpr Pattern kIndustrialPatterns[] = {kIndustrial0, kIndustrial1, kIndustrial2};
constexpr Pattern kGospelPatterns[] = {kGospel0, kGospel1, kGospel2};

// Indexed by style_index, so the rows must follow that order; the assert below checks their
// number, not their order.
constexpr std::span<const Pattern> kPatternsByStyle[] = {
    kSoulPatterns,    kOrchestraPatterns,  kStadiumPatterns, kColdPatterns,
    kMaximalPatterns, kIndustrialPatterns, kGospelPatterns,
};
static_assert(std::size(kPatternsByStyle) == kStyleCount, "every style needs kick patterns");

// Rows of the progression table each style may use.
constexpr std::uint32_t kSoulProgressions[] = {0, 1, 2, 5, 8};
constexpr std::uint32_t kOrchestraProgressions[] = {0, 1, 5, 8, 3};
constexpr std::uint32_t kStadiumProgressions[] = {4, 3, 8, 9};
constexpr std::uint32_t kColdProgressions[] = {6, 4, 9, 7};
constexpr std::uint32_t kMaximalProgressions[] = {3, 9, 7, 4};
constexpr std::uint32_t kIndustrialProgressions[] = {6, 9};
constexpr std::uint32_t kGospelProgressions[] = {1, 5, 8, 2};

constexpr std::span<const std::uint32_t> kProgressionsByStyle[] = {
    kSoulProgressions,    kOrchestraProgressions,  kStadiumProgressions, kColdProgressions,
    kMaximalProgressions, kIndustrialProgressions, kGospelProgressions,
};
static_assert(std::size(kProgressionsByStyle) == kStyleCount, "every style needs progressions");

// Styles whose chords always change every two bars (no draw for it).
constexpr bool kAlwaysSlowHarmony[] = {false, false, false, true, false, true, false};
static_assert(std::size(kAlwaysSlowHarmony) == kStyleCount, "every style needs a harmony pace");

float limit_tempo(float tempo) {
  // A NaN host tempo would otherwise survive both limits.
  if (!(tempo >= 60.0f)) tempo = 60.0f;
  // Positive infinity passes the first test and is caught here, so the result is finite and within
  // 60 to 180.
  if (tempo > 180.0f) tempo = 180.0f;
  return tempo;
}

// Frames in one loop, worked out in double precision and rounded once. At 48000 Hz and tempo 120,
// 5760 / 120 gives 48 seconds, or 2304000 frames.
std::uint64_t loop_length(float sample_rate, float tempo) {
  const double frames =
      std::round(static_cast<double>(sample_rate) * (5760.0 / static_cast<double>(tempo)));
  if (!(frames > 0.0)) return 1;  // a loop of no frames could not be played back
  // The bound is 2^64, the first value that no longer fits; converting it or anything larger to
  // the integer type would be undefined.
  if (frames >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(frames);
}

// Counts the entries named "chop" but returns at least 1, because plan_beat uses the result as a
// modulus and as the range of a draw.
std::uint64_t chop_count(const SampleBank& bank) {
  std::uint64_t n = 0;
  for (const SampleEntry& entry : bank.entries) {
    if (entry.name == "chop") ++n;
  }
  return n == 0 ? 1 : n;
}

}  // namespace

// Unsigned arithmetic wraps, and only the low 32 bits of the selector count. Clearing the lowest
// bit and then flipping it with an odd constant leaves the seed odd, hence never zero: selector 0
// with beat 0 gives 0x9E3779B9.
std::uint32_t beat_seed(std::uint64_t style_selector, std::uint32_t beat_number) {
  std::uint32_t s = static_cast<std::uint32_t>(style_selector) * 7919u + beat_number;
  s *= 2654435761u;
  s &= ~1u;
  return s ^ 0x9E3779B9u;
}

std::span<const std::span<const float>> kick_patterns(Style style) {
  return kPatternsByStyle[style_index(style)];
}

// Reseeds rng itself, so the state the caller passes in has no effect. On return rng stands just
// after the last draw made here.
BeatPlan plan_beat(const SampleBank& bank, const BeatRequest& request, BeatRng& rng) {
  BeatPlan plan;
  // The style wraps around, but the seed uses the selector before wrapping: selectors 0 and 7
  // share a style and still give different beats.
  plan.style = static_cast<Style>(request.style_selector % kStyleCount);
  const StyleProfile& profile = plan.profile();
  const std::size_t style = style_index(plan.style);

  rng.state = beat_seed(request.style_selector, request.beat_number);
  // The number of discarded values is part of what a beat number means, since one more or less
  // would shift all the draws below.
  for (int i = 0; i < 8; ++i) rng.next_u32();

  const float u = rng.next_f32();  // drawn even when the host sets the tempo
  // Only the drawn tempo is rounded; a host tempo keeps its fraction. With a range of 80 to 100
  // and u = 0.33, 86.6 becomes 87.
  const float drawn_tempo =
      std::round((profile.tempo_max - profile.tempo_min) * u + profile.tempo_min);
  plan.tempo = limit_tempo(request.host_tempo.value_or(drawn_tempo));

  plan.key_offset = rng.next_int_in(profile.key_offset_min, profile.key_offset_max);
  plan.loop_frames = loop_length(request.sample_rate, plan.tempo);

  const std::span<const std::uint32_t> progressions = kProgressionsByStyle[style];
  // The draw picks a position in the style's list, and the id stored is the table row found there:
  // position 1 for industrial is row 9.
  plan.progression_id = progressions[rng.next_index(progressions.size())];
  plan.progression = kProgressionTable[plan.progression_id];

  // The short circuit matters: cold and industrial take no number here. Drawing first and
  // combining afterwards would change the rest of their beats.
  plan.slow_harmony = kAlwaysSlowHarmony[style] || rng.next_f32() < 0.25f;

  plan.kick_variant = rng.coin();
  plan.snare_variant = rng.coin();

  const std::span<const Pattern> patterns = kick_patterns(plan.style);
  plan.kick_pattern_index = static_cast<std::uint32_t>(rng.next_index(patterns.size()));
  plan.kick_pattern = patterns[plan.kick_pattern_index];

  // Both are drawn for styles that ignore them too, which keeps the draws after them in step. The
  // drum code applies the thresholds.
  plan.ghost_draw = rng.next_f32();
  plan.hat_draw = rng.next_f32();

  // The bank has its first influence here, so everything drawn above is the same for any bank.
  const std::uint64_t chops = chop_count(bank);
  plan.chop_start = rng.next_index(chops);
  // Three neighbouring chops, wrapping at the end: with 5 chops and a start of 4 the order is 4,
  // 0, 1. The fourth either continues the run, here with 2, or is drawn afresh, which takes one
  // more number.
  for (std::uint64_t i = 0; i < 3; ++i) plan.chop_order[i] = (plan.chop_start + i) % chops;
  plan.chop_order[3] =
      rng.next_f32() >= 0.5f ? (plan.chop_start + 3) % chops : rng.next_index(chops);

  plan.chop_gate = rng.next_f32();
  plan.seconds_per_beat = 60.0f / plan.tempo;
  return plan;
}

}  // namespace tarvoku
