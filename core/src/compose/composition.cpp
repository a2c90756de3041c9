// The composer's note placing: every call records one note, in call order.
#include "compose/composition.h"

namespace tarvoku {

// The region comes straight from the caller and is not checked against the bank; the null entry
// marks a note that belongs to no named recording.
void place_sample(Composition& c, std::uint32_t stem, std::uint64_t sample_offset,
                  std::uint64_t sample_length, std::uint64_t start_frame, float semitones,
                  const SampleNote& note) {
  c.events.push_back(
      SampleVoiceEvent{stem, nullptr, sample_offset, sample_length, start_frame, semitones, note});
}

namespace {

// The event keeps a pointer to the entry, so the entry must stay in place for as long as the
// recorded notes are used.
void place_entry(Composition& c, std::uint32_t stem, const SampleEntry& entry,
                 std::uint64_t start_frame, float semitones, const SampleNote& note) {
  c.events.push_back(
      SampleVoiceEvent{stem, &entry, entry.offset, entry.length, start_frame, semitones, note});
}

}  // namespace

void place_named_sample(Composition& c, std::uint32_t stem, std::string_view name,
                        std::uint64_t variant, std::uint64_t start_frame, float semitones,
                        const SampleNote& note) {
  if (c.bank == nullptr) return;
  const std::vector<const SampleEntry*> named = entries_named(*c.bank, name);
  // Also keeps the modulo below from dividing by zero. With 3 recordings, variant 5 picks the one
  // at index 2.
  if (named.empty()) return;
  place_entry(c, stem, *named[variant % named.size()], start_frame, semitones, note);
}

void place_pitched_sample(Composition& c, std::uint32_t stem, std::string_view name,
                          std::uint64_t start_frame, float pitch, const SampleNote& note) {
  if (c.bank == nullptr) return;
  const SampleEntry* entry = nearest_entry(*c.bank, name, pitch);
  if (entry == nullptr) return;
  // The shift is relative to the recording's root: pitch 40 from a root of 36 is played 4
  // semitones up.
  place_entry(c, stem, *entry, start_frame, pitch - entry->root_pitch, note);
}

void place_supersaw(Composition& c, std::uint32_t stem, std::uint64_t start_frame, float pitch,
                    const SawNote& note) {
  SupersawEvent event{stem, start_frame, pitch, note, {}};
  // Uses numbers from the shared stream, so adding or dropping one supersaw changes the draws of
  // the notes placed after it.
  for (float& phase : event.start_phases) phase = c.voice_rng.next_f32();
  c.events.push_back(event);
}

void place_sine_bass(Composition& c, std::uint64_t start_frame, float pitch,
                     const SineBassNote& note) {
  c.events.push_back(SineBassEvent{start_frame, pitch, note});
}

}  // namespace tarvoku
