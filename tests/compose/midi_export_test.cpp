// MIDI export: the placed notes of a beat as a Standard MIDI File. The file
// is read back with an independent reader, so the tests check the bytes a
// sequencer would see, not the exporter's own records.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <set>
#include <span>
#include <string>

#include "tarvoku/beat_setup.h"
#include "tarvoku/generate_beat.h"
#include "tarvoku/midi_export.h"
#include "sha256_hex.h"
#include "smf_reader.h"
#include "test_bank.h"

namespace tarvoku {
namespace {

using test::SmfFile;
using test::SmfNote;
using test::SmfTrack;

constexpr float kRate = 8000.0f;

const SampleBank& synthetic_bank() {
  static const SampleBank b = test::make_synthetic_bank(0.1);
  return b;
}

std::uint32_t stadium_beat_with_four_on_the_floor() {
  for (std::uint32_t beat = 1; beat < 1000; ++beat) {
    BeatRequest request;
    request.style_selector = style_index(Style::stadium);
    request.beat_number = beat;
    request.sample_rate = kRate;
    BeatRng rng;
    if (plan_beat(synthetic_bank(), request, rng).kick_pattern_index == 0) return beat;
  }
  return 0;
}

std::size_t count_key(const SmfTrack& track, int key) {
  return std::size_t(std::count_if(track.notes.begin(), track.notes.end(),
                                   [&](const SmfNote& n) { return n.key == key; }));
}

// Notes of all tracks whose name starts with the stem's name.
std::size_t notes_of_stem(const SmfFile& file, const std::string& stem) {
  std::size_t n = 0;
  for (const SmfTrack& t : file.tracks) {
    if (t.name.rfind(stem, 0) == 0) n += t.notes.size();
  }
  return n;
}

class StadiumMidi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    beat_number_ = stadium_beat_with_four_on_the_floor();
    ASSERT_NE(beat_number_, 0u);
    RenderOptions keep;
    keep.keep_events = true;
    beat_ = new GeneratedBeat(generate_beat(
        synthetic_bank(), {style_index(Style::stadium), beat_number_, std::nullopt, kRate}, keep));
    song_ = new MidiSong(midi_song(*beat_));
    bytes_ = new std::vector<std::uint8_t>(midi_file_bytes(*song_));
  }
  static void TearDownTestSuite() {
    delete bytes_;
    delete song_;
    delete beat_;
  }

  static SmfFile file() { return test::read_smf(*bytes_); }
  static const SmfTrack& track(const SmfFile& f, const std::string& name) {
    for (const SmfTrack& t : f.tracks) {
      if (t.name == name) return t;
    }
    throw std::runtime_error("no track " + name);
  }

  static inline std::uint32_t beat_number_ = 0;
  static inline GeneratedBeat* beat_ = nullptr;
  static inline MidiSong* song_ = nullptr;
  static inline std::vector<std::uint8_t>* bytes_ = nullptr;
};

TEST_F(StadiumMidi, FileIsFormatOneWithAConductorAndOneTrackPerStem) {
  const SmfFile f = file();
  EXPECT_EQ(f.format, 1);
  EXPECT_EQ(f.division, 960);
  ASSERT_EQ(f.tracks.size(), song_->tracks.size() + 1);
  ASSERT_TRUE(f.tracks[0].tempo_micros.has_value());
  EXPECT_EQ(*f.tracks[0].tempo_micros, std::uint32_t(std::lround(60e6 / beat_->tempo)));
  EXPECT_EQ(f.tracks[1].name, "Drums");
  EXPECT_EQ(f.tracks[2].name, "Bass");
  for (std::size_t t = 3; t < f.tracks.size(); ++t) {
    const std::string& name = f.tracks[t].name;
    EXPECT_TRUE(name.rfind("Music", 0) == 0 || name.rfind("Voice", 0) == 0) << name;
  }
  // 96 beats of 960 ticks: every track ends with the loop.
  for (const SmfTrack& t : f.tracks) {
    EXPECT_EQ(t.end_tick, 92160u) << t.name;
    EXPECT_EQ(t.unmatched, 0) << t.name;
  }
}

TEST_F(StadiumMidi, ConductorCarriesMeterKeyAndAMarkerWhereEverySectionStarts) {
  const SmfFile f = file();
  const SmfTrack& conductor = f.tracks[0];
  EXPECT_TRUE(conductor.notes.empty());
  ASSERT_EQ(conductor.time_signatures.size(), 1u);
  const test::SmfTimeSignature& meter = conductor.time_signatures[0];
  EXPECT_EQ(meter.tick, 0u);
  EXPECT_EQ(meter.numerator, 4);
  EXPECT_EQ(meter.denominator, 4);

  // Stadium keys lie between F and G# minor; the name and the signature
  // must tell the same key.
  const std::map<std::string, int> signature_of{
      {"Stadium, F minor", -4}, {"Stadium, F# minor", 3}, {"Stadium, G minor", -2},
      {"Stadium, G# minor", 5}};
  ASSERT_EQ(signature_of.count(conductor.name), 1u) << conductor.name;
  ASSERT_EQ(conductor.key_signatures.size(), 1u);
  EXPECT_EQ(conductor.key_signatures[0].tick, 0u);
  EXPECT_EQ(conductor.key_signatures[0].sharps, signature_of.at(conductor.name));
  EXPECT_TRUE(conductor.key_signatures[0].minor);

  // One marker per section, on the first tick of its bar (3840 ticks a bar).
  ASSERT_EQ(conductor.markers.size(), 4u);
  const std::pair<std::uint64_t, std::string> expected[] = {
      {0, "Intro"}, {4 * 3840, "Verse"}, {12 * 3840, "Chorus"}, {20 * 3840, "Outro"}};
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(conductor.markers[k].tick, expected[k].first);
    EXPECT_EQ(conductor.markers[k].text, expected[k].second);
  }
  // The drums come in exactly at the verse marker.
  const SmfTrack& drums = track(f, "Drums");
  ASSERT_FALSE(drums.notes.empty());
  EXPECT_EQ(drums.notes.front().tick, conductor.markers[1].tick);
}

TEST_F(StadiumMidi, NoteCountsPerStemFollowTheRecipes) {
  const SmfFile f = file();
  const SmfTrack& drums = track(f, "Drums");
  // Four kicks in each of the 18 drum bars.
  EXPECT_EQ(count_key(drums, 36), 72u);
  // Two backbeats per drum bar plus the two three-hit fills.
  EXPECT_EQ(count_key(drums, 38), 42u);
  EXPECT_EQ(count_key(drums, 54), 36u);  // a tambourine on each backbeat
  EXPECT_EQ(count_key(drums, 70), 64u);  // eight shakers per chorus bar
  EXPECT_EQ(count_key(drums, 49), 2u);   // crashes in bars 4 and 12
  for (const SmfNote& n : drums.notes) EXPECT_EQ(n.channel, 9);
  // A sampled and a saw bass on every kick, and four pickups.
  EXPECT_EQ(notes_of_stem(f, "Bass"), 148u);
  // 18 stabs and three violins per bar, four lead notes in 12 bars.
  EXPECT_EQ(notes_of_stem(f, "Music"), 24u * 21u + 12u * 4u);
  // Two chops per chorus bar and one in bars 2, 6, 10 and 22.
  EXPECT_EQ(notes_of_stem(f, "Voice"), 20u);
}

TEST_F(StadiumMidi, KicksSitExactlyOnTheQuarterNotesOfTheDrumBars) {
  std::set<std::uint64_t> expected;
  for (std::uint64_t bar = 4; bar < 22; ++bar) {
    for (std::uint64_t q = 0; q < 4; ++q) expected.insert(bar * 3840 + q * 960);
  }
  const SmfFile f = file();
  std::set<std::uint64_t> kicks;
  for (const SmfNote& n : track(f, "Drums").notes) {
    if (n.key == 36) kicks.insert(n.tick);
  }
  EXPECT_EQ(kicks, expected);
}

TEST_F(StadiumMidi, SwungStepsLandLateByTheStylesSwing) {
  // Stadium swings odd steps by 0.02 of a step: 4.8 ticks.
  const SmfFile f = file();
  const SmfTrack& synth = track(f, "Music: Saw lead");
  const std::uint64_t step3 = 5 * 3840 + 3 * 240;
  const auto at = [&](std::uint64_t tick) {
    return std::count_if(synth.notes.begin(), synth.notes.end(),
                         [&](const SmfNote& n) { return n.tick == tick; });
  };
  EXPECT_EQ(at(step3), 0);
  EXPECT_EQ(at(step3 + 5), 3);  // the three stab notes of step 3
}

TEST_F(StadiumMidi, EveryNoteLiesInsideTheLoopWithAVelocityScaledToItsTrack) {
  for (const SmfTrack& t : file().tracks) {
    SCOPED_TRACE(t.name);
    int loudest = 0;
    for (const SmfNote& n : t.notes) {
      EXPECT_GE(n.duration, 1u);
      EXPECT_LE(n.tick + n.duration, 92160u);
      EXPECT_GE(n.velocity, 1);
      loudest = std::max(loudest, n.velocity);
    }
    if (!t.notes.empty()) {
      EXPECT_EQ(loudest, 127);
    }
  }
}

TEST_F(StadiumMidi, KeepingTheNotesLeavesTheStemsBitIdentical) {
  const GeneratedBeat plain = generate_beat(
      synthetic_bank(), {style_index(Style::stadium), beat_number_, std::nullopt, kRate});
  EXPECT_TRUE(plain.events.empty());
  for (std::uint32_t s = 0; s < kStemCount; ++s) {
    SCOPED_TRACE(std::string(kStemNames[s]));
    ASSERT_EQ(plain.stems[s].size(), beat_->stems[s].size());
    EXPECT_TRUE(std::equal(plain.stems[s].begin(), plain.stems[s].end(), beat_->stems[s].begin(),
                           [](float a, float b) { return std::bit_cast<std::uint32_t>(a) ==
                                                         std::bit_cast<std::uint32_t>(b); }));
  }
  EXPECT_EQ(beat_->events.size(), beat_->event_frames.size());
}

// The bytes of every track after the conductor's, one beat of each style.
// These are the note tracks as sequencers have been importing them: what the
// conductor track carries may grow, the notes must stay as they are.
struct NoteTracksRow {
  std::uint64_t selector;
  std::uint32_t beat;
  const char* digest;
};

// clang-format off
const NoteTracksRow kNoteTracksRows[] = {
    {0, 3, "783629e56d11a87f56964eaaf0ed2f7fef6c69efe1600f7103c530c239ea65c7"},
    {1, 3, "a9811d24b5f713de407432a4f2c9b9acafebed2714fe0d023f63ead35c7adcf4"},
    {2, 3, "fd9bc7fb3901100d4b018eaebe57a6466ea502bfb3f262871587c62e0afdec8d"},
    {3, 3, "e3007d6a394a5f75d1fc2c8b7631eb19ddac690a0d628008bd0f4cf2c82a813c"},
    {4, 3, "36190ed83fe8502d884c9c3ee31efcee001c72026a83bcd4f81a2716c311003f"},
    {5, 3, "6f382a9d5d33f2e4adedc48c7e5e21608e46e94b69eb1c833b16b1d6c81f51b2"},
    {6, 3, "0d30464a86de49b18b70a95b733c3bfdfbaf172d4c0bbcc7d7a074fda6aaa083"},
};
// clang-format on

std::span<const std::uint8_t> after_first_track(std::span<const std::uint8_t> file) {
  const std::size_t header = 14;
  if (file.size() < header + 8) return {};
  const std::size_t length = std::size_t(file[header + 4]) << 24 |
                             std::size_t(file[header + 5]) << 16 |
                             std::size_t(file[header + 6]) << 8 | std::size_t(file[header + 7]);
  const std::size_t begin = header + 8 + length;
  return begin <= file.size() ? file.subspan(begin) : std::span<const std::uint8_t>{};
}

TEST(MidiNoteTracks, AreByteForByteTheSameAsBefore) {
  RenderOptions keep;
  keep.keep_events = true;
  keep.threads = 1;
  for (const NoteTracksRow& row : kNoteTracksRows) {
    SCOPED_TRACE("selector " + std::to_string(row.selector) + " beat " + std::to_string(row.beat));
    const GeneratedBeat beat =
        generate_beat(synthetic_bank(), {row.selector, row.beat, std::nullopt, kRate}, keep);
    const std::vector<std::uint8_t> bytes = midi_file_bytes(midi_song(beat));
    const std::span<const std::uint8_t> notes = after_first_track(bytes);
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(test::sha256_hex(notes.data(), notes.size()), row.digest);
  }
}

TEST(MidiTicks, FramesBecomeTicksAtTheBeatsTempo) {
  struct Case {
    std::uint64_t frame;
    double tempo, rate;
    std::uint64_t tick;
  };
  const Case cases[] = {
      {0, 120, 48000, 0},          {48000, 120, 48000, 1920},  // one second = two beats
      {24000, 60, 48000, 480},     {1, 120, 48000, 0},         // 0.04 ticks rounds down
      {13, 120, 48000, 1},         // 0.52 ticks rounds up
      {2304000, 120, 48000, 92160},  // a whole 24-bar loop
      {100, 90, 0, 0},             // no rate: nothing meaningful, no division by zero
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.frame) + " at " + std::to_string(c.tempo));
    EXPECT_EQ(frame_to_tick(c.frame, c.tempo, c.rate), c.tick);
  }
}

// A hand-made beat at 120 BPM and 48000 Hz: one beat is 24000 frames, and
// 25 frames are one tick.
class MidiMapping : public ::testing::Test {
 protected:
  MidiMapping()
      : bank_(test::make_bank({{"piano", 60.0f, std::vector<float>(64, 0.1f)},
                               {"kick", 0.0f, std::vector<float>(64, 0.1f)},
                               {"timp", 41.6f, std::vector<float>(64, 0.1f)},
                               {"clank", 0.0f, std::vector<float>(64, 0.1f)}})) {
    beat_.tempo = 120.0f;
    beat_.sample_rate = 48000.0f;
    beat_.loop_frames = 2304000;
    beat_.plan.style = Style::stadium;
    beat_.plan.seconds_per_beat = 0.5f;
  }

  const SampleEntry* entry(const char* name) { return entries_named(bank_, name).front(); }

  void add_sample(std::uint32_t stem, const char* name, std::uint64_t start, float semitones,
                  float gain, std::uint64_t frames) {
    SampleVoiceEvent e;
    e.stem = stem;
    e.entry = entry(name);
    e.start_frame = start;
    e.semitones = semitones;
    e.note.gain = gain;
    beat_.events.emplace_back(e);
    beat_.event_frames.push_back(frames);
  }
  void add_saw(std::uint32_t stem, std::uint64_t start, float pitch, float seconds, float gain) {
    SupersawEvent e;
    e.stem = stem;
    e.start_frame = start;
    e.pitch = pitch;
    e.note.seconds = seconds;
    e.note.gain = gain;
    beat_.events.emplace_back(e);
    beat_.event_frames.push_back(std::uint64_t(seconds * 48000.0f));
  }

  const SmfTrack& track(const SmfFile& f, const std::string& name) {
    for (const SmfTrack& t : f.tracks) {
      if (t.name == name) return t;
    }
    throw std::runtime_error("no track " + name);
  }
  static int program_of(const SmfTrack& t, int channel) {
    for (const auto& [c, p] : t.programs) {
      if (c == channel) return p;
    }
    return -1;
  }

  SampleBank bank_;
  GeneratedBeat beat_;
};

TEST_F(MidiMapping, RepeatedKeysEndTheNoteBeforeAndSimultaneousOnesMerge) {
  add_sample(kMusicStem, "piano", 0, 2.0f, 0.5f, 48000);        // 1920 ticks long
  add_sample(kMusicStem, "piano", 24000, 2.0f, 0.25f, 24000);   // same key, tick 960
  add_sample(kMusicStem, "piano", 24000, 2.0f, 0.001f, 48000);  // same key, same tick
  add_sample(kMusicStem, "piano", 2400, 0.6f, 0.001f, 2400);    // 60.6 rounds to 61
  const SmfFile f = test::read_smf(midi_file_bytes(midi_song(beat_)));
  const SmfTrack& piano = track(f, "Music: Piano");
  ASSERT_EQ(piano.notes.size(), 3u);
  EXPECT_EQ(piano.unmatched, 0);
  const SmfNote& first = piano.notes[0];
  EXPECT_EQ(first.key, 62);
  EXPECT_EQ(first.tick, 0u);
  EXPECT_EQ(first.duration, 960u);  // cut where the key sounds again
  EXPECT_EQ(first.velocity, 127);
  const SmfNote& high = piano.notes[1];
  EXPECT_EQ(high.key, 61);
  EXPECT_EQ(high.tick, 96u);
  EXPECT_EQ(high.velocity, 1);  // 127 * 0.002 rounds to 0, lifted to 1
  const SmfNote& merged = piano.notes[2];
  EXPECT_EQ(merged.tick, 960u);
  EXPECT_EQ(merged.duration, 1920u);  // the longer of the two
  EXPECT_EQ(merged.velocity, 64);     // 127 * 0.25 / 0.5 = 63.5
  EXPECT_EQ(program_of(piano, piano.notes[0].channel), 0);
}

TEST_F(MidiMapping, DrumsUseTheKitAndPitchedVoicesTheirPrograms) {
  add_sample(kDrumsStem, "kick", 12000, 0.0f, 1.0f, 4000);
  add_sample(kDrumsStem, "timp", 0, 12.0f, 0.3f, 4000);     // 53.6: the high tom
  add_sample(kDrumsStem, "clank", 0, 0.0f, 0.3f, 4000);     // unknown: side stick
  add_sample(kMusicStem, "timp", 0, 0.0f, 0.3f, 4000);      // on a pitched stem: timpani
  add_saw(kBassStem, 0, 40.0f, 0.2f, 0.9f);
  add_saw(kMusicStem, 0, 64.0f, 2.0f, 0.2f);                // four beats: a pad
  add_saw(kMusicStem, 0, 64.0f, 0.25f, 0.3f);               // half a beat: a lead
  SineBassEvent sine;
  sine.start_frame = 48000;
  sine.pitch = 33.0f;
  sine.note.seconds = 1.0f;
  sine.note.gain = 0.5f;
  beat_.events.emplace_back(sine);
  beat_.event_frames.push_back(48000);
  add_sample(kMusicStem, "piano", 2303000, 0.0f, 0.5f, 4000);  // runs past the loop end

  const SmfFile f = test::read_smf(midi_file_bytes(midi_song(beat_)));
  const SmfTrack& drums = track(f, "Drums");
  ASSERT_EQ(drums.notes.size(), 3u);
  std::map<int, std::uint64_t> drum_ticks;
  for (const SmfNote& n : drums.notes) {
    EXPECT_EQ(n.channel, 9);
    drum_ticks[n.key] = n.tick;
  }
  EXPECT_EQ(drum_ticks, (std::map<int, std::uint64_t>{{36, 480}, {37, 0}, {50, 0}}));

  const SmfTrack& timpani = track(f, "Music: Timpani");
  ASSERT_EQ(timpani.notes.size(), 1u);
  EXPECT_EQ(timpani.notes[0].key, 42);
  EXPECT_EQ(program_of(timpani, timpani.notes[0].channel), 47);

  const SmfTrack& bass = track(f, "Bass");
  ASSERT_EQ(bass.notes.size(), 2u);
  EXPECT_EQ(bass.notes[0].channel, bass.notes[1].channel);  // saw and sine share synth bass
  EXPECT_EQ(program_of(bass, bass.notes[0].channel), 38);

  const SmfTrack& pad = track(f, "Music: Saw pad");
  const SmfTrack& lead = track(f, "Music: Saw lead");
  ASSERT_EQ(pad.notes.size(), 1u);
  ASSERT_EQ(lead.notes.size(), 1u);
  EXPECT_EQ(program_of(pad, pad.notes[0].channel), 90);
  EXPECT_EQ(program_of(lead, lead.notes[0].channel), 81);

  const SmfTrack& piano = track(f, "Music: Piano");
  ASSERT_EQ(piano.notes.size(), 1u);
  EXPECT_EQ(piano.notes[0].tick + piano.notes[0].duration, 92160u);

  // Every pitched track has a channel of its own, and none is the kit's.
  std::set<int> channels;
  for (const SmfTrack* t : {&timpani, &bass, &pad, &lead, &piano}) {
    EXPECT_NE(t->notes[0].channel, 9);
    channels.insert(t->notes[0].channel);
  }
  EXPECT_EQ(channels.size(), 5u);
  // The Voice stem has no notes but keeps its track.
  EXPECT_TRUE(track(f, "Voice").notes.empty());
}

TEST_F(MidiMapping, TheKeySignatureIsTheBeatsMinorKeyInEveryKey) {
  struct Case {
    std::int32_t key_offset;
    int sharps;
    const char* title;
  };
  const Case cases[] = {
      {-4, -3, "Stadium, C minor"}, {-3, 4, "Stadium, C# minor"}, {-2, -1, "Stadium, D minor"},
      {-1, -6, "Stadium, Eb minor"}, {0, 1, "Stadium, E minor"},  {1, -4, "Stadium, F minor"},
      {2, 3, "Stadium, F# minor"},  {3, -2, "Stadium, G minor"},  {4, 5, "Stadium, G# minor"},
      {5, 0, "Stadium, A minor"},   {6, -5, "Stadium, Bb minor"}, {7, 2, "Stadium, B minor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    beat_.plan.key_offset = c.key_offset;
    const SmfFile f = test::read_smf(midi_file_bytes(midi_song(beat_)));
    EXPECT_EQ(f.tracks[0].name, c.title);
    ASSERT_EQ(f.tracks[0].key_signatures.size(), 1u);
    EXPECT_EQ(f.tracks[0].key_signatures[0].sharps, c.sharps);
    EXPECT_TRUE(f.tracks[0].key_signatures[0].minor);
  }
}

TEST_F(MidiMapping, MarkersPastAShortLoopAreLeftOut) {
  // A loop shorter than the form (a degenerate rate) keeps the file valid.
  beat_.loop_frames = 13 * 48000;  // 26 beats: bars 0..6
  const SmfFile f = test::read_smf(midi_file_bytes(midi_song(beat_)));
  ASSERT_EQ(f.tracks[0].markers.size(), 2u);
  EXPECT_EQ(f.tracks[0].markers[1].tick, 4u * 3840u);
  EXPECT_EQ(f.tracks[0].end_tick, 26u * 960u);
}

TEST_F(MidiMapping, EventsThatNeverSoundedAreLeftOut) {
  add_sample(kMusicStem, "piano", 0, 0.0f, 0.5f, 0);
  add_sample(kMusicStem, "piano", 2304000, 0.0f, 0.5f, 100);  // at the loop end
  const MidiSong song = midi_song(beat_);
  for (const MidiTrack& t : song.tracks) EXPECT_TRUE(t.notes.empty()) << t.name;
}

}  // namespace
}  // namespace tarvoku
