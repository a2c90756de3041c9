// The component and audio-processor side of a Vst3Instance: reference
// counting, lifecycle, buses, setup, state and the process entry (whose
// translation lives in vst3_process.cpp); vst3_controller.cpp holds the rest.
#include "vst3_instance.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "host_input.h"
#include "instrument_params.h"
#include "vst3_debug_log.h"
#include "vst3_process.h"
#include "vst3_stream.h"
#include "vst3_strings.h"

namespace tarvoku::vst3 {

// Answers the component and audio-processor calls for one plug-in object, whose sound and
// parameters live in the Instrument it owns. Setup comes first: setBusArrangements and
// setupProcessing check the host's request and store layout, rate and mode. setActive then starts
// the Instrument at the stored rate, and process passes blocks to process_host_block. The layout,
// processing rate and offline flag are atomics, which process reads afresh for each block.
Vst3Instance::Vst3Instance() : instrument_(std::make_unique<Instrument>()) { debug_log_open(); }

Vst3Instance::~Vst3Instance() {
  // Covers a host that releases the object without calling terminate; after a terminate, all three
  // conditions are already false.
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
    // FUnknown and IPluginBase are reachable through more than one base, so one has to be picked.
    // Using IComponent throughout gives the same address for each FUnknown query, which lets a
    // host compare objects by pointer.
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

// Relaxed order is enough, since the caller already holds a reference that keeps the object alive.
uint32 Vst3Instance::addRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32 Vst3Instance::release() {
  // Acquire-release order makes what other threads did before their own release visible to the
  // thread that deletes.
  const uint32 left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  // The last reference takes the Instrument with it; the shell stops the
  // render worker when no instance is left.
  if (left == 0) delete this;
  // The object may be gone by now, so only the local copy of the count can be read.
  return left;
}

// ---------------------------------------------------------------------------
// IPluginBase

tresult Vst3Instance::initialize(FUnknown* context) {
  // Some hosts initialise the one object twice, as component and as
  // controller; the second call changes nothing.
  if (host_context_ == nullptr && context != nullptr) {
    // Takes a reference of its own, which terminate or the destructor gives back.
    context->addRef();
    host_context_ = context;
  }
  return kResultOk;
}

tresult Vst3Instance::terminate() {
  if (instrument_->is_active()) instrument_->deactivate();
  if (handler_ != nullptr) {
    handler_->release();
    // Cleared so that neither the destructor nor a second terminate releases it again.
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
    // Repeating the current state succeeds without activating or resetting again. A rate accepted
    // while active therefore reaches activate only after a deactivation.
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
  return write_all(state, instrument_->save_state_document()) ? kResultOk : kResultFalse;
}

tresult Vst3Instance::load_document(IBStream* state) {
  if (state == nullptr) return kInvalidArgument;
  const auto bytes = read_rest_of_stream(state);
  // An unreadable stream or a refused document ends here, before the host is told of any change.
  if (!bytes || !instrument_->load_state_document(*bytes)) return kResultFalse;
  // The host may be showing old parameter values, so it is asked to read them again. The handler
  // is null until the host sets one, and again after terminate.
  if (handler_ != nullptr) handler_->restartComponent(kParamValuesChanged);
  return kResultOk;
}

// ---------------------------------------------------------------------------
// IAudioProcessor

tresult Vst3Instance::setBusArrangements(SpeakerArrangement* inputs, int32 num_ins, SpeakerArrangement* outputs,
                                         int32 num_outs) {
  // The signs are checked before the casts to size_t below, where -1 would become an enormous
  // span. A null array is accepted only with a count of zero.
  if (num_ins < 0 || num_outs < 0 || (num_ins > 0 && inputs == nullptr) || (num_outs > 0 && outputs == nullptr))
    return kInvalidArgument;
  // The buses may not change under a running process call.
  if (instrument_->is_active()) return kResultFalse;
  const auto layout =
      layout_for_arrangements(std::span<const SpeakerArrangement>(inputs, static_cast<std::size_t>(num_ins)),
                              std::span<const SpeakerArrangement>(outputs, static_cast<std::size_t>(num_outs)));
  if (debug_log_enabled()) {
    char arrangement[128] = "";
    // An entry takes at most 17 characters, a space and 16 hex digits. The last one starts at 99
    // or earlier and ends by 116, so the text and its terminator fit in 128 and the size passed to
    // snprintf cannot wrap.
    for (int32 k = 0, at = 0; k < num_outs && at < 100; ++k)
      at += std::snprintf(arrangement + at, sizeof arrangement - static_cast<std::size_t>(at), " %llx",
                          static_cast<unsigned long long>(outputs[k]));
    debug_log("setBusArrangements inputs=%d outputs=%d:%s -> %s", num_ins, num_outs, arrangement,
              layout ? (*layout == PortLayout::stereo ? "Stereo" : "Mix and stems") : "refused");
  }
  if (!layout) return kResultFalse;
  // Reached only for an accepted arrangement; a refusal leaves the previous layout in force.
  layout_.store(*layout);
  return kResultOk;
}

tresult Vst3Instance::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) {
  if (dir != kOutput || index < 0 || index >= bus_count(layout_.load(), kAudio, kOutput)) return kInvalidArgument;
  // One answer fits each valid index, because layout_for_arrangements accepts stereo outputs only.
  arr = kStereo;
  return kResultOk;
}

tresult Vst3Instance::canProcessSampleSize(int32 symbolic_sample_size) {
  return symbolic_sample_size == kSample32 ? kResultOk : kResultFalse;
}

uint32 Vst3Instance::getLatencySamples() { return 0; }

// Asks the host to keep calling process after the input ends instead of stopping after a fixed
// time.
uint32 Vst3Instance::getTailSamples() { return kInfiniteTail; }

tresult Vst3Instance::setupProcessing(ProcessSetup& setup) {
  debug_log("setupProcessing processMode=%d sampleSize=%d maxBlock=%d sampleRate=%.1f", setup.process_mode,
            setup.symbolic_sample_size, setup.max_samples_per_block, setup.sample_rate);
  // A refused setup changes nothing: activation keeps the last accepted rate.
  if (!std::isfinite(setup.sample_rate) || setup.sample_rate <= 0.0) return kInvalidArgument;
  if (!is_servable_sample_rate(setup.sample_rate)) return kResultFalse;
  if (setup.symbolic_sample_size != kSample32) return kResultFalse;
  // The rate is kept twice: setActive uses this copy, while process reads the atomic float below.
  // Both must change together.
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
  // Packs mode and playing flag into one number, so a change of either is noticed: mode 2 gives 4
  // when stopped and 5 when playing.
  const int32 seen = data.process_mode * 2 + (playing ? 1 : 0);
  if (seen == logged_mode_) return;
  logged_mode_ = seen;
  debug_log("process processMode=%d (setup offline=%d) frames=%d playing=%d projectTimeSamples=%lld",
            data.process_mode, offline_setup_.load() ? 1 : 0, data.num_samples, playing ? 1 : 0,
            c != nullptr ? static_cast<long long>(c->project_time_samples) : -1LL);
}

tresult Vst3Instance::process(ProcessData& data) {
  // Copies the settings once, so the whole block runs on the same values even if the host changes
  // them meanwhile.
  ProcessSetupState setup;
  setup.layout = layout_.load(std::memory_order_relaxed);
  setup.sample_rate = process_rate_.load(std::memory_order_relaxed);
  setup.offline = offline_setup_.load(std::memory_order_relaxed);
  // The return value only decides whether the trace is considered; the host gets kResultOk either
  // way.
  if (process_host_block(*instrument_, data, setup, notes_)) log_process_mode(data);
  return kResultOk;
}

uint32 Vst3Instance::getProcessContextRequirements() {
  // A host may fill in only the optional context fields requested here, so reading a further one
  // means adding its flag.
  return IProcessContextRequirements::kNeedTransportState | IProcessContextRequirements::kNeedTempo |
         IProcessContextRequirements::kNeedProjectTimeMusic;
}

}  // namespace tarvoku::vst3
