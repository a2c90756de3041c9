// Where one beat's files go, and the check that all of them can be written.
#include "output_plan.h"

#include <system_error>

#include "output_names.h"
#include "portable_paths.h"
#include "staged_output.h"
#include "tarvoku/stem_buffers.h"
#include "tarvoku/style_profiles.h"

namespace tarvoku::cli {

namespace fs = std::filesystem;

namespace {

// The search goes on behind the inserted value, so a value that itself contains the field is not
// replaced again and the loop ends.
std::string replace_all(std::string text, std::string_view field, const std::string& value) {
  for (std::size_t at = text.find(field); at != std::string::npos;
       at = text.find(field, at + value.size())) {
    text.replace(at, field.size(), value);
  }
  return text;
}

// An output option for the beat at hand: <sound> and <beat> replaced; in a
// batch, a value without <beat> is the directory `default_name` goes into.
fs::path output_path(const std::string& value, const CliOptions& o, const std::string& default_name) {
  if (value.empty()) return default_name;
  std::string path = replace_all(value, "<sound>", std::string(kStyleProfiles[o.style].style_key));
  // In a batch for beat 42, "out/<sound>" becomes "out/cold/cold-42.wav", so beats do not share a
  // file; "out/<beat>.wav" has the field and falls through to become "out/42.wav".
  if (o.batch && path.find("<beat>") == std::string::npos) return path_from_utf8(path) / default_name;
  return path_from_utf8(replace_all(std::move(path), "<beat>", std::to_string(o.beat)));
}

}  // namespace

std::string canonical_text(const fs::path& p) {
  std::error_code ec;
  // Weakly canonical, since most outputs do not exist yet: the part that exists has its links
  // resolved, the rest is only normalised.
  return fs::weakly_canonical(p, ec).string();
}

Outputs outputs_of(const CliOptions& o) {
  const std::string extension(file_extension(o.format));
  Outputs out;
  if (o.command == Command::render) {
    out.mix = output_path(o.out_path, o, default_file_name(o, extension));
    if (!o.stems_dir.empty()) out.stems = output_path(o.stems_dir, o, default_file_name(o, "-stems"));
    if (!o.midi_path.empty()) out.midi = output_path(o.midi_path, o, default_file_name(o, ".mid"));
  } else if (o.command == Command::midi) {
    // --midi wins over --out here; with neither, output_path falls back to the default name.
    out.midi = output_path(!o.midi_path.empty() ? o.midi_path : o.out_path, o,
                           default_file_name(o, ".mid"));
  } else if (o.command == Command::page) {
    // --out names the page itself, so the sound file keeps its default name beside it and does not
    // go through output_path.
    out.mix = page_dir(o) / default_file_name(o, extension);
    if (!o.stems_dir.empty()) out.stems = output_path(o.stems_dir, o, default_file_name(o, "-stems"));
    if (!o.midi_path.empty()) out.midi = output_path(o.midi_path, o, default_file_name(o, ".mid"));
  }
  return out;
}

std::vector<fs::path> stem_files(const Outputs& out, SampleFormat format) {
  std::vector<fs::path> files;
  if (out.stems.empty()) return files;
  for (const std::string_view name : kStemNames) {
    files.push_back(out.stems / (std::string(name) + std::string(file_extension(format))));
  }
  return files;
}

std::string check_outputs(const Outputs& out, SampleFormat format, bool may_create_dirs,
                          TakenPaths& taken) {
  // Enters one file into `taken`, or says what it clashes with. Entries made before a refusal
  // stay, so `taken` is of use only while every check passes.
  const auto claim = [&](const fs::path& file) -> std::string {
    const fs::path canonical = canonical_text(file);
    if (!taken.files.insert(canonical.string()).second) return utf8_of(file) + " would be written twice";
    std::error_code ec;
    // Hard links to one file differ in their canonical text; equivalent() compares the files
    // themselves, which works only for those that exist.
    for (const fs::path& other : taken.existing) {
      if (fs::equivalent(other, file, ec)) return utf8_of(other) + " and " + utf8_of(file) + " are the same file";
    }
    if (fs::exists(file, ec)) taken.existing.push_back(file);
    // One half of the file-or-directory check: an earlier output already goes into a directory of
    // this name. The loop below is the other half: with "a/b" taken as a file, "a/b/kick.wav" is
    // refused.
    if (taken.dirs.contains(canonical.string())) {
      return utf8_of(file) + " would be both a file and a directory";
    }
    // Climbs through every parent, not just the nearest, and stops at the root, which is its own
    // parent.
    for (fs::path dir = canonical.parent_path(); !dir.empty() && dir != dir.parent_path();
         dir = dir.parent_path()) {
      if (taken.files.contains(dir.string())) {
        return utf8_of(dir) + " would be both a file and a directory";
      }
      taken.dirs.insert(dir.string());
    }
    return {};
  };
  for (const fs::path* file : {&out.mix, &out.midi}) {
    if (file->empty()) continue;
    std::error_code ec;
    // A bare file name has an empty parent, which stands for the current directory.
    const fs::path dir = file->parent_path().empty() ? fs::path(".") : file->parent_path();
    // A directory still to be created cannot be tested through a file in it, so the directory
    // itself is checked instead.
    std::string e = may_create_dirs && !fs::exists(dir, ec) ? check_output_dir(dir)
                                                              : check_output_file(*file, out.stems);
    if (e.empty() && may_create_dirs && fs::is_directory(*file, ec)) e = utf8_of(*file) + " is a directory";
    if (e.empty()) e = claim(*file);
    if (!e.empty()) return e;
  }
  if (!out.stems.empty()) {
    // The directory is checked once, before the files in it; each stem is then claimed like the
    // mix and the MIDI file, so a stem that would overwrite one of those is caught.
    if (std::string e = check_output_dir(out.stems); !e.empty()) return e;
    for (const fs::path& stem : stem_files(out, format)) {
      if (std::string e = check_output_file(stem, out.stems); !e.empty()) return e;
      if (std::string e = claim(stem); !e.empty()) return e;
    }
  }
  return {};
}

}  // namespace tarvoku::cli
