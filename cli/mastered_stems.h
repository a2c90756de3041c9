// The stems of a mastered beat: the mix's whole gain curve on each of them,
// so that they sum to the mastered mix, and in an integer format a common
// trim where one of them would otherwise clip.
#pragma once

#include <array>
#include <span>
#include <string>
#include <vector>

#include "tarvoku/stem_buffers.h"

namespace tarvoku::cli {

struct MasteredStems {
  double peak_dbfs = 0.0;  // the loudest stem sample under the mix's gain
  double trim_db = 0.0;    // the further gain all four took so that none clips (0 or less)
};

// `gain` holds one value per frame. With `integer_format` (Opus counts: its
// decoders clip at full scale too), a stem that would
// pass full scale has all four lowered by one gain to just under it: they
// still line up with each other, now that much under the mix.
MasteredStems master_stems(std::array<std::vector<float>, kStemCount>& stems, std::span<const float> gain,
                           bool integer_format);

// The line that tells the user about a trim of `beat`'s stems: empty when
// there was none.
std::string stem_trim_note(const MasteredStems& stems, const std::string& beat);

}  // namespace tarvoku::cli
