// What this build of the renderer can do: the sound formats and the loudness
// measurement it was linked with. Options are checked against it before any
// work, and the usage text offers only what it holds.
#pragma once

#include <string>
#include <string_view>

#include "options.h"

namespace tarvoku::cli {

struct BuildFeatures {
  bool flac = true;      // 24-bit FLAC files
  bool opus = true;      // Ogg Opus files
  bool loudness = true;  // --master and info --measure
};

BuildFeatures this_build();

bool can_write(const BuildFeatures& build, SampleFormat format);

// The option value that names `format` ("float", "pcm24", "flac", "opus").
std::string_view format_name(SampleFormat format);

// Why `format` cannot be written here and what to use instead; empty when
// it can.
std::string format_refusal(const BuildFeatures& build, SampleFormat format);

// The format a page's players use unless --format says otherwise: the
// smallest this build writes that every browser plays.
SampleFormat page_format(const BuildFeatures& build);

}  // namespace tarvoku::cli
