// The translation of one VST3 process call: parameter queues, notes,
// transport, output buses, then one call of the instrument.
#include "vst3_process.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "host_input.h"
#include "instrument_params.h"

namespace tarvoku::vst3 {
namespace {

// The transport of a block. The sample position is always valid in VST3;
// tempo and the position in beats only when their flags say so.
TransportInfo transport_from_context(const ProcessContext* context, float sample_rate) {
  TransportInfo t;
  t.sample_rate = sample_rate;
  if (context == nullptr) return t;
  t.playing = (context->state & ProcessContext::kPlaying) != 0;
  t.position_samples = context->project_time_samples;
  if ((context->state & ProcessContext::kTempoValid) != 0) t.tempo = context->tempo;
  if ((context->state & ProcessContext::kProjectTimeMusicValid) != 0)
    t.position_beats = context->project_time_music;
  sanitize_transport(t);
  return t;
}

// Note-ons and note-offs of the block in order, a note-on of velocity 0
// counting as a note-off; other events are dropped, and so are events past
// the capacity of `out`. Returns how many were written.
std::size_t collect_note_events(IEventList* events, std::span<NoteEvent> out) {
  if (events == nullptr) return 0;
  const int32 count = events->getEventCount();
  std::size_t written = 0;
  for (int32 i = 0; i < count && written < out.size(); ++i) {
    Event e{};
    if (events->getEvent(i, e) != kResultOk) continue;
    NoteEventKind kind = NoteEventKind::other;
    if (e.type == Event::kNoteOnEvent) {
      kind = e.note_on.velocity > 0.0f ? NoteEventKind::note_on : NoteEventKind::note_off;
    } else if (e.type == Event::kNoteOffEvent) {
      kind = NoteEventKind::note_off;
    }
    if (kind == NoteEventKind::other) continue;
    out[written++] = NoteEvent{kind, e.sample_offset > 0 ? static_cast<std::uint32_t>(e.sample_offset) : 0u};
  }
  return written;
}

// Applies the last point of every queue for one of our parameters: changes
// take effect at the start of the block that carries them.
void apply_parameter_changes(IParameterChanges* changes, InstrumentParams& params) {
  if (changes == nullptr) return;
  const int32 count = changes->getParameterCount();
  for (int32 i = 0; i < count; ++i) {
    IParamValueQueue* queue = changes->getParameterData(i);
    if (queue == nullptr) continue;
    const auto index = InstrumentParams::find_by_numeric_id(queue->getParameterId());
    const int32 points = queue->getPointCount();
    if (!index || points <= 0) continue;
    int32 offset = 0;
    ParamValue value = 0.0;
    if (queue->getPoint(points - 1, offset, value) != kResultOk || !std::isfinite(value)) continue;
    params.set_normalized(*index, value);
  }
}

// The two channels of output bus `bus`, when the host gave it two usable ones.
bool stereo_channels(const ProcessData& data, int32 num_outputs, int32 bus, float*& left, float*& right) {
  if (bus >= num_outputs) return false;
  const AudioBusBuffers& b = data.outputs[bus];
  if (b.num_channels < 2 || b.channel_buffers32 == nullptr) return false;
  left = b.channel_buffers32[0];
  right = b.channel_buffers32[1];
  return left != nullptr && right != nullptr;
}

// Hosts do not promise cleared output buffers; whatever the engine leaves
// unwritten (stems before the first beat, extra channels) must be silence.
void clear_bus(AudioBusBuffers& bus, std::uint32_t frames, bool sample32) {
  bus.silence_flags = 0;
  if (bus.num_channels <= 0 || bus.channel_buffers32 == nullptr || frames == 0) return;
  for (int32 c = 0; c < bus.num_channels; ++c) {
    if (sample32) {
      if (float* ch = bus.channel_buffers32[c]) std::fill_n(ch, frames, 0.0f);
    } else {
      if (double* ch = bus.channel_buffers64[c]) std::fill_n(ch, frames, 0.0);
    }
  }
}

}  // namespace

bool process_host_block(Instrument& instrument, ProcessData& data, const ProcessSetupState& setup,
                        std::span<NoteEvent> notes) {
  apply_parameter_changes(data.input_parameter_changes, instrument.params());

  const std::uint32_t frames = data.num_samples > 0 ? static_cast<std::uint32_t>(data.num_samples) : 0;
  const int32 num_outputs = data.outputs != nullptr ? std::max<int32>(0, data.num_outputs) : 0;
  const bool sample32 = data.symbolic_sample_size == kSample32;
  for (int32 b = 0; b < num_outputs; ++b) clear_bus(data.outputs[b], frames, sample32);
  if (!sample32 || !instrument.is_active()) return false;

  ProcessBlock block;
  block.frames = frames;
  block.transport = transport_from_context(data.process_context, setup.sample_rate);
  block.notes = notes.first(collect_note_events(data.input_events, notes));
  // Hosts announce a bounce in setupProcessing, some only per block.
  block.offline = setup.offline || data.process_mode == kOffline;
  // Without a main output the engine still plays the stems.
  if (!stereo_channels(data, num_outputs, 0, block.main_left, block.main_right)) {
    block.main_left = block.main_right = nullptr;
  }
  std::array<std::array<float*, 2>, kStemCount> stem_channels{};
  std::array<OutputBus, kStemCount> stem_buses{};
  const bool stems = layout_info(setup.layout).has_stems;
  for (std::uint32_t k = 0; stems && k < kStemCount; ++k) {
    std::array<float*, 2>& c = stem_channels[k];
    if (stereo_channels(data, num_outputs, static_cast<int32>(k + 1), c[0], c[1])) {
      stem_buses[k] = OutputBus{c.data(), 2};
    }
  }
  block.aux = stems ? std::span<const OutputBus>(stem_buses) : std::span<const OutputBus>();
  instrument.process(block);
  return true;
}

}  // namespace tarvoku::vst3
