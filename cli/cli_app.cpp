// The commands of tarvo-ku (info, render, midi): checking the outputs,
// building the beat request, rendering and writing the files.
#include "cli_app.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "beat_description.h"
#include "beat_setup.h"
#include "beat_summary.h"
#include "generate_beat.h"
#include "midi_output.h"
#include "options.h"
#include "sample_bank.h"
#include "staged_output.h"
#include "style_profiles.h"
#include "wav_output.h"

namespace tarvoku::cli {

namespace fs = std::filesystem;

namespace {

constexpr int kWriteFailed = 1;
constexpr int kBadUsage = 2;

struct Outputs {
  fs::path wav;    // empty: none
  fs::path stems;  // empty: none
  fs::path midi;   // empty: none
};

Outputs outputs_of(const CliOptions& o) {
  Outputs out;
  if (o.command == Command::render) {
    out.wav = o.out_path.empty() ? fs::path(default_file_name(o, ".wav")) : fs::path(o.out_path);
    if (!o.stems_dir.empty()) out.stems = o.stems_dir;
    if (!o.midi_path.empty()) out.midi = o.midi_path;
  } else if (o.command == Command::midi) {
    out.midi = !o.midi_path.empty() ? fs::path(o.midi_path)
               : !o.out_path.empty() ? fs::path(o.out_path)
                                     : fs::path(default_file_name(o, ".mid"));
  }
  return out;
}

bool same_file(const fs::path& a, const fs::path& b) {
  if (a.empty() || b.empty()) return false;
  std::error_code ec;
  return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec);
}

std::string check_outputs(const Outputs& out) {
  for (const fs::path* file : {&out.wav, &out.midi}) {
    if (file->empty()) continue;
    if (std::string e = check_output_file(*file); !e.empty()) return e;
  }
  if (!out.stems.empty()) {
    if (std::string e = check_output_dir(out.stems); !e.empty()) return e;
    for (const std::string_view name : kStemNames) {
      const fs::path stem = out.stems / (std::string(name) + ".wav");
      if (same_file(stem, out.wav) || same_file(stem, out.midi)) {
        return stem.string() + " would be written twice";
      }
      std::error_code ec;
      if (fs::is_directory(stem, ec)) return stem.string() + " is a directory";
    }
  }
  if (same_file(out.wav, out.midi)) return out.wav.string() + " would be written twice";
  return {};
}

// The composer's request for the command line's options: the same record
// for info, render and midi, so all three describe the same beat.
BeatRequest beat_request_of(const CliOptions& o) {
  BeatRequest request;
  request.style_selector = o.style;
  request.beat_number = o.beat;
  request.host_tempo = o.tempo;
  request.sample_rate = static_cast<float>(o.sample_rate);
  return request;
}

BeatSummary summary_of(const CliOptions& o, const BeatPlan& plan) {
  BeatSummary s;
  s.style_key = std::string(kStyleProfiles[o.style].style_key);
  s.style_name = std::string(kStyleProfiles[o.style].display_name);
  s.beat = o.beat;
  s.sample_rate = o.sample_rate;
  s.tempo = plan.tempo;
  s.key_offset = plan.key_offset;
  s.description = describe_plan(plan);
  s.bars = kBarsPerLoop;
  s.loop_frames = plan.loop_frames;
  return s;
}

// The mix the plug-in plays at 0 dB volumes: the stems summed in order.
std::vector<float> mix_of(const std::array<std::vector<float>, kStemCount>& stems) {
  std::vector<float> mix(stems[0].size(), 0.0f);
  for (const std::vector<float>& stem : stems) {
    for (std::size_t i = 0; i < mix.size() && i < stem.size(); ++i) mix[i] += stem[i];
  }
  return mix;
}

int describe(const CliOptions& o, const SampleBank& bank, std::ostream& out) {
  BeatRng rng;
  const BeatPlan plan = plan_beat(bank, beat_request_of(o), rng);
  const BeatSummary s = summary_of(o, plan);
  out << (o.json ? summary_json(s) : summary_text(s));
  return 0;
}

int render(const CliOptions& o, const Outputs& targets, const SampleBank& bank, std::ostream& out,
           std::ostream& err) {
  const std::string_view key = kStyleProfiles[o.style].style_key;
  err << "rendering " << key << " beat " << o.beat << " at " << o.sample_rate << " Hz ..."
      << std::flush;
  const auto started = std::chrono::steady_clock::now();
  RenderOptions render_options;
  render_options.keep_events = !targets.midi.empty();
  GeneratedBeat beat = generate_beat(bank, beat_request_of(o), render_options);
  normalize_stems(beat.stems);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  char took_text[32];
  std::snprintf(took_text, sizeof took_text, "%.2f", took.count());
  err << " done in " << took_text << " s\n";

  StagedOutputs staged;
  std::string error;
  if (!targets.wav.empty()) {
    const std::vector<float> mix = mix_of(beat.stems);
    error = staged.stage(targets.wav, [&](const fs::path& p) {
      return write_stereo_wav(p, mix, o.sample_rate, o.format);
    });
  }
  for (std::uint32_t s = 0; s < kStemCount && error.empty() && !targets.stems.empty(); ++s) {
    error = staged.stage(targets.stems / (std::string(kStemNames[s]) + ".wav"),
                         [&](const fs::path& p) {
                           return write_stereo_wav(p, beat.stems[s], o.sample_rate, o.format);
                         });
  }
  if (error.empty() && !targets.midi.empty()) {
    error = staged.stage(targets.midi, [&](const fs::path& p) { return write_midi_file(p, beat); });
  }
  if (error.empty()) error = staged.commit();
  if (!error.empty()) {
    err << "tarvo-ku: " << error << "\n";
    return kWriteFailed;
  }

  const BeatSummary s = summary_of(o, beat.plan);
  out << (o.json ? summary_json(s) : summary_text(s));
  std::ostream& report = o.json ? err : out;
  for (const fs::path& p : staged.committed()) report << "wrote " << p.string() << "\n";
  return 0;
}

}  // namespace

int run_cli(std::span<const std::string_view> args, std::ostream& out, std::ostream& err) {
  const ParseResult parsed = parse_options(args);
  if (!parsed.options) {
    err << "tarvo-ku: " << parsed.error << "\nRun 'tarvo-ku --help' for usage.\n";
    return kBadUsage;
  }
  const CliOptions& o = *parsed.options;
  if (o.command == Command::help) {
    out << usage_text();
    return 0;
  }
  const Outputs targets = outputs_of(o);
  if (const std::string e = check_outputs(targets); !e.empty()) {
    err << "tarvo-ku: " << e << "\n";
    return kWriteFailed;
  }
  const SampleBank bank = load_sample_bank();
  if (o.command == Command::info) return describe(o, bank, out);
  return render(o, targets, bank, out, err);
}

}  // namespace tarvoku::cli
