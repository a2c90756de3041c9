// How a recording of the set is judged: K-weighted loudness of its start
// and of three windows over the note, the level it ends on, its onset and
// first millisecond, its tuning over the steady part, any stray tone and
// the power near the top of the band. The forge prints these and the tests check them, from this
// one implementation.
#pragma once

#include <array>
#include <cstddef>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarvoku::measure {

// Loudness of the first `seconds` (or the whole recording if shorter):
// the mean square of the signal K-weighted as for broadcast loudness
// (a high shelf of +4 dB above ~1.7 kHz and a high-pass at ~38 Hz), in LKFS.
double start_loudness(std::span<const float> x, double rate, double seconds = 0.6);

// Zones must match over the whole note, not only its start: the attack,
// the body and the decay are judged apart.
struct LoudnessWindow {
  double from_s;
  double to_s;
};
inline constexpr LoudnessWindow kLoudnessWindows[] = {{0.0, 0.15}, {0.15, 0.6}, {0.6, 1.2}};
inline constexpr std::size_t kWindowCount = std::size(kLoudnessWindows);

// K-weighted loudness (LKFS) of x within the window, the filter running
// from the first sample; over the part the recording covers, and nullopt
// when it ends before the window's middle.
std::optional<double> window_loudness(std::span<const float> x, double rate, LoudnessWindow window);

// The highest 1 ms RMS level within the last `seconds`, in dB re the
// recording's peak sample. A finished recording is quiet there.
double end_level_db(std::span<const float> x, double rate, double seconds = 0.03);

// Seconds from the first sample until the 1 ms RMS first reaches
// `threshold_db` re the peak sample (the end of that 1 ms window).
double onset_seconds(std::span<const float> x, double rate, double threshold_db = -20.0);

// The largest step between neighbouring samples within the first
// millisecond, in dB re the peak sample: a start that jumps onto the
// waveform (a click) shows here, a smooth fade-in stays far down.
double start_jump_db(std::span<const float> x, double rate);

// Tuning of a pitched recording over its steady part: frames of 4096
// samples every 1024 from `steady_start` seconds (past the attack), while
// the frame stays within 15 dB of the loudest frame; frames whose NSDF
// peak is under 0.8 are not periodic enough to count. The steady part is
// cut into segments of 16 frames (~0.6 s): long enough to average out a
// vibrato or the slow waver of a sung ooh, short enough to show a drift.
struct SustainTuning {
  double median_cents = 0.0;        // median frame pitch re the root
  double worst_segment_cents = 0.0; // segment mean farthest from the root (signed)
  std::size_t frames = 0;
};
std::optional<SustainTuning> sustain_tuning(std::span<const float> x, double rate, double root_midi,
                                           double steady_start);

// Where the steady part of a family's notes begins: 0.05 s for plucked and
// struck strings (piano, harp, pizzicato, bass), whose attack is short,
// 0.2 s for bowed, blown and sung notes, which take longer to settle.
double steady_start_seconds(const std::string& name);

// Fundamental of one frame (MIDI), by the NSDF's highest peak among periods
// within four semitones of the expected one, refined by a parabola; nullopt
// when the peak lies on the edge of that range. `clarity` gets the peak height.
std::optional<double> frame_pitch(std::span<const float> frame, std::size_t window, double rate,
                                  double expected_midi, double* clarity = nullptr);

// The strongest spectral line between lo_hz and hi_hz (Welch, Hann frames of
// 4096) in dB above the median of the spectrum within 1 kHz around it.
double stray_tone_db(std::span<const float> x, double rate, double lo_hz = 8500.0, double hi_hz = 11500.0);

// The share of a recording's power between lo_hz and hi_hz (Welch, Hann
// frames of 1024), in dB: content near the top of the band comes back
// mirrored when the engine reads the recording at another rate.
double band_share_db(std::span<const float> x, double rate, double lo_hz, double hi_hz);

// The noise between a voice's harmonics, its breath haze: over Hann frames
// of 1024 within 20 dB of the loudest, the quietest fifth of the 2-5 kHz
// bins (the level they stay above), in dB re the frame's whole energy per
// bin; the median over the frames.
double breath_floor_db(std::span<const float> x, double rate);

// Consonants heard between syllables: dips of the 10 ms RMS at least
// `depth_db` below the loudest point on both sides (before and after).
int articulation_dips(std::span<const float> x, double rate, double depth_db = 9.0);

// One recording of a set, as the manifest describes it.
struct Region {
  std::string name;
  double root_midi = 0.0;  // 0 for unpitched
  std::size_t offset = 0;
  std::size_t length = 0;
};

struct RecordingReport {
  std::size_t index = 0;
  double loudness = 0.0;
  std::array<std::optional<double>, kWindowCount> windows;  // window_loudness
  double end_db = 0.0;
  double onset_s = 0.0;
  double start_jump_db = 0.0;
  std::optional<SustainTuning> tuning;  // pitched, steady recordings only
  double stray_tone_db = 0.0;
  double top_band_db = 0.0;      // band_share_db over 15-16 kHz
  double breath_floor_db = 0.0;  // chops only
  int articulation_dips = 0;           // chops only
};

// The figures of one family (the recordings sharing a name).
struct FamilyReport {
  std::string name;
  std::vector<RecordingReport> recordings;  // in set order
  // Neighbours by root, zoned families only: the largest step of start
  // loudness (first 0.6 s), and in each window both neighbours reach.
  std::optional<double> largest_zone_step_db;
  std::array<std::optional<double>, kWindowCount> window_zone_step_db;
  double highest_end_db = 0.0;
  std::optional<double> worst_tuning_cents;    // |worst segment|; tuned families only
  double latest_onset_s = 0.0;
  double largest_start_jump_db = -300.0;
  double strongest_stray_tone_db = 0.0;
  double loudest_top_band_db = -300.0;
};

// Families with several pitched zones (not the chops, which are phrases).
bool is_zoned_family(const std::string& name);
// Families whose tuning holds over a steady part: pitched, neither the
// chops (their phrases move) nor the timpani (inharmonic, gliding).
bool is_tuned_family(const std::string& name);

// Every family of the set, in order of first appearance.
std::vector<FamilyReport> measure_set(std::span<const float> samples, std::span<const Region> regions, double rate);

}  // namespace tarvoku::measure
