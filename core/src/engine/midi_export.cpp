// Turning a beat's kept events into MIDI tracks and file bytes.
#include "tarvoku/midi_export.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <type_traits>
#include <variant>

#include "tarvoku/beat_description.h"

namespace tarvoku {

namespace {

// Fills the side of a GmVoice that does not apply. It lies outside 0 to 127, so it cannot be
// mistaken for a real program or key, both of which start at 0.
constexpr int kNoKey = -1;

// How each recording reads as General MIDI: a drum key, or a program.
struct GmVoice {
  std::string_view name;
  std::string_view label;
  int program;   // kNoKey for drums
  int drum_key;  // kNoKey for pitched instruments
};

// Looked up by exact name in place_sample. Programs count from 0, so 0 is the first General MIDI
// program. The array size must match the rows: a larger one would add entries with an empty name,
// which an event without a sample entry would then match.
constexpr std::array<GmVoice, 22> kGmVoices{{
    {"piano", "Piano", 0, kNoKey},
    {"organ", "Organ", 19, kNoKey},
    {"vln", "Strings", 48, kNoKey},
    {"cel", "Cello", 42, kNoKey},
    {"vsp", "Pizzicato", 45, kNoKey},
    {"harp", "Harp", 46, kNoKey},
    {"tpt", "Trumpet", 56, kNoKey},
    {"tbn", "Trombone", 57, kNoKey},
    {"bass", "Bass", 33, kNoKey},
    {"timp", "Timpani", 47, kNoKey},
    {"ooh", "Choir", 52, kNoKey},
    {"chop", "Vocal chops", 54, kNoKey},
    {"kick", "Kick", kNoKey, 36},
    {"snare", "Snare", kNoKey, 38},
    {"hat", "Hi-hat", kNoKey, 42},
    {"ohat", "Open hi-hat", kNoKey, 46},
    {"crash", "Crash", kNoKey, 49},
    {"tamb", "Tambourine", kNoKey, 54},
    {"shk", "Shaker", kNoKey, 70},
    {"boom", "Boom", kNoKey, 35},
    {"brake", "Brake drum", kNoKey, 53},
    {"anvil", "Anvil", kNoKey, 56},
}};

constexpr int kUnknownDrumKey = 37;  // side stick: a neutral click
constexpr int kSawLeadProgram = 81;
constexpr int kSawPadProgram = 90;
constexpr int kSynthBassProgram = 38;
// Timpani on the Drums stem sit on the drum kit's toms, by pitch.
constexpr std::array<int, 6> kTomKeys{41, 43, 45, 47, 48, 50};

// One event as a note of some instrument, before tracks and channels.
struct Placed {
  std::uint32_t stem = 0;
  std::string label;
  bool drum = false;
  // Read only for pitched notes. It stays 0 for drums, and for a pitched sample whose name is not
  // in kGmVoices, which therefore plays as piano.
  int program = 0;
  int key = 0;
  float gain = 0.0f;
  std::uint64_t start = 0;
  // Not set by the place functions: midi_song fills it from the beat's event_frames and drops the
  // note if it is still 0.
  std::uint64_t frames = 0;
};

// The finite check comes first because lround has no defined result for NaN or infinity; those
// become middle C. Other pitches round to the nearest key, halves away from zero (60.5 gives 61),
// and stay within the seven bits a MIDI key has.
std::uint8_t clamp_key(float pitch) {
  if (!std::isfinite(pitch)) return 60;
  return static_cast<std::uint8_t>(std::clamp(std::lround(pitch), 0L, 127L));
}

int nearest_tom(float pitch) {
  int best = kTomKeys.front();
  for (const int key : kTomKeys) {
    // The strict comparison keeps the lower tom on a tie: pitch 44 is one semitone from both 43
    // and 45, and 43, met first, stays.
    if (std::fabs(float(key) - pitch) < std::fabs(float(best) - pitch)) best = key;
  }
  return best;
}

Placed place_sample(const SampleVoiceEvent& e) {
  Placed p;
  p.stem = e.stem;
  p.gain = e.note.gain;
  p.start = e.start_frame;
  // An event without an entry gets an empty name and root 0, so it falls through the lookup below
  // and becomes a "Sample" drum note on kUnknownDrumKey.
  const std::string_view name = e.entry != nullptr ? std::string_view(e.entry->name) : "";
  const float root = e.entry != nullptr ? e.entry->root_pitch : 0.0f;
  const float pitch = root + e.semitones;
  const auto voice = std::find_if(kGmVoices.begin(), kGmVoices.end(),
                                  [&](const GmVoice& v) { return v.name == name; });
  if (voice == kGmVoices.end()) {
    p.label = name.empty() ? "Sample" : std::string(name);
    // For a name outside the table, a root pitch of exactly 0 is taken to mean unpitched. A sample
    // with any other root is placed at its transposed pitch: root 60 with -5 semitones gives key
    // 55.
    p.drum = root == 0.0f;
    p.key = p.drum ? kUnknownDrumKey : clamp_key(pitch);
    return p;
  }
  p.label = std::string(voice->label);
  // The voice's own drum key is tested before the stem, so a kick joins the kit on whichever stem
  // it plays, while a pitched voice turns into a tom on the Drums stem alone.
  if (voice->drum_key != kNoKey) {
    p.drum = true;
    p.key = voice->drum_key;
  } else if (e.stem == kDrumsStem) {
    // Pitched sounds on the Drums stem (the timpani) stay with the kit.
    p.drum = true;
    p.key = nearest_tom(pitch);
  } else {
    p.program = voice->program;
    p.key = clamp_key(pitch);
  }
  return p;
}

Placed place_saw(const SupersawEvent& e, float seconds_per_beat) {
  Placed p;
  p.stem = e.stem;
  p.gain = e.note.gain;
  p.start = e.start_frame;
  p.key = clamp_key(e.pitch);
  // The stem is tested before the length, so a long bass note is never called a pad. Elsewhere the
  // limit is two beats: at 0.5 seconds a beat, a note of 1.0 second is a pad and one of 0.9 a
  // lead.
  if (e.stem == kBassStem) {
    p.label = "Synth bass";
    p.program = kSynthBassProgram;
  } else if (e.note.seconds >= 2.0f * seconds_per_beat) {
    p.label = "Saw pad";
    p.program = kSawPadProgram;
  } else {
    p.label = "Saw lead";
    p.program = kSawLeadProgram;
  }
  return p;
}

Placed place_sine(const SineBassEvent& e) {
  Placed p;
  p.stem = kBassStem;
  p.label = "Sine bass";
  // Shares its program with the supersaw's bass, so on the Bass track both use one channel, and
  // separate_repeated_keys also resolves clashes between them.
  p.program = kSynthBassProgram;
  p.gain = e.note.gain;
  p.start = e.start_frame;
  p.key = clamp_key(e.pitch);
  return p;
}

std::string track_name(std::uint32_t stem, const std::string& label) {
  // The stem indexes kStemNames unchecked; midi_song discards events with a stem of kStemCount or
  // more before any name is made.
  const std::string stem_name(kStemNames[stem]);
  // Drums and Bass read best as one track each; Music and Voice split.
  if (stem == kDrumsStem || stem == kBassStem) return stem_name;
  return stem_name + ": " + label;
}

// Notes of one key on one channel must not overlap: a repeated key ends the
// note before it, and notes starting together become one.
void separate_repeated_keys(std::vector<MidiNote>& notes) {
  // Sorting by channel, key and tick puts each key's notes next to each other in time, so
  // comparing with the last note kept is enough to find every clash.
  std::sort(notes.begin(), notes.end(), [](const MidiNote& a, const MidiNote& b) {
    if (a.channel != b.channel) return a.channel < b.channel;
    if (a.key != b.key) return a.key < b.key;
    return a.tick < b.tick;
  });
  std::vector<MidiNote> out;
  for (const MidiNote& n : notes) {
    if (!out.empty() && out.back().channel == n.channel && out.back().key == n.key) {
      MidiNote& prev = out.back();
      if (prev.tick == n.tick) {
        // Taking the longer duration and the higher velocity gives the same result whichever of
        // the equal notes the unstable sort put first.
        prev.duration = std::max(prev.duration, n.duration);
        prev.velocity = std::max(prev.velocity, n.velocity);
        continue;
      }
      // The ticks differ here, so the shortened note keeps at least one tick. A note at tick 0
      // lasting 480 with a repeat at 240 is cut to 240; one that ended earlier is left alone.
      prev.duration = std::min(prev.duration, n.tick - prev.tick);
    }
    out.push_back(n);
  }
  std::sort(out.begin(), out.end(), [](const MidiNote& a, const MidiNote& b) {
    if (a.tick != b.tick) return a.tick < b.tick;
    if (a.channel != b.channel) return a.channel < b.channel;
    return a.key < b.key;
  });
  notes = std::move(out);
}

// MIDI numbers are big-endian, so the high byte goes first; bits above the sixteenth are dropped.
void put_u16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(std::uint8_t(v >> 8));
  out.push_back(std::uint8_t(v));
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(v >> shift));
}

// Variable-length quantity: seven bits a byte, high group first, the top bit set on all but the
// last. The groups come out low first, hence the buffer and the reversed loop. 480 is 3 * 128 + 96
// and is written 0x83 0x60. The 28-bit cap is what makes four bytes enough, and the do loop gives
// zero its one byte.
void put_vlq(std::vector<std::uint8_t>& out, std::uint64_t v) {
  v = std::min<std::uint64_t>(v, 0x0FFFFFFF);  // the largest delta a file can hold
  std::uint8_t bytes[4];
  int n = 0;
  do {
    bytes[n++] = std::uint8_t(v & 0x7F);
    v >>= 7;
  } while (v != 0);
  while (n > 1) out.push_back(std::uint8_t(bytes[--n] | 0x80));
  out.push_back(bytes[0]);
}

// Writes no delta time: the caller must put one before each call, or the reader would take 0xFF as
// part of a delta.
void put_meta(std::vector<std::uint8_t>& out, std::uint8_t type, std::string_view data) {
  out.push_back(0xFF);
  out.push_back(type);
  put_vlq(out, data.size());
  out.insert(out.end(), data.begin(), data.end());
}

// The length stands before the body, which is why each track is built in a buffer of its own
// first. The id must have at least four characters.
void put_chunk(std::vector<std::uint8_t>& file, const char* id, const std::vector<std::uint8_t>& body) {
  file.insert(file.end(), id, id + 4);
  put_u32(file, static_cast<std::uint32_t>(body.size()));
  file.insert(file.end(), body.begin(), body.end());
}

}  // namespace

std::uint64_t frame_to_tick(std::uint64_t frame, double tempo, double sample_rate) {
  // Written as negated comparisons so that NaN is refused along with zero and negative values.
  if (!(tempo > 0.0) || !(sample_rate > 0.0)) return 0;
  // At 120 beats a minute and 48000 frames a second, frame 48000 is two quarters, 2 *
  // kMidiTicksPerQuarter. Positions are converted from the loop's start, so rounding errors do not
  // add up from note to note.
  const double tick = static_cast<double>(frame) * double(kMidiTicksPerQuarter) * tempo /
                      (60.0 * sample_rate);
  return static_cast<std::uint64_t>(std::llround(tick));
}

// Works in passes that depend on each other: events become placed notes, their labels make the
// tracks, the tracks' programs get channels, and only then are notes written, since each needs its
// track's loudest gain and its channel.
MidiSong midi_song(const GeneratedBeat& beat) {
  MidiSong song;
  song.tempo = beat.tempo;
  song.length_ticks = frame_to_tick(beat.loop_frames, beat.tempo, beat.sample_rate);
  const BeatDescription description = describe_plan(beat.plan);
  song.title = std::string(beat.plan.profile().display_name) + ", " +
               key_title(description.key, Accidentals::ascii);
  song.key_signature = description.key.signature;
  for (const FormSection& section : description.sections) {
    const std::uint64_t tick = std::uint64_t(section.first_bar) * kMidiTicksPerBar;
    if (tick < song.length_ticks) song.markers.push_back({tick, std::string(section.name)});
  }

  std::vector<Placed> placed;
  placed.reserve(beat.events.size());
  for (std::size_t k = 0; k < beat.events.size(); ++k) {
    Placed p = std::visit(
        [&](const auto& e) {
          using E = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<E, SampleVoiceEvent>) {
            return place_sample(e);
          } else if constexpr (std::is_same_v<E, SupersawEvent>) {
            return place_saw(e, beat.plan.seconds_per_beat);
          } else {
            return place_sine(e);
          }
        },
        beat.events[k]);
    // event_frames runs parallel to events. An event beyond its end gets length 0 and is dropped
    // with the other silent ones.
    p.frames = k < beat.event_frames.size() ? beat.event_frames[k] : 0;
    if (p.stem < kStemCount && p.frames > 0) placed.push_back(std::move(p));
  }

  // Tracks in stem order; within a stem, instruments in order of first note.
  for (std::uint32_t stem = 0; stem < kStemCount; ++stem) {
    const std::size_t first_track = song.tracks.size();
    for (const Placed& p : placed) {
      if (p.stem != stem) continue;
      const std::string name = track_name(stem, p.label);
      const auto found = std::find_if(song.tracks.begin() + std::ptrdiff_t(first_track),
                                      song.tracks.end(),
                                      [&](const MidiTrack& t) { return t.name == name; });
      if (found == song.tracks.end()) song.tracks.push_back(MidiTrack{name, stem, {}, {}});
    }
    // A stem without notes still gets an empty track under its plain name, so every stem appears
    // in the song.
    if (song.tracks.size() == first_track) {
      song.tracks.push_back(MidiTrack{std::string(kStemNames[stem]), stem, {}, {}});
    }
  }

  std::vector<float> loudest(song.tracks.size(), 0.0f);
  std::vector<std::size_t> track_of(placed.size());
  for (std::size_t k = 0; k < placed.size(); ++k) {
    const std::string name = track_name(placed[k].stem, placed[k].label);
    for (std::size_t t = 0; t < song.tracks.size(); ++t) {
      if (song.tracks[t].name == name) track_of[k] = t;
    }
    loudest[track_of[k]] = std::max(loudest[track_of[k]], placed[k].gain);
  }

  // Each (track, program) pair gets a channel of its own, in track order;
  // 10 is the kit's. Fifteen channels outlast every style; past them,
  // channels would be shared.
  std::size_t next_channel = 0;
  for (std::size_t t = 0; t < song.tracks.size(); ++t) {
    MidiTrack& track = song.tracks[t];
    for (std::size_t k = 0; k < placed.size(); ++k) {
      if (track_of[k] != t || placed[k].drum) continue;
      const auto program = static_cast<std::uint8_t>(placed[k].program);
      // One track can hold several programs: a sampled bass (33) and a synth bass (38) share the
      // Bass track but need a channel each, because a program change affects a whole channel.
      const bool known = std::any_of(track.programs.begin(), track.programs.end(),
                                     [&](const MidiProgram& mp) { return mp.program == program; });
      if (known) continue;
      std::uint8_t channel = static_cast<std::uint8_t>(next_channel++ % 15);
      // The slots run from 0 to 14; those from the drum channel upwards move up by one, so no
      // pitched program lands on the kit.
      if (channel >= kMidiDrumChannel) ++channel;
      track.programs.push_back({channel, program});
    }
  }
  const auto channel_of = [&](const MidiTrack& track, const Placed& p) -> std::uint8_t {
    if (p.drum) return kMidiDrumChannel;
    for (const MidiProgram& mp : track.programs) {
      if (mp.program == p.program) return mp.channel;
    }
    return 0;  // every pitched program was given a channel above
  };

  for (std::size_t k = 0; k < placed.size(); ++k) {
    const Placed& p = placed[k];
    MidiTrack& track = song.tracks[track_of[k]];
    const std::uint64_t begin = frame_to_tick(p.start, beat.tempo, beat.sample_rate);
    if (begin >= song.length_ticks) continue;
    // The end is converted as a position rather than the length on its own, so a note ending on
    // the frame where another starts also ends on its tick.
    std::uint64_t end = frame_to_tick(p.start + p.frames, beat.tempo, beat.sample_rate);
    // A note too short for the grid still gets one tick. As begin is below length_ticks, cutting
    // at the loop's end cannot take that tick away.
    end = std::min(std::max(end, begin + 1), song.length_ticks);
    // The loudest note of each track at 127, none below 1.
    const float top = loudest[track_of[k]];
    // A gain of 0.25 under a top of 0.5 gives 63.5, rounded to 64. A track with no gain above 0
    // has a top of 0, and its notes get velocity 1 instead of a division by zero.
    const long velocity = top > 0.0f ? std::lround(127.0f * (p.gain / top)) : 1;
    track.notes.push_back(MidiNote{begin, end - begin, channel_of(track, p),
                                   static_cast<std::uint8_t>(p.key),
                                   static_cast<std::uint8_t>(std::clamp(velocity, 1L, 127L))});
  }
  for (MidiTrack& track : song.tracks) separate_repeated_keys(track.notes);
  return song;
}

std::vector<std::uint8_t> midi_file_bytes(const MidiSong& song) {
  std::vector<std::uint8_t> file;
  std::vector<std::uint8_t> header;
  put_u16(header, 1);  // format 1: simultaneous tracks
  // The extra one is the conductor track, so six tracks are declared as seven.
  put_u16(header, static_cast<std::uint32_t>(std::min<std::size_t>(song.tracks.size() + 1, 0xFFFF)));
  put_u16(header, kMidiTicksPerQuarter);
  put_chunk(file, "MThd", header);

  // The conductor track: name, 4/4, the key, the beat's tempo and the form.
  std::vector<std::uint8_t> conductor;
  put_vlq(conductor, 0);
  put_meta(conductor, 0x03, song.title);
  put_vlq(conductor, 0);
  // Four quarter notes, 24 clocks a click, eight 32nds a quarter.
  put_meta(conductor, 0x58, std::string_view("\x04\x02\x18\x08", 4));
  const char key_bytes[2] = {char(std::int8_t(std::clamp(song.key_signature, -7, 7))), 1};
  put_vlq(conductor, 0);
  // The length is passed explicitly because a signature of 0 is a zero byte, which would end a C
  // string. Flats are negative, so three flats go out as 0xFD.
  put_meta(conductor, 0x59, std::string_view(key_bytes, 2));  // 1: minor
  const double tempo = song.tempo > 0.0 ? song.tempo : 120.0;
  // Microseconds per quarter note, held to the field's three bytes: 120 beats a minute gives
  // 500000, written 07 A1 20.
  const auto micros = static_cast<std::uint32_t>(
      std::clamp<double>(std::round(60'000'000.0 / tempo), 1.0, double(0xFFFFFF)));
  const char tempo_bytes[3] = {char(micros >> 16), char(micros >> 8), char(micros)};
  put_vlq(conductor, 0);
  put_meta(conductor, 0x51, std::string_view(tempo_bytes, 3));
  std::uint64_t now = 0;
  for (const MidiMarker& marker : song.markers) {
    if (marker.tick < now) continue;  // a marker out of order would need a negative delta
    put_vlq(conductor, marker.tick - now);
    now = marker.tick;
    put_meta(conductor, 0x06, marker.name);
  }
  // Taking the larger of the two keeps the unsigned difference from wrapping when the last marker
  // lies past length_ticks. The end-of-track event otherwise falls on the loop's end, trailing
  // silence included.
  put_vlq(conductor, std::max(song.length_ticks, now) - now);
  put_meta(conductor, 0x2F, {});
  put_chunk(file, "MTrk", conductor);

  for (const MidiTrack& track : song.tracks) {
    std::vector<std::uint8_t> body;
    put_vlq(body, 0);
    put_meta(body, 0x03, track.name);
    // Programs are set at tick 0, ahead of the notes, so that even a note at tick 0 sounds with
    // its own instrument.
    for (const MidiProgram& mp : track.programs) {
      put_vlq(body, 0);
      body.push_back(std::uint8_t(0xC0 | mp.channel));
      body.push_back(mp.program);
    }
    struct Message {
      std::uint64_t tick;
      bool on;
      std::uint8_t channel, key, velocity;
    };
    std::vector<Message> messages;
    messages.reserve(track.notes.size() * 2);
    for (const MidiNote& n : track.notes) {
      messages.push_back({n.tick, true, n.channel, n.key, n.velocity});
      messages.push_back({n.tick + n.duration, false, n.channel, n.key, 64});
    }
    // At one tick, note-offs go first so a repeated key is released before
    // it sounds again; the rest of the key only makes the order total.
    std::sort(messages.begin(), messages.end(), [](const Message& a, const Message& b) {
      if (a.tick != b.tick) return a.tick < b.tick;
      if (a.on != b.on) return !a.on;
      if (a.channel != b.channel) return a.channel < b.channel;
      return a.key < b.key;
    });
    std::uint64_t now = 0;
    for (const Message& m : messages) {
      // The sort above makes the ticks ascend, so this unsigned difference cannot wrap.
      put_vlq(body, m.tick - now);
      now = m.tick;
      body.push_back(std::uint8_t((m.on ? 0x90 : 0x80) | (m.channel & 0x0F)));
      body.push_back(std::uint8_t(m.key & 0x7F));
      body.push_back(std::uint8_t(m.velocity & 0x7F));
    }
    put_vlq(body, std::max(song.length_ticks, now) - now);
    put_meta(body, 0x2F, {});
    put_chunk(file, "MTrk", body);
  }
  return file;
}

}  // namespace tarvoku
