// The decoded sample set and the manifest that names its regions.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tarvoku/sample_codec.h"

namespace tarvoku {

struct SampleEntry {
  std::string name;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  float root_pitch = 0.0f;  // MIDI note at the bank rate; 0 for unpitched sounds
};

struct SampleBank {
  std::vector<float> samples;
  std::vector<SampleEntry> entries;
  float rate = 32000.0f;
};

// The rows of a manifest text that parse and fit inside sample_count, in order.
std::vector<SampleEntry> parse_manifest(std::string_view text, std::uint64_t sample_count);

// Entries with exactly this name (byte for byte), in manifest order.
std::vector<const SampleEntry*> entries_named(const SampleBank& bank, std::string_view name);

// The entry of that name whose root pitch is nearest; the earlier on ties.
// nullptr when no entry has the name.
const SampleEntry* nearest_entry(const SampleBank& bank, std::string_view name, float pitch);

// Builds a bank from a SampleCodec stream and a manifest text. A stream that
// does not decode gives a bank without samples (and so without entries).
// With a seek table, the stream decodes on every core (see decode_samples).
SampleBank make_sample_bank(std::span<const std::uint8_t> encoded, std::string_view manifest,
                            const SeekTable& seek_table = {});

// The bank of the sample set compiled into the library, decoded on every
// core by the seek table compiled beside it.
SampleBank load_sample_bank();

// The same bank's entries and rate without its samples, in a fraction of
// the decode's time: enough for plan_beat() and a beat's length.
SampleBank load_sample_entries();

}  // namespace tarvoku
