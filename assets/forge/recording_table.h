// How each of the 76 recordings is made, in manifest order.
#pragma once

#include <string_view>
#include <vector>

#include "finishing.h"
#include "soundfont_render.h"
#include "voice_synth.h"

namespace tarvoku::forge {

enum class Source { soundfont, anvil, brake_drum, boom, sung_phrase };

struct RecordingRecipe {
  std::string_view name;  // must match the manifest row
  Source source = Source::soundfont;
  SoundfontNote note;     // for Source::soundfont
  SungPhrase phrase;      // for Source::sung_phrase
  FinishShape shape;
};

// One recipe per manifest row, in manifest order. Roots and lengths come
// from the manifest itself.
std::vector<RecordingRecipe> recording_table();

}  // namespace tarvoku::forge
