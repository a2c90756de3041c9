// One Tarvo-Ku instance as a VST3 host sees it: a single object that is both
// the component (with its audio processor) and the edit controller, over
// one Instrument.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>

#include "instrument.h"
#include "process_block.h"
#include "vst3_controller_abi.h"
#include "vst3_processing_abi.h"
#include "vst3_buses.h"

namespace tarvoku::vst3 {

// IComponent and IEditController both declare setState/getState with the same
// signature; these two bases give each its own implementation.
class ComponentSide : public IComponent {
 public:
  // Final, so Vst3Instance cannot override setState itself. One override there would replace both
  // the component's and the controller's version, and the two states could no longer be told
  // apart.
  tresult TARVOKU_VST3_API setState(IBStream* state) final { return set_component_state(state); }
  tresult TARVOKU_VST3_API getState(IBStream* state) final { return get_component_state(state); }

 protected:
  ~ComponentSide() = default;
  // The distinct name is what separates this hook from set_controller_state; the host never sees
  // it, as it is not part of IComponent.
  virtual tresult set_component_state(IBStream* state) = 0;
  virtual tresult get_component_state(IBStream* state) = 0;
};

// Mirror of ComponentSide: a setState call made through an IEditController pointer ends in
// set_controller_state, while the same call through an IComponent pointer ends in
// set_component_state.
class ControllerSide : public IEditController {
 public:
  tresult TARVOKU_VST3_API setState(IBStream* state) final { return set_controller_state(state); }
  tresult TARVOKU_VST3_API getState(IBStream* state) final { return get_controller_state(state); }

 protected:
  ~ControllerSide() = default;
  virtual tresult set_controller_state(IBStream* state) = 0;
  virtual tresult get_controller_state(IBStream* state) = 0;
};

// Each of the four bases brings its own FUnknown, so a plain conversion to FUnknown* is ambiguous
// and has to go through a chosen base. The interface pointers of one object can differ in address,
// so queryInterface must hand out the pointer of the matching base, never a reinterpreted this.
class Vst3Instance final : public ComponentSide,
                           public IAudioProcessor,
                           public ControllerSide,
                           public IProcessContextRequirements {
 public:
  Vst3Instance();
  ~Vst3Instance();
  // A copy would duplicate the raw host pointers and start a second life for a reference count
  // that hosts hold against one address.
  Vst3Instance(const Vst3Instance&) = delete;
  Vst3Instance& operator=(const Vst3Instance&) = delete;

  // FUnknown
  tresult TARVOKU_VST3_API queryInterface(const TUID iid, void** obj) override;
  // One override serves all four bases, so references taken through different interfaces share the
  // single count in refs_.
  uint32 TARVOKU_VST3_API addRef() override;
  uint32 TARVOKU_VST3_API release() override;

  // IPluginBase (shared by the component and the controller)
  tresult TARVOKU_VST3_API initialize(FUnknown* context) override;
  // Overrides terminate for the component and the controller base alike, so a host that ends the
  // two roles separately arrives here twice for one object.
  tresult TARVOKU_VST3_API terminate() override;

  // IComponent
  tresult TARVOKU_VST3_API getControllerClassId(TUID class_id) override;
  tresult TARVOKU_VST3_API setIoMode(IoMode mode) override;
  int32 TARVOKU_VST3_API getBusCount(MediaType type, BusDirection dir) override;
  tresult TARVOKU_VST3_API getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) override;
  tresult TARVOKU_VST3_API getRoutingInfo(RoutingInfo& in_info, RoutingInfo& out_info) override;
  tresult TARVOKU_VST3_API activateBus(MediaType type, BusDirection dir, int32 index, TBool state) override;
  tresult TARVOKU_VST3_API setActive(TBool state) override;

  // IAudioProcessor
  tresult TARVOKU_VST3_API setBusArrangements(SpeakerArrangement* inputs, int32 num_ins,
                                              SpeakerArrangement* outputs, int32 num_outs) override;
  tresult TARVOKU_VST3_API getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) override;
  // Has to agree with process_host_block, which plays 32-bit blocks and only clears the outputs of
  // 64-bit ones.
  tresult TARVOKU_VST3_API canProcessSampleSize(int32 symbolic_sample_size) override;
  uint32 TARVOKU_VST3_API getLatencySamples() override;
  tresult TARVOKU_VST3_API setupProcessing(ProcessSetup& setup) override;
  tresult TARVOKU_VST3_API setProcessing(TBool state) override;
  tresult TARVOKU_VST3_API process(ProcessData& data) override;
  uint32 TARVOKU_VST3_API getTailSamples() override;

  // IProcessContextRequirements
  uint32 TARVOKU_VST3_API getProcessContextRequirements() override;

  // IEditController
  tresult TARVOKU_VST3_API setComponentState(IBStream* state) override;
  int32 TARVOKU_VST3_API getParameterCount() override;
  tresult TARVOKU_VST3_API getParameterInfo(int32 param_index, ParameterInfo& info) override;
  tresult TARVOKU_VST3_API getParamStringByValue(ParamID id, ParamValue value_normalized,
                                                 String128 string) override;
  tresult TARVOKU_VST3_API getParamValueByString(ParamID id, TChar* string,
                                                 ParamValue& value_normalized) override;
  ParamValue TARVOKU_VST3_API normalizedParamToPlain(ParamID id, ParamValue value_normalized) override;
  ParamValue TARVOKU_VST3_API plainParamToNormalized(ParamID id, ParamValue plain_value) override;
  ParamValue TARVOKU_VST3_API getParamNormalized(ParamID id) override;
  tresult TARVOKU_VST3_API setParamNormalized(ParamID id, ParamValue value) override;
  tresult TARVOKU_VST3_API setComponentHandler(IComponentHandler* handler) override;
  IPlugView* TARVOKU_VST3_API createView(FIDString name) override;

 private:
  // Private, yet reached from outside: the final setState and getState of the two side classes
  // call these four through the vtable.
  tresult set_component_state(IBStream* state) override;
  tresult get_component_state(IBStream* state) override;
  tresult set_controller_state(IBStream* state) override;
  tresult get_controller_state(IBStream* state) override;

  tresult load_document(IBStream* state);
  void log_process_mode(const ProcessData& data);

  // Notes beyond this many in one block are dropped.
  static constexpr std::size_t kMaxNotesPerBlock = 2048;

  // Starts at 1, so whoever creates the instance already owns a reference and must not add one for
  // itself. Atomic, so references may be taken and dropped on different threads.
  std::atomic<uint32> refs_{1};
  std::unique_ptr<Instrument> instrument_;

  // Main thread.
  FUnknown* host_context_ = nullptr;
  // A raw pointer holds no reference by itself, so any addRef has to be paired with a release by
  // hand. Null until a handler is stored, which edits must allow for.
  IComponentHandler* handler_ = nullptr;
  // Kept as double, the width of the host's setup record; process_rate_ is the float the audio
  // side works with.
  double sample_rate_ = 44100.0;
  int32 setup_mode_ = kRealtime;

  // Set on the main thread while inactive, read by process.
  std::atomic<PortLayout> layout_{PortLayout::mix_and_stems};
  // These three atomics are read one by one, not as a snapshot. Only the rule that they change
  // while inactive keeps a block from seeing a new layout with an old rate.
  std::atomic<float> process_rate_{44100.0f};
  // False matches the kRealtime default of setup_mode_. It is not the last word on a bounce, since
  // process_host_block also accepts kOffline from the block itself.
  std::atomic<bool> offline_setup_{false};

  // Audio thread.
  int32 logged_mode_ = -1;  // processing mode and playing flag last written to the debug log
  // Part of the object, so a block needs no allocation for its notes. collect_note_events stops
  // when its span is full: of 2100 notes in one block, the first 2048 would stay.
  std::array<NoteEvent, kMaxNotesPerBlock> notes_{};
};

}  // namespace tarvoku::vst3
