// Printing the forge's per-family report of a finished set against its targets.
#include "forge_report.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace tarvoku::forge {

namespace {

// The targets the set is made to.
constexpr double kZoneStepDb = 1.5;    // neighbouring zones, K-weighted over 0.6 s and in each window
constexpr double kBassOnsetS = 0.008;  // to -20 dB re peak: on the kick
constexpr double kStartJumpDb = -30.0; // the bass's first millisecond: no click
// finish_recording deepens the release until the tail is at -63 dB, which leaves 3 dB in hand for
// the rounding to integers that follows its measurement.
constexpr double kEndDb = -60.0;       // re peak, in the last 30 ms
constexpr double kTuningCents = 5.0;   // every segment of the steady part
constexpr double kChopOnsetS = 0.015;  // to -20 dB re peak
constexpr double kStrayToneDb = 12.0;  // a line above its surroundings, 8.5-11.5 kHz
constexpr double kTopBandDb = -70.0;   // 15-16 kHz share of every recording's power

// Appended straight after a figure, so a missed target shows as " !" beside the value that missed
// it.
const char* mark(bool ok) { return ok ? "" : " !"; }

}  // namespace

// Measures the whole set once, then prints from that result twice: first each recording's own
// figures, without judging them, then each family's worst figures with their marks. Only the
// second part decides the returned count.
int print_set_report(std::span<const float> samples, std::span<const measure::Region> regions, double rate) {
  const auto families = measure::measure_set(samples, regions, rate);

  std::printf("\nrecordings: loudness (LKFS, first 0.6 s; windows 0-0.15, 0.15-0.6, 0.6-1.2 s), end (dB re peak,"
              " last 30 ms), onset (ms to -20 dB), first-ms jump (dB re peak), 15-16 kHz share (dB),\n"
              "sustain tuning (median / worst segment, cents), 9-11 kHz line (dB),"
              " chops: breath floor between the harmonics (dB), dips between syllables\n");
  for (const auto& f : families) {
    for (const auto& r : f.recordings) {
      std::printf("%2zu %-6s %7.2f LKFS [", r.index, f.name.c_str(), r.loudness);
      for (const auto& w : r.windows) {
        // A window without a loudness prints a dash in the same seven columns, which keeps the
        // lines aligned.
        if (w) std::printf(" %6.2f", *w);
        else std::printf("      -");
      }
      std::printf(" ]  end %7.1f dB  onset %5.1f ms  jump %6.1f dB  top %6.1f dB", r.end_db, 1000.0 * r.onset_s,
                  r.start_jump_db, r.top_band_db);
      if (r.tuning) std::printf("  tuning %+5.2f / %+5.2f c", r.tuning->median_cents, r.tuning->worst_segment_cents);
      if (f.name == "bass") std::printf("  line %5.1f dB", r.stray_tone_db);
      // These two figures are for reading only; no target below tests them.
      if (f.name == "chop") std::printf("  breath floor %5.1f dB  dips %d", r.breath_floor_db, r.articulation_dips);
      std::printf("\n");
    }
  }
  std::printf("\nfamilies (targets: zone step <= %.1f dB over 0.6 s and in each window, end <= %.0f dB, 15-16 kHz"
              " <= %.0f dB, tuning within %.0f c, chop onset <= %.0f ms, bass onset <= %.0f ms,"
              " bass first-ms jump <= %.0f dB, bass line <= %.0f dB; ! = missed)\n",
              kZoneStepDb, kEndDb, kTopBandDb, kTuningCents, 1000.0 * kChopOnsetS, 1000.0 * kBassOnsetS,
              kStartJumpDb, kStrayToneDb);
  int missed = 0;
  for (const auto& f : families) {
    const bool dark_top = f.loudest_top_band_db <= kTopBandDb;
    // These two targets apply to every family. They test the family's highest values, so a single
    // recording with a loud tail or top band is enough to miss.
    bool ok = f.highest_end_db <= kEndDb && dark_top;
    std::printf("%-6s n=%zu  end %7.1f dB%s  top %6.1f dB%s", f.name.c_str(), f.recordings.size(), f.highest_end_db,
                mark(f.highest_end_db <= kEndDb), f.loudest_top_band_db, mark(dark_top));
    // Families without a zone step are neither printed nor judged on it.
    if (f.largest_zone_step_db) {
      const bool good = *f.largest_zone_step_db <= kZoneStepDb;
      ok = ok && good;
      std::printf("  zone step %4.1f dB%s [", *f.largest_zone_step_db, mark(good));
      for (const auto& w : f.window_zone_step_db) {
        // An absent window counts as even. With a step of 1.2 dB over 0.6 s and windows of 0.9,
        // 1.8 and none, only the 1.8 is marked, yet the family misses.
        const bool even = !w || *w <= kZoneStepDb;
        ok = ok && even;
        if (w) std::printf(" %4.1f%s", *w, mark(even));
        else std::printf("    -");
      }
      std::printf(" ]");
    }
    if (f.worst_tuning_cents) {
      // Compared without taking a magnitude here, so the figure has to arrive as an unsigned
      // distance from the root.
      const bool good = *f.worst_tuning_cents <= kTuningCents;
      ok = ok && good;
      std::printf("  tuning %4.1f c%s", *f.worst_tuning_cents, mark(good));
    }
    if (f.name == "chop") {
      // The latest onset of the family is tested, so one slow chop fails them all.
      const bool good = f.latest_onset_s <= kChopOnsetS;
      ok = ok && good;
      std::printf("  onset %5.1f ms%s", 1000.0 * f.latest_onset_s, mark(good));
    }
    if (f.name == "bass") {
      // Each of the three bass figures keeps its own flag, so that the line shows which one
      // missed.
      const bool good = f.strongest_stray_tone_db <= kStrayToneDb;
      const bool on_time = f.latest_onset_s <= kBassOnsetS;
      // The limit is negative, so lower is better: a jump of -35 dB passes and -25 dB misses.
      const bool smooth = f.largest_start_jump_db <= kStartJumpDb;
      ok = ok && good && on_time && smooth;
      std::printf("  line %4.1f dB%s  onset %4.1f ms%s  jump %5.1f dB%s", f.strongest_stray_tone_db, mark(good),
                  1000.0 * f.latest_onset_s, mark(on_time), f.largest_start_jump_db, mark(smooth));
    }
    std::printf("\n");
    // A family adds one however many of its targets it misses.
    missed += ok ? 0 : 1;
  }
  return missed;
}

}  // namespace tarvoku::forge
