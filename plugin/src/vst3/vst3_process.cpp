#include "vst3_process.h"

#include <cmath>

namespace tarvoku::vst3 {

TransportInfo transport_from_context(const ProcessContext* context, float sample_rate) {
  TransportInfo t;
  t.sample_rate = sample_rate;
  if (context == nullptr) return t;
  t.playing = (context->state & ProcessContext::kPlaying) != 0;
  t.position_samples = context->project_time_samples;
  if ((context->state & ProcessContext::kTempoValid) != 0) t.tempo = context->tempo;
  if ((context->state & ProcessContext::kProjectTimeMusicValid) != 0)
    t.position_beats = context->project_time_music;
  return t;
}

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

}  // namespace tarvoku::vst3
