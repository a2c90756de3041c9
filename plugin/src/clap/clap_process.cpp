// One host block, translated for the Instrument: the output ports bound to
// the engine's main and auxiliary outputs, the transport read from CLAP's
// fixed-point times, notes from either dialect, parameter values applied
// before the call that covers them, and the block cut where the host
// reports a transport change.
#include <algorithm>
#include <cstring>
#include <span>

#include "clap_instance.h"
#include "host_input.h"
#include "instrument_params.h"

namespace tarvoku::clap {

namespace {

struct BoundOutputs {
  float* left = nullptr;  // the host's channel for the whole block, or null
  float* right = nullptr;
  std::array<std::array<float*, 2>, kStemCount> aux{};
  std::array<std::uint32_t, kStemCount> aux_channels{};
  std::uint32_t aux_count = 0;  // 4 in "Mix and stems", 0 in "Stereo"
};

float* channel(const clap_audio_buffer_t& buffer, std::uint32_t c) {
  if (buffer.data32 == nullptr || c >= buffer.channel_count) return nullptr;
  return buffer.data32[c];
}

// Every channel we are handed starts silent, so whatever the engine leaves
// unwritten (stems before the first beat, extra channels or ports) is clean.
BoundOutputs bind_outputs(ClapInstance& self, const clap_process_t& p) {
  const std::uint32_t port_count = p.audio_outputs != nullptr ? p.audio_outputs_count : 0;
  for (std::uint32_t b = 0; b < port_count; ++b) {
    clap_audio_buffer_t& buffer = p.audio_outputs[b];
    buffer.constant_mask = 0;
    for (std::uint32_t c = 0; c < buffer.channel_count; ++c) {
      if (float* data = channel(buffer, c)) std::memset(data, 0, sizeof(float) * p.frames_count);
    }
  }

  BoundOutputs out;
  if (port_count > 0) {
    out.left = channel(p.audio_outputs[0], 0);
    out.right = channel(p.audio_outputs[0], 1);
  }
  if (self.layout == PortLayout::mix_and_stems) {
    out.aux_count = kStemCount;
    for (std::uint32_t k = 0; k < kStemCount; ++k) {
      if (k + 1 >= port_count) break;
      const clap_audio_buffer_t& buffer = p.audio_outputs[k + 1];
      for (std::uint32_t c = 0; c < 2; ++c) {
        float* data = channel(buffer, c);
        if (data == nullptr) break;
        out.aux[k][c] = data;
        out.aux_channels[k] = c + 1;
      }
    }
  }
  return out;
}

TransportInfo transport_from(const clap_event_transport_t* t, float sample_rate) {
  TransportInfo info;
  info.sample_rate = sample_rate;
  if (t == nullptr) return info;
  info.playing = (t->flags & CLAP_TRANSPORT_IS_PLAYING) != 0;
  if (t->flags & CLAP_TRANSPORT_HAS_TEMPO) info.tempo = t->tempo;
  if (t->flags & CLAP_TRANSPORT_HAS_BEATS_TIMELINE) {
    info.position_beats = static_cast<double>(t->song_pos_beats) / static_cast<double>(CLAP_BEATTIME_FACTOR);
  }
  if (t->flags & CLAP_TRANSPORT_HAS_SECONDS_TIMELINE) {
    info.position_seconds = static_cast<double>(t->song_pos_seconds) / static_cast<double>(CLAP_SECTIME_FACTOR);
  }
  sanitize_transport(info);
  return info;
}

NoteEventKind note_kind(const clap_event_header_t& e) {
  switch (e.type) {
    case CLAP_EVENT_NOTE_ON:
      return e.size >= sizeof(clap_event_note_t) ? NoteEventKind::note_on : NoteEventKind::other;
    case CLAP_EVENT_NOTE_OFF:
      return e.size >= sizeof(clap_event_note_t) ? NoteEventKind::note_off : NoteEventKind::other;
    case CLAP_EVENT_MIDI: {
      if (e.size < sizeof(clap_event_midi_t)) return NoteEventKind::other;
      const auto& midi = reinterpret_cast<const clap_event_midi_t&>(e);
      const std::uint8_t status = midi.data[0] & 0xF0;
      if (status == 0x90) return midi.data[2] != 0 ? NoteEventKind::note_on : NoteEventKind::note_off;
      if (status == 0x80) return NoteEventKind::note_off;
      return NoteEventKind::other;
    }
    default:
      return NoteEventKind::other;
  }
}

// Calls the engine for frames [start, end) of the host block. A missing
// main channel stays null: the engine plays the stems without it.
void run_span(ClapInstance& self, const BoundOutputs& out, std::uint32_t start, std::uint32_t end,
              const TransportInfo& transport, std::span<const NoteEvent> notes) {
  for (std::uint32_t k = 0; k < out.aux_count; ++k) {
    for (std::uint32_t c = 0; c < out.aux_channels[k]; ++c) self.aux_channels[k][c] = out.aux[k][c] + start;
    self.aux_buses[k] = OutputBus{self.aux_channels[k].data(), out.aux_channels[k]};
  }
  ProcessBlock block;
  block.frames = end - start;
  block.main_left = out.left != nullptr ? out.left + start : nullptr;
  block.main_right = out.right != nullptr ? out.right + start : nullptr;
  block.aux = std::span<const OutputBus>(self.aux_buses.data(), out.aux_count);
  block.transport = transport;
  block.notes = notes;
  block.offline = self.offline.load(std::memory_order_relaxed);
  self.instrument.process(block);
}

}  // namespace

clap_process_status process_host_block(ClapInstance& self, const clap_process_t& p) {
  const BoundOutputs out = bind_outputs(self, p);
  if (!self.active.load()) return CLAP_PROCESS_CONTINUE;

  const std::uint32_t frames = p.frames_count;
  TransportInfo transport = transport_from(p.transport, self.sample_rate);
  std::uint32_t start = 0;
  std::size_t note_count = 0;

  const clap_input_events_t* in = p.in_events;
  const std::uint32_t event_count = (in != nullptr && in->size != nullptr && in->get != nullptr) ? in->size(in) : 0;
  for (std::uint32_t i = 0; i < event_count; ++i) {
    const clap_event_header_t* e = in->get(in, i);
    if (e == nullptr || e->space_id != CLAP_CORE_EVENT_SPACE_ID) continue;
    const std::uint32_t time = std::clamp(e->time, start, frames);

    if (e->type == CLAP_EVENT_TRANSPORT) {
      if (e->size < sizeof(clap_event_transport_t)) continue;
      if (time > start) {
        run_span(self, out, start, time, transport, std::span(self.notes.data(), note_count));
        note_count = 0;
        start = time;
      }
      transport = transport_from(reinterpret_cast<const clap_event_transport_t*>(e), self.sample_rate);
    } else if (e->type == CLAP_EVENT_PARAM_VALUE) {
      // Applied now, that is before the call that covers its time.
      if (e->size >= sizeof(clap_event_param_value_t)) {
        apply_param_value(self.instrument.params(), *reinterpret_cast<const clap_event_param_value_t*>(e));
      }
    } else {
      const NoteEventKind kind = note_kind(*e);
      if (kind == NoteEventKind::other) continue;
      if (note_count == self.notes.size()) {
        // Full: hand these over in a call of no frames, which counts them.
        run_span(self, out, start, start, transport, std::span(self.notes.data(), note_count));
        note_count = 0;
      }
      self.notes[note_count++] = NoteEvent{kind, time - start};
    }
  }
  run_span(self, out, start, frames, transport, std::span(self.notes.data(), note_count));
  return CLAP_PROCESS_CONTINUE;
}

}  // namespace tarvoku::clap
