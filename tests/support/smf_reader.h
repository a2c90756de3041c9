// A small Standard MIDI File reader for tests: enough to read back what the
// exporter writes (and to reject what a real reader would reject).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tarvoku::test {

// Turns the bytes of a Standard MIDI File into plain structs. One cursor moves through the whole
// input, shared by the small readers inside read_smf, so those must be called in file order. Each
// track keeps its own tick count, running status and table of sounding notes; delta times are
// summed, so stored ticks count from the track's start. A release fills in the duration of a note
// already stored, and notes still sounding at the end are counted as unmatched.
struct SmfNote {
  std::uint64_t tick = 0;
  std::uint64_t duration = 0;
  int channel = 0;
  int key = 0;
  int velocity = 0;
};

struct SmfTimeSignature {
  int numerator = 0;
  int denominator = 0;  // the note value itself: 4 for a quarter
  int clocks_per_click = 0;
  int thirty_seconds_per_quarter = 0;
  std::uint64_t tick = 0;
};

struct SmfKeySignature {
  int sharps = 0;  // flats below 0
  bool minor = false;
  std::uint64_t tick = 0;
};

struct SmfMarker {
  std::uint64_t tick = 0;
  std::string text;
};

struct SmfTrack {
  std::string name;
  std::vector<SmfTimeSignature> time_signatures;
  std::vector<SmfKeySignature> key_signatures;
  std::vector<SmfMarker> markers;
  std::vector<std::pair<int, int>> programs;  // (channel, program)
  std::vector<SmfNote> notes;                 // in note-on order
  std::uint64_t end_tick = 0;                 // tick of End of Track
  std::optional<std::uint32_t> tempo_micros;  // set Tempo, if any
  int unmatched = 0;  // note-ons never released plus releases of silent keys
};

struct SmfFile {
  int format = 0;
  int division = 0;
  std::vector<SmfTrack> tracks;
};

// Throws std::runtime_error on anything malformed.
inline SmfFile read_smf(std::span<const std::uint8_t> bytes) {
  // Stays at or below bytes.size() whenever need is called, so the subtraction there cannot wrap.
  // Comparing the remainder also avoids overflow from adding a huge n to at.
  std::size_t at = 0;
  const auto need = [&](std::size_t n) {
    if (bytes.size() - at < n) throw std::runtime_error("truncated at byte " + std::to_string(at));
  };
  const auto u8 = [&] {
    need(1);
    return bytes[at++];
  };
  // Operands of | are unsequenced, so each byte is read in its own statement.
  const auto u16 = [&] {
    const std::uint32_t hi = u8();
    return hi << 8 | u8();
  };
  const auto u32 = [&] {
    const std::uint32_t hi = u16();
    return hi << 16 | u16();
  };
  const auto id = [&] {
    need(4);
    std::string s(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + 4));
    at += 4;
    return s;
  };
  // Seven bits per byte, high bit set on all but the last: 0x81 0x48 gives (1 << 7) | 72 = 200.
  const auto vlq = [&] {
    std::uint64_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const std::uint8_t b = u8();
      v = (v << 7) | (b & 0x7F);
      if (!(b & 0x80)) return v;
    }
    throw std::runtime_error("variable-length quantity longer than four bytes");
  };

  SmfFile file;
  if (id() != "MThd" || u32() != 6) throw std::runtime_error("no MThd header");
  file.format = int(u16());
  const std::uint32_t track_count = u16();
  file.division = int(u16());
  for (std::uint32_t t = 0; t < track_count; ++t) {
    if (id() != "MTrk") throw std::runtime_error("no MTrk chunk");
    const std::uint32_t length = u32();
    const std::size_t end = at + length;
    if (end > bytes.size()) throw std::runtime_error("track chunk runs past the file");
    SmfTrack track;
    // Holds indices into track.notes, not pointers, because push_back may move the notes. The
    // queue allows one key to be struck again before its release.
    std::map<std::pair<int, int>, std::deque<std::size_t>> sounding;
    std::uint64_t tick = 0;
    std::uint8_t status = 0;
    bool ended = false;
    while (at < end) {
      if (ended) throw std::runtime_error("events after End of Track");
      tick += vlq();
      std::uint8_t b = u8();
      if (b & 0x80) {
        status = b;
        // Channel messages need their first data byte in b, as running status already has it. For
        // meta and system exclusive events the next byte is a type or a length, read further down.
        if (status < 0xF0) b = u8();
      } else if (status == 0 || status >= 0xF0) {
        throw std::runtime_error("data byte without a running status");
      }
      if (status == 0xFF) {
        const std::uint8_t type = u8();
        const std::uint64_t length = vlq();
        need(length);
        const std::span<const std::uint8_t> data = bytes.subspan(at, length);
        at += length;
        if (type == 0x03) track.name.assign(data.begin(), data.end());
        // Big-endian microseconds per quarter: 07 A1 20 is 500000, or 120 beats per minute.
        if (type == 0x51 && length == 3) track.tempo_micros = data[0] << 16 | data[1] << 8 | data[2];
        if (type == 0x06) track.markers.push_back({tick, std::string(data.begin(), data.end())});
        if (type == 0x58) {
          // The length test comes first, so data[1] is not read from a short event. The file
          // stores a power of two: 2 becomes 1 << 2 = 4.
          if (length != 4 || data[1] > 7) throw std::runtime_error("malformed time signature");
          track.time_signatures.push_back({data[0], 1 << data[1], data[2], data[3], tick});
        }
        if (type == 0x59) {
          // Read before the length is checked, hence the guard for empty data. The signed cast
          // turns 0xFD into -3, three flats.
          const int sharps = static_cast<std::int8_t>(data.empty() ? 0 : data[0]);
          if (length != 2 || sharps < -7 || sharps > 7 || data[1] > 1) {
            throw std::runtime_error("malformed key signature");
          }
          track.key_signatures.push_back({sharps, data[1] == 1, tick});
        }
        if (type == 0x2F) {
          track.end_tick = tick;
          ended = true;
        }
        // Meta and system exclusive events cancel running status, so a data byte straight after
        // one is rejected.
        status = 0;
        continue;
      }
      if (status == 0xF0 || status == 0xF7) {
        // The length is read before at is advanced. A jump beyond the track ends the loop and
        // fails the at != end check.
        at += vlq();
        status = 0;
        continue;
      }
      const int kind = status & 0xF0;
      const int channel = status & 0x0F;
      const int d1 = b;
      // Also rejects the remaining system messages, 0xF1 to 0xFE, since b still holds their status
      // byte.
      if (d1 > 127) throw std::runtime_error("data byte above 127");
      // Program change and channel pressure carry one data byte; reading a second would swallow
      // the next delta time.
      if (kind == 0xC0 || kind == 0xD0) {
        if (kind == 0xC0) track.programs.emplace_back(channel, d1);
        continue;
      }
      const int d2 = u8();
      // A note-on with velocity 0 is a release, and takes the branch below.
      if (kind == 0x90 && d2 > 0) {
        sounding[{channel, d1}].push_back(track.notes.size());
        track.notes.push_back({tick, 0, channel, d1, d2});
      } else if (kind == 0x80 || kind == 0x90) {
        auto& open = sounding[{channel, d1}];
        if (open.empty()) {
          ++track.unmatched;
        } else {
          // The oldest open note is released first: strikes at 0 and 10 with releases at 20 and 30
          // both last 20 ticks.
          SmfNote& n = track.notes[open.front()];
          n.duration = tick - n.tick;
          open.pop_front();
        }
      }
    }
    // The readers check only against the end of the file, so an event that runs into the next
    // chunk is caught here.
    if (at != end) throw std::runtime_error("track chunk length mismatch");
    if (!ended) throw std::runtime_error("track without End of Track");
    for (const auto& [key, open] : sounding) track.unmatched += int(open.size());
    file.tracks.push_back(std::move(track));
  }
  if (at != bytes.size()) throw std::runtime_error("bytes after the last track");
  return file;
}

}  // namespace tarvoku::test
