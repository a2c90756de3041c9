// Where one beat's files go (the mix, the stems, the MIDI file), and the
// check before any work that every one of them can be written and none is
// written twice, also across the beats of a batch.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "options.h"

namespace tarvoku::cli {

struct Outputs {
  std::filesystem::path mix;    // the mix, in the chosen format; empty: none
  std::filesystem::path stems;  // empty: none
  std::filesystem::path midi;   // empty: none
};

// The outputs of the beat at hand: <sound> and <beat> replaced; in a batch,
// an option without <beat> names the directory the beat's file goes into.
Outputs outputs_of(const CliOptions& o);

// The four stem files, in stem order; none without a stems directory.
std::vector<std::filesystem::path> stem_files(const Outputs& out, SampleFormat format);

// The form two paths are compared by: the same file has the same text.
std::string canonical_text(const std::filesystem::path& p);

// What the outputs of the beats checked so far take.
struct TakenPaths {
  std::set<std::string> files;
  std::set<std::string> dirs;                 // every directory an output goes into
  std::vector<std::filesystem::path> existing;  // outputs that exist already (hard links)
};

// Empty when every output can be written and none clashes with what is
// taken (which it then joins); else what is wrong. A batch or a page may
// create the directories its files go into.
std::string check_outputs(const Outputs& out, SampleFormat format, bool may_create_dirs,
                          TakenPaths& taken);

}  // namespace tarvoku::cli
