// tarvoku_forge: makes every recording of the manifest, tunes the pitched
// ones to their fractional roots, finishes and packs them.
//
//   tarvoku_forge --soundfont SF2 --manifest manifest.txt --out sample_set.tkc [--wav-dir DIR]
//   tarvoku_forge --manifest manifest.txt --report sample_set.tkc   (measures a set, makes nothing)
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "finishing.h"
#include "forge_report.h"
#include "metal_synth.h"
#include "recording_measures.h"
#include "recording_table.h"
#include "tarvoku/sample_codec.h"
#include "tarvoku/sample_packer.h"
#include "soundfont_render.h"
#include "voice_synth.h"
#include "wav_file.h"
#include "zone_levelling.h"

namespace tarvoku::forge {
namespace {

// In Hz. Recordings are synthesised, measured, finished and written at this rate; only the tuning
// loop asks the SoundFont renderer for another one.
constexpr double kRate = 32000.0;
// Total length of the set, about 119 s at kRate. Both a newly made stream and a set read for a
// report must match it, so a change to the manifest's total length has to be made here too.
constexpr std::uint64_t kExpectedSamples = 3818539;

// Offset and length count samples in the joined stream, not bytes. The root is a fractional MIDI
// pitch; run treats a root of 0 or below as unpitched and skips tuning.
struct ManifestRow {
  std::string name;
  double root_pitch = 0.0;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// Rows keep their order in the text, because run pairs them with the recipe table by index. A line
// whose first four fields do not parse, such as a blank one, adds no row, and anything after the
// fourth field is ignored.
std::vector<ManifestRow> read_manifest(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::vector<ManifestRow> rows;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    ManifestRow row;
    if (fields >> row.name >> row.root_pitch >> row.offset >> row.length) rows.push_back(row);
  }
  return rows;
}

struct Options {
  std::string soundfont;
  std::string manifest;
  std::string out;
  std::string wav_dir;
  std::string report;  // a set to measure instead of making one
};

// Takes the arguments as key and value pairs; a repeated key keeps its last value.
Options parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const std::string value = argv[i + 1];
    if (key == "--soundfont") o.soundfont = value;
    else if (key == "--manifest") o.manifest = value;
    else if (key == "--out") o.out = value;
    else if (key == "--wav-dir") o.wav_dir = value;
    else if (key == "--report") o.report = value;
    else throw std::runtime_error("unknown option " + key);
  }
  // Both modes need the manifest. Making a set also needs the SoundFont and the output path, which
  // a report does without.
  if (o.manifest.empty() || (o.report.empty() && (o.soundfont.empty() || o.out.empty()))) {
    throw std::runtime_error("usage: tarvoku_forge --soundfont SF2 --manifest TXT --out TKC [--wav-dir DIR]\n"
                             "       tarvoku_forge --manifest TXT --report TKC");
  }
  return o;
}

// The three fields belong together: the pitch was measured on these very samples, rendered with
// this offset.
struct Tuned {
  std::vector<float> samples;
  double cents_offset = 0.0;  // applied by the render rate
  double measured = 0.0;      // MIDI pitch after tuning
};

// The pitch a recording is tuned by: the median over its steady part; for
// the timpani (inharmonic, gliding as they decay) and any note without a
// steady part, a fixed window 0.1 s after the start.
std::optional<double> tuning_pitch(const std::vector<float>& x, const std::string& family, double root) {
  if (measure::is_tuned_family(family)) {
    // The median is relative to the root, so it is turned into an absolute MIDI pitch: root 60.25
    // with a median of -12 cents gives 60.13.
    if (const auto steady = measure::sustain_tuning(x, kRate, root, measure::steady_start_seconds(family))) {
      return root + steady->median_cents / 100.0;
    }
  }
  // The start is 0.1 s at kRate. A recording shorter than 3200 + 8192 = 11392 samples has no pitch
  // here, which render_tuned turns into an error.
  constexpr std::size_t kStart = 3200, kWindow = 8192;
  if (x.size() < kStart + kWindow) return std::nullopt;
  return measure::frame_pitch(std::span<const float>(x).subspan(kStart), kWindow - 2048, kRate, root);
}

// Render, measure, correct: the sources are off by up to ~20 cents, and the
// shifted render rate moves them by fractions of a cent.
Tuned render_tuned(const std::string& soundfont, const SoundfontNote& note, const std::string& family, double root,
                   std::size_t frames) {
  Tuned t;
  // First guess from the key alone: root 60.25 played from key 60 starts at +25 cents.
  t.cents_offset = (root - note.key) * 100.0;
  // Lives outside the loop so that what the renderer stores through the pointer carries over from
  // one pass to the next.
  std::size_t lead_in = kLeadInUnknown;
  for (int pass = 0; pass < 6; ++pass) {
    // The samples are later played at kRate, so rendering at a lower rate raises the pitch. An
    // offset of +25 cents renders at about 31541 Hz.
    const double render_rate = kRate * std::exp2(-t.cents_offset / 1200.0);
    t.samples = render_soundfont_note(soundfont, note, render_rate, frames, &lead_in);
    const auto measured = tuning_pitch(t.samples, family, root);
    if (!measured) throw std::runtime_error("no pitch found");
    t.measured = *measured;
    // Positive when the recording is flat. With root 60.25 and a measured 60.19 the error is +6
    // cents, and an offset of 25 becomes 31 for the next pass.
    const double error_cents = (root - *measured) * 100.0;
    // An error this large is refused rather than corrected, since it points to a wrong note or a
    // misread pitch more than to a detuned source.
    if (std::abs(error_cents) > 60.0) throw std::runtime_error("source is " + std::to_string(error_cents) + " cents off");
    if (std::abs(error_cents) < 0.2) return t;
    t.cents_offset += error_cents;
  }
  // Reached when the sixth render is still 0.2 cents or more away; the correction added after it
  // has not been rendered.
  throw std::runtime_error("tuning did not settle");
}

// Levels the zones of each zoned family (finishing's level curve) so that
// neighbours by root sound equally loud over the whole note after the peak rule.
void level_zones(const std::vector<ManifestRow>& rows, const std::vector<std::vector<float>>& raw,
                 std::vector<FinishShape>& shapes) {
  std::map<std::string, std::vector<std::size_t>> families;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (measure::is_zoned_family(rows[i].name)) families[rows[i].name].push_back(i);
  }
  for (auto& [name, zones] : families) {
    // Sorting by root puts neighbouring zones side by side; equal roots fall back to the row
    // index, so the order is the same on every run.
    std::sort(zones.begin(), zones.end(), [&](std::size_t a, std::size_t b) {
      return rows[a].root_pitch != rows[b].root_pitch ? rows[a].root_pitch < rows[b].root_pitch : a < b;
    });
    std::vector<const std::vector<float>*> sources;
    std::vector<FinishShape*> levelled;
    std::vector<WindowLoudness> before;
    // The loudness before levelling is taken here, while the shapes still hold the recipe's gains.
    // The pointers reach into raw and shapes, so neither vector may be resized until the loop over
    // this family is done.
    for (std::size_t i : zones) {
      sources.push_back(&raw[i]);
      levelled.push_back(&shapes[i]);
      before.push_back(finished_windows(raw[i], shapes[i], kRate));
    }
    const std::vector<WindowLoudness> after = level_family(sources, levelled, kRate);
    for (std::size_t k = 0; k < zones.size(); ++k) {
      std::printf("%2zu %-6s", zones[k], name.c_str());
      for (std::size_t w = 0; w < measure::kWindowCount; ++w) {
        // A window with no loudness for this recording is left off its line.
        if (!before[k][w]) continue;
        std::printf("  %7.2f -> %7.2f (%+5.1f dB)", *before[k][w], *after[k][w], shapes[zones[k]].window_gain_db[w]);
      }
      std::printf("\n");
    }
  }
}

// Keeps the row order, so the index printed in the report is also the manifest row.
std::vector<measure::Region> regions_of(const std::vector<ManifestRow>& rows) {
  std::vector<measure::Region> regions;
  for (const ManifestRow& row : rows) {
    regions.push_back({row.name, row.root_pitch, static_cast<std::size_t>(row.offset), static_cast<std::size_t>(row.length)});
  }
  return regions;
}

// Measures an existing set against the manifest without rendering anything. Missed targets are
// printed but do not change the exit code; an unreadable or wrongly sized set throws.
int report_on(const std::string& set_path, const std::vector<ManifestRow>& rows) {
  std::ifstream in(set_path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + set_path);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto samples = decode_samples(bytes);
  // The count is checked before the manifest's offsets are used to index the samples.
  if (!samples || samples->size() != kExpectedSamples) throw std::runtime_error(set_path + " does not decode to the set");
  const int missed = print_set_report(*samples, regions_of(rows), kRate);
  std::printf("%d famil%s miss a target\n", missed, missed == 1 ? "y" : "ies");
  return 0;
}

// Works in two passes over the rows. The first makes all raw recordings, since levelling compares
// the zones of a family with each other; the second finishes them and joins them in manifest
// order. The joined stream is then packed, given its seek table and measured.
int run(int argc, char** argv) {
  const Options options = parse_options(argc, argv);
  if (!options.report.empty()) return report_on(options.report, read_manifest(options.manifest));
  // Not used by name below; it stays alive until run returns, so it spans all the renders.
  const SoundfontCache cache(options.soundfont);
  const std::vector<ManifestRow> rows = read_manifest(options.manifest);
  const std::vector<RecordingRecipe> recipes = recording_table();
  if (rows.size() != recipes.size()) throw std::runtime_error("manifest and recipe table differ in length");

  std::vector<std::vector<float>> raw(rows.size());
  std::vector<FinishShape> shapes(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ManifestRow& row = rows[i];
    const RecordingRecipe& recipe = recipes[i];
    // Rows and recipes are matched by index, so the name check catches a table that is in a
    // different order from the manifest.
    if (row.name != recipe.name) throw std::runtime_error("row " + std::to_string(i) + " is " + row.name);
    const auto frames = static_cast<std::size_t>(row.length);
    // Both stay 0 in the log line for rows that are not tuned.
    double cents = 0.0;
    double measured = 0.0;
    switch (recipe.source) {
      case Source::soundfont:
        if (row.root_pitch > 0.0) {
          Tuned tuned = render_tuned(options.soundfont, recipe.note, row.name, row.root_pitch, frames);
          raw[i] = std::move(tuned.samples);
          cents = tuned.cents_offset;
          measured = tuned.measured;
        } else {
          raw[i] = render_soundfont_note(options.soundfont, recipe.note, kRate, frames);
        }
        break;
      case Source::anvil: raw[i] = synthesize_anvil(frames, kRate); break;
      case Source::brake_drum: raw[i] = synthesize_brake_drum(frames, kRate); break;
      case Source::boom: raw[i] = synthesize_boom(frames, kRate); break;
      case Source::sung_phrase: raw[i] = synthesize_sung_phrase(recipe.phrase, frames, kRate); break;
    }
    if (raw[i].size() != frames) throw std::runtime_error("row " + std::to_string(i) + " has the wrong length");
    // A copy, because level_zones changes the gains of each shape separately.
    shapes[i] = recipe.shape;
    std::printf("%2zu %-6s root %8.4f  key %3d  offset %+8.3f cents  measured %8.4f\n", i, row.name.c_str(),
                row.root_pitch, recipe.source == Source::soundfont ? recipe.note.key : 0, cents, measured);
  }
  // Has to come after the last raw recording is made and before the loop below moves them out.
  level_zones(rows, raw, shapes);

  std::vector<std::int32_t> stream;
  stream.reserve(kExpectedSamples);
  std::map<std::string, std::vector<std::int32_t>> families;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ManifestRow& row = rows[i];
    // Offsets must follow on without gaps or overlaps: rows of 100 and 50 samples have offsets 0
    // and 100, and a third row starts at 150.
    if (row.offset != stream.size()) throw std::runtime_error("manifest row " + std::to_string(i) + " is not contiguous");
    // Moves the raw samples out, so raw[i] must not be read after this.
    const std::vector<std::int32_t> finished = finish_recording(std::move(raw[i]), shapes[i], kRate);
    if (!options.wav_dir.empty()) {
      char file[64];
      std::snprintf(file, sizeof file, "/%02zu_%s.wav", i, row.name.c_str());
      write_wav_mono16(options.wav_dir + file, finished, static_cast<int>(kRate));
      auto& family = families[row.name];
      family.insert(family.end(), finished.begin(), finished.end());
      // A gap of 9600 zeros, 0.3 s, separates the zones in the family's listening file. It does
      // not enter the packed stream.
      family.insert(family.end(), static_cast<std::size_t>(0.3 * kRate), 0);
    }
    stream.insert(stream.end(), finished.begin(), finished.end());
  }
  if (stream.size() != kExpectedSamples) throw std::runtime_error("stream length " + std::to_string(stream.size()));

  const std::vector<std::uint8_t> packed = pack_samples(stream);
  std::ofstream out(options.out, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(packed.data()), static_cast<std::streamsize>(packed.size()));
  if (!out) throw std::runtime_error("cannot write " + options.out);
  std::printf("packed %zu samples into %zu bytes: %s\n", stream.size(), packed.size(), options.out.c_str());
  // The seek table beside the set, so that it decodes on every core.
  const std::string seek_path = std::filesystem::path(options.out).replace_extension(".seek").string();
  // Seek points are found in these packed bytes, so the table fits this set alone and the two
  // outputs must be replaced together.
  const std::vector<std::uint8_t> seek = seek_table_bytes(find_seek_points(packed, kSeekPointSpacing));
  std::ofstream seek_out(seek_path, std::ios::binary | std::ios::trunc);
  seek_out.write(reinterpret_cast<const char*>(seek.data()), static_cast<std::streamsize>(seek.size()));
  if (!seek_out) throw std::runtime_error("cannot write " + seek_path);
  std::vector<float> decoded(stream.size());
  // The scale the report expects: a peak of 29491 becomes about 0.9.
  for (std::size_t i = 0; i < stream.size(); ++i) decoded[i] = static_cast<float>(stream[i]) / 32768.0f;
  const int missed = print_set_report(decoded, regions_of(rows), kRate);
  std::printf("%d famil%s miss a target\n", missed, missed == 1 ? "y" : "ies");
  // Empty unless a WAV directory was given, so nothing is written here without one.
  for (const auto& [name, samples] : families) {
    write_wav_mono16(options.wav_dir + "/family_" + name + ".wav", samples, static_cast<int>(kRate));
  }
  return 0;
}

}  // namespace
}  // namespace tarvoku::forge

int main(int argc, char** argv) {
  try {
    // Failures in the forge arrive here as exceptions and end with exit code 1. Files written
    // before the failure stay on disk.
    return tarvoku::forge::run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tarvoku_forge: %s\n", e.what());
    return 1;
  }
}
