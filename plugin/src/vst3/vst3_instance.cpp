#include "vst3_instance.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "instrument_params.h"
#include "vst3_debug_log.h"
#include "vst3_process.h"
#include "vst3_stream.h"
#include "vst3_strings.h"

namespace tarvoku::vst3 {
namespace {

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

std::optional<ParamIndex> param_for(ParamID id) { return InstrumentParams::find_by_numeric_id(id); }

std::string_view trimmed_unit(std::string_view unit) {
  while (!unit.empty() && unit.front() == ' ') unit.remove_prefix(1);
  return unit;
}

}  // namespace

Vst3Instance::Vst3Instance() : instrument_(std::make_unique<Instrument>()) { debug_log_open(); }

Vst3Instance::~Vst3Instance() {
  if (instrument_->is_active()) instrument_->deactivate();
  if (handler_ != nullptr) handler_->release();
  if (host_context_ != nullptr) host_context_->release();
}

// ---------------------------------------------------------------------------
// FUnknown

tresult Vst3Instance::queryInterface(const TUID iid, void** obj) {
  if (obj == nullptr) return kInvalidArgument;
  void* found = nullptr;
  if (uid_equal(iid, FUnknown::iid) || uid_equal(iid, IPluginBase::iid) || uid_equal(iid, IComponent::iid)) {
    found = static_cast<IComponent*>(this);
  } else if (uid_equal(iid, IAudioProcessor::iid)) {
    found = static_cast<IAudioProcessor*>(this);
  } else if (uid_equal(iid, IEditController::iid)) {
    found = static_cast<IEditController*>(this);
  } else if (uid_equal(iid, IProcessContextRequirements::iid)) {
    found = static_cast<IProcessContextRequirements*>(this);
  }
  *obj = found;
  if (found == nullptr) return kNoInterface;
  addRef();
  return kResultOk;
}

uint32 Vst3Instance::addRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32 Vst3Instance::release() {
  const uint32 left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  // The last reference takes the Instrument with it; the shell stops the
  // render worker when no instance is left.
  if (left == 0) delete this;
  return left;
}

// ---------------------------------------------------------------------------
// IPluginBase

tresult Vst3Instance::initialize(FUnknown* context) {
  // Some hosts initialise the one object twice, as component and as
  // controller; the second call changes nothing.
  if (host_context_ == nullptr && context != nullptr) {
    context->addRef();
    host_context_ = context;
  }
  return kResultOk;
}

tresult Vst3Instance::terminate() {
  if (instrument_->is_active()) instrument_->deactivate();
  if (handler_ != nullptr) {
    handler_->release();
    handler_ = nullptr;
  }
  if (host_context_ != nullptr) {
    host_context_->release();
    host_context_ = nullptr;
  }
  return kResultOk;
}

// ---------------------------------------------------------------------------
// IComponent

tresult Vst3Instance::getControllerClassId(TUID class_id) {
  // No separate controller: this object answers for IEditController itself.
  if (class_id != nullptr) std::memset(class_id, 0, sizeof(TUID));
  return kResultFalse;
}

tresult Vst3Instance::setIoMode(IoMode) { return kResultOk; }

int32 Vst3Instance::getBusCount(MediaType type, BusDirection dir) { return bus_count(layout_.load(), type, dir); }

tresult Vst3Instance::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) {
  return describe_bus(layout_.load(), type, dir, index, bus) ? kResultOk : kInvalidArgument;
}

tresult Vst3Instance::getRoutingInfo(RoutingInfo&, RoutingInfo&) { return kNotImplemented; }

tresult Vst3Instance::activateBus(MediaType type, BusDirection dir, int32 index, TBool) {
  // Buffers of an inactive bus may be null; process checks every pointer, so
  // there is nothing to remember here.
  return index >= 0 && index < bus_count(layout_.load(), type, dir) ? kResultOk : kInvalidArgument;
}

tresult Vst3Instance::setActive(TBool state) {
  debug_log("setActive(%d) sampleRate=%.1f setupMode=%d", state ? 1 : 0, sample_rate_, setup_mode_);
  if (state != 0) {
    if (!instrument_->is_active()) {
      instrument_->activate(static_cast<float>(sample_rate_));
      instrument_->reset();
    }
  } else if (instrument_->is_active()) {
    instrument_->deactivate();
  }
  return kResultOk;
}

tresult Vst3Instance::set_component_state(IBStream* state) { return load_document(state); }

tresult Vst3Instance::get_component_state(IBStream* state) {
  if (state == nullptr) return kInvalidArgument;
  BStreamOutput out(state);
  return instrument_->save_state_vst3(out) ? kResultOk : kResultFalse;
}

tresult Vst3Instance::load_document(IBStream* state) {
  if (state == nullptr) return kInvalidArgument;
  const auto bytes = read_rest_of_stream(state);
  if (!bytes || !instrument_->load_state_vst3_bytes(*bytes)) return kResultFalse;
  if (handler_ != nullptr) handler_->restartComponent(kParamValuesChanged);
  return kResultOk;
}

// ---------------------------------------------------------------------------
// IAudioProcessor

tresult Vst3Instance::setBusArrangements(SpeakerArrangement* inputs, int32 num_ins, SpeakerArrangement* outputs,
                                         int32 num_outs) {
  if (num_ins < 0 || num_outs < 0 || (num_ins > 0 && inputs == nullptr) || (num_outs > 0 && outputs == nullptr))
    return kInvalidArgument;
  // The buses may not change under a running process call.
  if (instrument_->is_active()) return kResultFalse;
  const auto layout =
      layout_for_arrangements(std::span<const SpeakerArrangement>(inputs, static_cast<std::size_t>(num_ins)),
                              std::span<const SpeakerArrangement>(outputs, static_cast<std::size_t>(num_outs)));
  if (debug_log_enabled()) {
    char arrangement[128] = "";
    for (int32 k = 0, at = 0; k < num_outs && at < 100; ++k)
      at += std::snprintf(arrangement + at, sizeof arrangement - static_cast<std::size_t>(at), " %llx",
                          static_cast<unsigned long long>(outputs[k]));
    debug_log("setBusArrangements inputs=%d outputs=%d:%s -> %s", num_ins, num_outs, arrangement,
              layout ? (*layout == PortLayout::stereo ? "Stereo" : "Mix and stems") : "refused");
  }
  if (!layout) return kResultFalse;
  layout_.store(*layout);
  return kResultOk;
}

tresult Vst3Instance::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) {
  if (dir != kOutput || index < 0 || index >= bus_count(layout_.load(), kAudio, kOutput)) return kInvalidArgument;
  arr = kStereo;
  return kResultOk;
}

tresult Vst3Instance::canProcessSampleSize(int32 symbolic_sample_size) {
  return symbolic_sample_size == kSample32 ? kResultOk : kResultFalse;
}

uint32 Vst3Instance::getLatencySamples() { return 0; }

uint32 Vst3Instance::getTailSamples() { return kInfiniteTail; }

tresult Vst3Instance::setupProcessing(ProcessSetup& setup) {
  debug_log("setupProcessing processMode=%d sampleSize=%d maxBlock=%d sampleRate=%.1f", setup.process_mode,
            setup.symbolic_sample_size, setup.max_samples_per_block, setup.sample_rate);
  if (!std::isfinite(setup.sample_rate) || setup.sample_rate <= 0.0 || setup.sample_rate > 1.0e7)
    return kInvalidArgument;
  if (setup.symbolic_sample_size != kSample32) return kResultFalse;
  sample_rate_ = setup.sample_rate;
  setup_mode_ = setup.process_mode;
  process_rate_.store(static_cast<float>(setup.sample_rate));
  offline_setup_.store(setup.process_mode == kOffline);
  return kResultOk;
}

tresult Vst3Instance::setProcessing(TBool) { return kResultOk; }

void Vst3Instance::log_process_mode(const ProcessData& data) {
  if (!debug_log_enabled()) return;
  const ProcessContext* c = data.process_context;
  const bool playing = c != nullptr && (c->state & ProcessContext::kPlaying) != 0;
  const int32 seen = data.process_mode * 2 + (playing ? 1 : 0);
  if (seen == logged_mode_) return;
  logged_mode_ = seen;
  debug_log("process processMode=%d (setup offline=%d) frames=%d playing=%d projectTimeSamples=%lld",
            data.process_mode, offline_setup_.load() ? 1 : 0, data.num_samples, playing ? 1 : 0,
            c != nullptr ? static_cast<long long>(c->project_time_samples) : -1LL);
}

tresult Vst3Instance::process(ProcessData& data) {
  apply_parameter_changes(data.input_parameter_changes, instrument_->params());

  const std::uint32_t frames = data.num_samples > 0 ? static_cast<std::uint32_t>(data.num_samples) : 0;
  const int32 num_outputs = data.outputs != nullptr ? std::max<int32>(0, data.num_outputs) : 0;
  const bool sample32 = data.symbolic_sample_size == kSample32;
  for (int32 b = 0; b < num_outputs; ++b) clear_bus(data.outputs[b], frames, sample32);
  if (!sample32 || !instrument_->is_active()) return kResultOk;
  log_process_mode(data);

  ProcessBlock block;
  block.transport = transport_from_context(data.process_context, process_rate_.load(std::memory_order_relaxed));
  block.notes = std::span<const NoteEvent>(notes_.data(), collect_note_events(data.input_events, notes_));
  // Hosts announce a bounce in setupProcessing, some only per block.
  block.offline = offline_setup_.load(std::memory_order_relaxed) || data.process_mode == kOffline;

  const bool stems = layout_.load(std::memory_order_relaxed) == PortLayout::mix_and_stems;
  std::array<float*, 2 * kStemBusCount> stem_start{};
  for (int32 k = 0; stems && k < kStemBusCount; ++k)
    if (!stereo_channels(data, num_outputs, k + 1, stem_start[2 * k], stem_start[2 * k + 1]))
      stem_start[2 * k] = stem_start[2 * k + 1] = nullptr;
  float* main_left = nullptr;
  float* main_right = nullptr;
  const bool main_given = stereo_channels(data, num_outputs, 0, main_left, main_right);

  // Without a main output the mix goes to scratch, a chunk at a time, so the
  // stems and the loop position still move on.
  std::array<std::array<float*, 2>, kStemBusCount> stem_channels{};
  std::array<OutputBus, kStemBusCount> stem_buses{};
  std::uint32_t done = 0;
  do {
    const std::uint32_t n = main_given ? frames : std::min(frames - done, kScratchFrames);
    block.frames = n;
    block.main_left = main_given ? main_left : scratch_left_.data();
    block.main_right = main_given ? main_right : scratch_right_.data();
    for (int32 k = 0; k < kStemBusCount; ++k) {
      if (stem_start[2 * k] != nullptr) {
        stem_channels[k] = {stem_start[2 * k] + done, stem_start[2 * k + 1] + done};
        stem_buses[k] = OutputBus{stem_channels[k].data(), 2};
      } else {
        stem_buses[k] = OutputBus{};
      }
    }
    block.aux = stems ? std::span<const OutputBus>(stem_buses) : std::span<const OutputBus>();
    instrument_->process(block);
    done += n;
    block.notes = {};
    if (block.transport.position_samples) *block.transport.position_samples += n;
    block.transport.position_beats.reset();
  } while (done < frames);
  return kResultOk;
}

uint32 Vst3Instance::getProcessContextRequirements() {
  return IProcessContextRequirements::kNeedTransportState | IProcessContextRequirements::kNeedTempo |
         IProcessContextRequirements::kNeedProjectTimeMusic;
}

// ---------------------------------------------------------------------------
// IEditController

tresult Vst3Instance::setComponentState(IBStream* state) { return load_document(state); }

// Everything is in the component state; the controller keeps nothing of its own.
tresult Vst3Instance::set_controller_state(IBStream*) { return kResultOk; }
tresult Vst3Instance::get_controller_state(IBStream*) { return kResultOk; }

int32 Vst3Instance::getParameterCount() { return static_cast<int32>(kParamCount); }

tresult Vst3Instance::getParameterInfo(int32 param_index, ParameterInfo& info) {
  if (param_index < 0 || param_index >= static_cast<int32>(kParamCount)) return kInvalidArgument;
  const auto index = static_cast<ParamIndex>(param_index);
  const ParamInfo& p = InstrumentParams::info(index);
  std::memset(&info, 0, sizeof info);
  info.id = p.numeric_id;
  copy_cut_utf16(info.title, std::size(info.title), p.name);
  copy_cut_utf16(info.short_title, std::size(info.short_title), p.name);
  copy_cut_utf16(info.units, std::size(info.units), trimmed_unit(p.unit));
  info.step_count = p.step_count;
  info.default_normalized_value = InstrumentParams::plain_to_normalized(index, p.default_plain);
  info.unit_id = kRootUnitId;
  // A list makes hosts offer the seven styles as a menu.
  info.flags = ParameterInfo::kCanAutomate | (p.kind == ParamKind::enumerated ? ParameterInfo::kIsList : 0);
  return kResultOk;
}

tresult Vst3Instance::getParamStringByValue(ParamID id, ParamValue value_normalized, String128 string) {
  const auto index = param_for(id);
  if (!index || string == nullptr || !std::isfinite(value_normalized)) return kInvalidArgument;
  const double plain = InstrumentParams::normalized_to_plain(*index, value_normalized);
  copy_cut_utf16(string, 128, InstrumentParams::value_to_text(*index, plain, false));
  return kResultOk;
}

tresult Vst3Instance::getParamValueByString(ParamID id, TChar* string, ParamValue& value_normalized) {
  const auto index = param_for(id);
  if (!index || string == nullptr) return kInvalidArgument;
  // A host's entry is terminated; 1024 units is far beyond any of ours.
  const auto plain = InstrumentParams::text_to_plain(*index, utf16_to_utf8(string, 1024));
  if (!plain) return kResultFalse;
  value_normalized = InstrumentParams::plain_to_normalized(*index, *plain);
  return kResultOk;
}

ParamValue Vst3Instance::normalizedParamToPlain(ParamID id, ParamValue value_normalized) {
  const auto index = param_for(id);
  return index ? InstrumentParams::normalized_to_plain(*index, value_normalized) : value_normalized;
}

ParamValue Vst3Instance::plainParamToNormalized(ParamID id, ParamValue plain_value) {
  const auto index = param_for(id);
  return index ? InstrumentParams::plain_to_normalized(*index, plain_value) : plain_value;
}

// Controller and processor share the one parameter set, so what the host
// sets here is what the next block plays, and queue values show up here.
ParamValue Vst3Instance::getParamNormalized(ParamID id) {
  const auto index = param_for(id);
  return index ? instrument_->params().normalized(*index) : 0.0;
}

tresult Vst3Instance::setParamNormalized(ParamID id, ParamValue value) {
  const auto index = param_for(id);
  if (!index || !std::isfinite(value)) return kInvalidArgument;
  instrument_->params().set_normalized(*index, value);
  return kResultOk;
}

tresult Vst3Instance::setComponentHandler(IComponentHandler* handler) {
  if (handler == handler_) return kResultOk;
  if (handler != nullptr) handler->addRef();
  if (handler_ != nullptr) handler_->release();
  handler_ = handler;
  return kResultOk;
}

IPlugView* Vst3Instance::createView(FIDString) { return nullptr; }

}  // namespace tarvoku::vst3
