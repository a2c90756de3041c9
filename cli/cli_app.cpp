// The commands of tarvo-ku (info, render, midi, page): building the beat
// request, rendering, mastering and writing the files, one beat or many side
// by side. Where the files go is output_plan's.
#include "cli_app.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <set>
#include <string>
#include <vector>

#include "audition_page.h"
#include "batch_names.h"
#include "tarvoku/beat_description.h"
#include "beat_batch.h"
#include "tarvoku/beat_setup.h"
#include "beat_summary.h"
#include "compressed_output.h"
#include "tarvoku/generate_beat.h"
#include "loudness.h"
#include "mastered_stems.h"
#include "mastering.h"
#include "midi_output.h"
#include "options.h"
#include "output_file.h"
#include "output_names.h"
#include "output_plan.h"
#include "tarvoku/parallel.h"
#include "portable_paths.h"
#include "render_memory.h"
#include "tarvoku/sample_bank.h"
#include "staged_output.h"
#include "staged_writes.h"
#include "tarvoku/stem_mix.h"
#include "tarvoku/style_profiles.h"
#include "tarvoku/subnormals.h"

namespace tarvoku::cli {

namespace fs = std::filesystem;

namespace {

// Carries one command line from its arguments to the exit code. run_cli checks the options and
// every output path first, loads one sample bank for all beats and has run_jobs call process_beat
// for each. A beat is either only composed or goes through render_beat, which renders, normalizes,
// masters or measures, stages its files and commits them. Each job fills its own slot of
// `outcomes`, and the slots are reported in command-line order once all jobs have ended. A page is
// written last, and only when every beat is complete.
constexpr int kWriteFailed = 1;
constexpr int kBadUsage = 2;
// Shells report a process ended by SIGINT as 128 plus the signal's number, 2.
constexpr int kInterrupted = 130;
// The composer's request for the command line's options: the same record
// for info, render and midi, so all three describe the same beat.
BeatRequest beat_request_of(const CliOptions& o) {
  BeatRequest request;
  request.style_selector = o.style;
  request.beat_number = o.beat;
  request.host_tempo = o.tempo;
  // A float holds whole numbers exactly up to 16777216, so usual sample rates lose nothing here.
  request.sample_rate = static_cast<float>(o.sample_rate);
  return request;
}

BeatSummary summary_of(const CliOptions& o, const BeatPlan& plan) {
  BeatSummary s;
  // The style is used as an index without a check, so it must already be a valid one. Loudness
  // stays empty here; render_beat adds it after measuring.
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

std::string summary_string(const CliOptions& o, const BeatSummary& s) {
  return o.json ? summary_json(s) : summary_text(s);
}

MasterSettings master_settings(const CliOptions& o, const BeatDescription& form) {
  MasterSettings settings;
  settings.bars = kBarsPerLoop;
  // Sections go over as pairs of first bar, counted from 0, and number of bars.
  for (const FormSection& s : form.sections) settings.sections.emplace_back(s.first_bar, s.bar_count);
  settings.loudness_lufs = o.loudness;
  settings.ceiling_dbtp = o.ceiling;
  return settings;
}

std::string level_text(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// What one beat's work left: its report lines, in beat order at the end.
struct BeatOutcome {
  // Together with `error` this tells three endings apart: done, failed (an error text) and dropped
  // by an interrupt (neither). run_cli picks its wording and exit code from that.
  bool done = false;  // complete and committed
  std::string error;
  std::string summary;  // for stdout
  std::string notes;    // warnings, for stderr
  std::vector<fs::path> written;
  // Filled only for the page command, while the beat's stems are still at hand.
  PageCard card;
};

std::string beat_name(const CliOptions& o) {
  return std::string(kStyleProfiles[o.style].style_key) + " beat " + std::to_string(o.beat);
}

// The plan alone holds tempo, key, chords and loop length, so plain info composes the beat without
// rendering a sample.
BeatOutcome describe(const CliOptions& o, const SampleBank& bank) {
  BeatRng rng;
  const BeatPlan plan = plan_beat(bank, beat_request_of(o), rng);
  BeatOutcome outcome;
  outcome.summary = summary_string(o, summary_of(o, plan));
  outcome.done = true;
  return outcome;
}

// The mastered mix as the file will hold it; problems go to `notes`. Opus
// may lift peaks, so its decoded file is measured, and the limiter aims
// lower until that is under the ceiling too.
MasterResult master_for_file(const std::vector<float>& mix, const CliOptions& o, const BeatDescription& form,
                             bool written, std::string& notes) {
  // This copy's ceiling is lowered in the loop below, while o.ceiling stays the limit that the
  // decoded peak is held to.
  MasterSettings settings = master_settings(o, form);
  MasterResult mastered = master_mix(mix, o.sample_rate, settings);
  if (o.format == SampleFormat::opus && written) {
    // Process id, style and beat number are all in the name, so that different beats side by side,
    // or a second process, do not overwrite each other's probe.
    const fs::path probe = fs::temp_directory_path() /
                           ("tarvo-ku-" + std::to_string(process_id()) + "-" + beat_name(o) + ".opus");
    for (int attempt = 0;; ++attempt) {
      std::vector<float> decoded;
      if (write_compressed_audio(probe, mastered.mix, o.sample_rate, o.format).empty()) {
        decoded = read_stereo_audio(probe);
      }
      std::error_code ec;
      // Removed before any of the exits below, so no way out of the loop skips it. The error_code
      // overload keeps a failed removal from throwing.
      fs::remove(probe, ec);
      if (decoded.empty()) break;  // the real write will report the problem
      // From here the report describes the decoded file and not the mix handed to the encoder, so
      // `reached` has to be judged again on the same figures.
      mastered.after = measure_loudness(decoded, o.sample_rate);
      mastered.reached = std::fabs(mastered.after.integrated_lufs - o.loudness) <= kLoudnessToleranceLu;
      if (mastered.after.true_peak_dbtp <= o.ceiling) break;
      // Attempts 0 to 3 allow three further masterings. After the fourth measurement the last
      // result is kept, with a note.
      if (attempt == 3) {
        notes += "tarvo-ku: " + beat_name(o) + ": the Opus file peaks at " +
                 level_text(mastered.after.true_peak_dbtp) + " dBTP, over the ceiling\n";
        break;
      }
      // Lowers the aim by the overshoot plus 0.1 dB. With a ceiling of -1.0 and a decoded peak of
      // -0.4 it drops by 0.7 to -1.7; a further overshoot is taken off that value.
      settings.ceiling_dbtp -= mastered.after.true_peak_dbtp - o.ceiling + 0.1;
      // Starts again from the untouched mix, so that limiting is not stacked on limiting.
      mastered = master_mix(mix, o.sample_rate, settings);
    }
  }
  if (!mastered.reached) {
    notes += "tarvo-ku: " + beat_name(o) + ": " + level_text(o.loudness) + " LUFS needs more than " +
             level_text(settings.max_reduction_db) + " dB of limiting under " + level_text(o.ceiling) +
             " dBTP; wrote the loudest clean result, " + level_text(mastered.after.integrated_lufs) +
             " LUFS\n";
  }
  return mastered;
}

PageCard page_card_of(const CliOptions& o, const GeneratedBeat& beat, const BeatSummary& summary,
                      const Outputs& targets) {
  const fs::path& file = targets.mix;
  PageCard card;
  card.style_name = summary.style_name;
  card.beat = o.beat;
  const BeatDescription& d = summary.description;
  card.key = key_title(d.key, Accidentals::signs);
  card.tempo = beat.tempo;
  card.chords = progression_text(d, Accidentals::signs);
  for (const FormSection& section : d.sections) {
    // Bars stay counted from 0 in the card, unlike the text and JSON summaries, which add 1.
    card.sections.push_back({std::string(section.name), section.first_bar, section.bar_count});
  }
  for (const ChordName& chord : d.bar_chords) {
    card.bar_chords.push_back(chord_text(chord, Accidentals::signs));
  }
  card.file = utf8_of(file.filename());
  const auto link = [&](const fs::path& target) { return page_link(o, target); };
  card.downloads.push_back({"Mix", card.file, card.file});
  for (const fs::path& stem : stem_files(targets, o.format)) {
    const std::string name = utf8_of(stem.stem());
    // A stem file bass.wav is linked where it lies, but its suggested download name is built from
    // the suffix "-bass.wav", so that stems of different beats can be told apart.
    card.downloads.push_back({name, link(stem), default_file_name(o, "-" + name + utf8_of(stem.extension()))});
  }
  if (!targets.midi.empty()) {
    card.downloads.push_back({"MIDI", link(targets.midi), default_file_name(o, ".mid")});
  }
  card.seconds = double(beat.loop_frames) / double(o.sample_rate);
  if (summary.loudness) {
    const LoudnessReport& l = *summary.loudness;
    // The mastered figure wins when there is one, because the mastered mix is what the file holds.
    card.loudness_lufs = (l.mastered ? *l.mastered : l.mix).integrated_lufs;
  }
  for (std::size_t s = 0; s < kStemCount; ++s) {
    card.bar_levels_db[s] = bar_levels_db(beat.stems[s], beat.bars);
  }
  return card;
}

// Only the notes are wanted when nothing asks for sound: composing them is enough.
bool renders_audio(const CliOptions& o, const Outputs& targets) {
  // run_cli asks this too when it picks how to load the bank for a single beat, so that choice and
  // the rendering agree.
  return o.command != Command::midi || o.measure || !targets.mix.empty() || !targets.stems.empty();
}

// Renders, masters and writes one beat; its files appear together or not at all.
BeatOutcome render_beat(const CliOptions& o, const Outputs& targets, const SampleBank& bank,
                        unsigned threads) {
  BeatOutcome outcome;
  RenderOptions render_options;
  render_options.threads = threads;
  render_options.keep_events = !targets.midi.empty();
  render_options.render_audio = renders_audio(o, targets);
  // The workspace belongs to the calling thread. In a batch it gets the stems' buffers back at the
  // end, for the next beat on this thread.
  RenderWorkspace& workspace = thread_workspace();
  render_options.workspace = &workspace;
  GeneratedBeat beat = generate_beat(bank, beat_request_of(o), render_options);
  // Mastered stems need the mix even when no mix file is wanted: the gain applied to them comes
  // from mastering the mix.
  const bool needs_mix = !targets.mix.empty() || o.measure || (o.master && !targets.stems.empty());
  // Mastering and measuring take the mix as a vector; a plain file takes it
  // from the thread's mix buffer, already faulted in.
  std::vector<float> mix;
  std::span<float> mix_samples;
  if (needs_mix && (o.master || o.measure)) {
    mix.resize(beat.stems[0].size());
    mix_samples = mix;
  } else if (needs_mix) {
    mix_samples = thread_mix_buffer(beat.stems[0].size());
  }
  if (needs_mix) {
    normalize_stems_and_mix(beat.stems, mix_samples, threads);
  } else {
    normalize_stems(beat.stems, threads);
  }
  // Returning with neither `done` nor `error` set marks the beat as dropped. Nothing has been
  // staged yet.
  if (interrupted()) return outcome;
  BeatSummary summary = summary_of(o, beat.plan);

  std::optional<LoudnessReport> loudness;
  if (o.master && needs_mix) {
    MasterResult mastered = master_for_file(mix, o, summary.description, !targets.mix.empty(), outcome.notes);
    // limiter_busy is a fraction and the report wants percent: 0.05 becomes 5.
    loudness = LoudnessReport{mastered.before, mastered.after, mastered.makeup_db, mastered.deepest_reduction_db,
                              mastered.compressor_db, 100.0 * mastered.limiter_busy};
    if (!targets.stems.empty()) {  // integer formats must not clip
      // Runs after master_for_file has settled on its last attempt, so the stems get the same gain
      // as the mix that is written. Float files can hold samples beyond full scale, so they ask
      // for no trim.
      const MasteredStems stems = master_stems(beat.stems, mastered.gain, o.format != SampleFormat::float32);
      loudness->stem_trim_db = stems.trim_db;
      outcome.notes += stem_trim_note(stems, beat_name(o));
    }
    mix = std::move(mastered.mix);
    flush_subnormals(mix);  // the limiter's gain may make them
    // The move gave `mix` other storage, so the span has to be set again or it would point at the
    // old samples.
    mix_samples = mix;
  } else if (o.measure) {
    loudness = LoudnessReport{measure_loudness(mix, o.sample_rate), std::nullopt, 0.0, 0.0};
  }
  if (interrupted()) return outcome;
  summary.loudness = loudness;
  outcome.summary = summary_string(o, summary);

  // Has to come before the stems are handed over at the end, since the card's bar levels are read
  // from them.
  if (o.command == Command::page) outcome.card = page_card_of(o, beat, summary, targets);
  // Info with a measurement rendered only to get the figures; it writes no files.
  if (o.command == Command::info) {
    outcome.done = true;
    return outcome;
  }

  // Each entry pairs a final path with a writer that is given the path to write to. The writers
  // refer to this function's locals, so they must run before it returns.
  std::vector<PendingFile> files;
  if (!targets.mix.empty()) {
    files.push_back({targets.mix, [&](const fs::path& p) {
                       return write_sound_file(p, mix_samples, o.sample_rate, o.format);
                     }});
  }
  const std::vector<fs::path> stems = stem_files(targets, o.format);
  for (std::size_t s = 0; s < stems.size(); ++s) {
    // `s` is captured by value because the writer runs after the loop has moved on; by reference
    // it would outlive the loop variable.
    files.push_back({stems[s], [&, s](const fs::path& p) {
                       return write_sound_file(p, beat.stems[s], o.sample_rate, o.format);
                     }});
  }
  if (!targets.midi.empty()) {
    files.push_back({targets.midi, [&](const fs::path& p) { return write_midi_file(p, beat); }});
  }
  StagedOutputs staged;
  std::string error = stage_side_by_side(staged, files);
  if (interrupted()) return outcome;  // the staged files go with `staged`
  // A failed stage skips the commit, so one bad file keeps the whole beat's set from appearing.
  if (error.empty()) error = staged.commit();
  outcome.error = error;
  outcome.done = error.empty();
  outcome.written = staged.committed();
  // Both branches give the sample buffers away, so they come after the writers and the page card
  // have read them. Nothing below may use the stems or the mix.
  if (o.batch) {
    recycle_stems(workspace, std::move(beat.stems));
  } else {
    keep_until_exit(std::move(beat.stems), std::move(mix));
  }
  return outcome;
}

BeatOutcome process_beat(const CliOptions& o, const Outputs& targets, const SampleBank& bank,
                         unsigned threads) {
  if (o.command == Command::info && !o.measure) return describe(o, bank);
  return render_beat(o, targets, bank, threads);
}

std::string write_page(const CliOptions& o, const std::vector<BeatOutcome>& outcomes,
                       std::vector<fs::path>& written) {
  std::vector<PageCard> cards;
  // Outcomes are stored by command-line position, so the cards keep the order the beats were asked
  // for, whichever finished first.
  for (const BeatOutcome& outcome : outcomes) cards.push_back(outcome.card);
  const std::string heading = std::string(kStyleProfiles[o.style].display_name);
  const std::string html = audition_page_html(heading, cards);
  StagedOutputs staged;
  std::string error = staged.stage(page_file(o), [&](const fs::path& p) {
    OutputFile file(p);
    file.write(html.data(), html.size());
    // Success is reported as an empty string, the form that stage() and commit() use for their own
    // errors as well.
    return file.close() ? std::string() : std::string("the file could not be written");
  });
  if (error.empty()) error = staged.commit();
  written = staged.committed();
  return error;
}

}  // namespace

int run_cli(std::span<const std::string_view> args, std::ostream& out, std::ostream& err,
            bool err_is_terminal) {
  // Bad options end with 2, unusable outputs or failed beats with 1, and beats left out by an
  // interrupt with 130.
  const ParseResult parsed = parse_options(args);
  if (!parsed.options) {
    err << "tarvo-ku: " << parsed.error << "\nRun 'tarvo-ku --help' for usage.\n";
    return kBadUsage;
  }
  const CliOptions& options = *parsed.options;
  if (options.command == Command::help || options.command == Command::version) {
    out << (options.command == Command::help ? usage_text() : version_text());
    return 0;
  }
  if (const std::string e = batch_output_name_error(options); !e.empty()) {
    err << "tarvo-ku: " << e << "\nRun 'tarvo-ku --help' for usage.\n";
    return kBadUsage;
  }

  // Every beat's options and outputs, all checked before any work.
  const bool may_create_dirs = options.batch || options.command == Command::page;
  std::vector<CliOptions> jobs;
  std::vector<Outputs> targets;
  // One record for the whole run, so that a name wanted by two beats, or by a beat and the page,
  // is found before anything is rendered.
  TakenPaths taken;
  for (const std::uint32_t b : options.beats) {
    // Each beat works from its own copy, in which only the beat number differs; its output names
    // are worked out from that copy.
    CliOptions o = options;
    o.beat = b;
    jobs.push_back(o);
    targets.push_back(outputs_of(o));
    if (const std::string e = check_outputs(targets.back(), o.format, may_create_dirs, taken);
        !e.empty()) {
      err << "tarvo-ku: " << e << "\n";
      return kWriteFailed;
    }
  }
  if (options.command == Command::page) {
    const fs::path index = page_file(options);
    std::error_code ec;
    // insert() reports false when the path is already there. The page is checked after the beats,
    // so every beat's outputs are known by now.
    if (fs::is_directory(index, ec) || !taken.files.insert(canonical_text(index)).second) {
      err << "tarvo-ku: cannot write the page " << utf8_of(index)
          << (fs::is_directory(index, ec) ? ": it is a directory" : ": another output has its name") << "\n";
      return kWriteFailed;
    }
  }

  const bool renders = options.command != Command::info || options.measure;
  const std::size_t count = jobs.size();
  // Decoded once for every beat.
  const SampleBank bank =
      renders && count == 1 && renders_audio(jobs[0], targets[0])
          ? load_bank_with_buffers_for(beat_request_of(jobs[0]))
          : load_sample_bank();
  BatchPlan batch;  // one at a time, in order
  if (renders && count > 1) {
    std::vector<BeatRequest> requests;
    std::size_t sound_files = 0;
    for (std::size_t i = 0; i < count; ++i) {
      requests.push_back(beat_request_of(jobs[i]));
      // Takes the beat with the most sound files: a mix with stems counts 1 + kStemCount. The
      // figure feeds the bytes per frame that the plan is made from.
      sound_files = std::max(sound_files, std::size_t{!targets[i].mix.empty()} +
                                              (targets[i].stems.empty() ? 0 : kStemCount));
    }
    batch = plan_batch(requests, bytes_per_frame(options, sound_files));
  } else {
    for (std::size_t i = 0; i < count; ++i) batch.order.push_back(i);
  }

  // Full size from the start, so worker threads can fill different slots without a lock and no
  // slot moves.
  std::vector<BeatOutcome> outcomes(count);
  std::optional<BatchProgress> progress;
  if (renders && count > 1) progress.emplace(err, err_is_terminal, count);
  const auto started = std::chrono::steady_clock::now();
  if (renders && count == 1) {
    err << "rendering " << beat_name(options) << " at " << options.sample_rate << " Hz ..."
        << std::flush;
  }
  // `k` is a place in the plan's order and `i` the beat's place on the command line. With an order
  // of 2, 0, 1 the first job renders the third beat, yet its result lands in slot 2.
  const std::vector<std::size_t> no_memory = run_jobs(count, batch.beats_at_once, [&](std::size_t k, bool side_by_side) {
    const std::size_t i = batch.order[k];
    // If this runs out of memory, the exception leaves before the slot is assigned and before the
    // beat is counted. A second try alone thus starts from an empty outcome, with 0 for the thread
    // count instead of a planned share, and the beat is counted once.
    outcomes[i] = process_beat(jobs[i], targets[i], bank, side_by_side ? threads_for_beat(batch, k) : 0u);
    if (progress) {
      progress->beat_done(beat_name(jobs[i]) +
                          (outcomes[i].done ? "" : outcomes[i].error.empty() ? " dropped" : " failed"));
    }
  });
  // run_jobs returns job numbers, so they go through the plan's order to find the beat. These
  // beats have not been counted yet, so the bar is moved on here.
  for (const std::size_t k : no_memory) {
    const std::size_t i = batch.order[k];
    outcomes[i].error = "not enough memory for " + beat_name(jobs[i]) + " at " +
                        std::to_string(jobs[i].sample_rate) + " Hz";
    if (progress) progress->beat_done(beat_name(jobs[i]) + " failed");
  }
  if (progress) progress->finish();
  if (renders && count == 1) {
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    char took_text[32];
    std::snprintf(took_text, sizeof took_text, "%.2f", took.count());
    err << (outcomes[0].done ? " done in " : " stopped after ") << took_text << " s\n";
  }

  // With --json, stdout carries only the JSON objects, so that it can be piped; the "wrote" lines
  // go to stderr.
  std::ostream& report = options.json ? err : out;
  int status = 0;
  std::size_t done = 0;
  for (const BeatOutcome& outcome : outcomes) {
    err << outcome.notes;
    if (!outcome.error.empty()) {
      err << "tarvo-ku: " << outcome.error << "\n";
      status = kWriteFailed;
    }
    if (!outcome.done) continue;
    ++done;
    out << outcome.summary;
    for (const fs::path& p : outcome.written) report << "wrote " << utf8_of(p) << "\n";
  }
  // A failure outranks an interrupt: of 5 beats with 2 done, 1 failed and 2 dropped, the result is
  // 1, and 130 only when nothing failed. Returning here also keeps a page from being written with
  // cards missing.
  if (done < count) {
    if (status == 0) status = kInterrupted;
    if (interrupted()) err << "tarvo-ku: interrupted; " << done << " of " << count << " beats complete\n";
    return status;
  }
  // Ctrl-C while the last files moved into place: they are all there.
  if (interrupted()) err << "tarvo-ku: interrupted once every beat was complete\n";
  if (options.command == Command::page) {
    std::vector<fs::path> written;
    if (const std::string e = write_page(options, outcomes, written); !e.empty()) {
      err << "tarvo-ku: " << e << "\n";
      return kWriteFailed;
    }
    for (const fs::path& p : written) report << "wrote " << utf8_of(p) << "\n";
  }
  // Still 0 at this point, because a beat with an error is not done and would have returned above.
  return status;
}

}  // namespace tarvoku::cli
