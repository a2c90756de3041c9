// The composed parts of a rendered beat as a Standard MIDI File on disk.
#pragma once

#include <filesystem>
#include <string>

#include "tarvoku/generate_beat.h"

namespace tarvoku::cli {

// The beat must have been generated with RenderOptions::keep_events.
// Returns why it failed, or an empty string on success.
std::string write_midi_file(const std::filesystem::path& path, const GeneratedBeat& beat);

}  // namespace tarvoku::cli
