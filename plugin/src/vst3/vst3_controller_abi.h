// The VST3 edit controller Tarvo-Ku implements and the host interfaces it
// calls. Conventions and packing as in vst3_abi.h.
#pragma once

#include <cstddef>

#include "vst3_abi.h"

#include "vst3_pack_push.h"

namespace tarvoku::vst3 {

// ---------------------------------------------------------------------------
// Edit controller

inline constexpr UnitID kRootUnitId = 0;

// The plug-in fills this record through the reference getParameterInfo receives, so field order
// and widths are a binary contract. With 256 bytes per String128, the strings end at 4 + 3 * 256 =
// 772, where step_count begins.
struct ParameterInfo {
  enum ParameterFlags : int32 {
    kNoFlags = 0,
    kCanAutomate = 1 << 0,
    kIsReadOnly = 1 << 1,
    kIsWrapAround = 1 << 2,
    kIsList = 1 << 3,
    kIsHidden = 1 << 4,
    kIsProgramChange = 1 << 15,
    kIsBypass = 1 << 16,
  };
  ParamID id;
  String128 title;
  String128 short_title;
  String128 units;
  // Zero stands for a continuous parameter. Otherwise it counts steps, not states, so an on/off
  // switch has 1.
  int32 step_count;
  ParamValue default_normalized_value;
  UnitID unit_id;
  int32 flags;
};

// Single bits, so several changes can be reported in one restartComponent call by OR-ing them.
enum RestartFlags : int32 {
  kReloadComponent = 1 << 0,
  kIoChanged = 1 << 1,
  kParamValuesChanged = 1 << 2,
  kLatencyChanged = 1 << 3,
  kParamTitlesChanged = 1 << 4,
  kMidiCCAssignmentChanged = 1 << 5,
  kNoteExpressionChanged = 1 << 6,
  kIoTitlesChanged = 1 << 7,
  kPrefetchableSupportChanged = 1 << 8,
  kRoutingInfoChanged = 1 << 9,
  kKeyswitchChanged = 1 << 10,
};

// Implemented by the host and called by the plug-in. Calls go through the vtable, so the
// declaration order is part of the interface: moving or inserting a virtual method would send
// calls to the wrong slot.
class IComponentHandler : public FUnknown {
 public:
  // Opens an edit gesture that endEdit closes for the same id, with the performEdit calls in
  // between, so the host can record them as one change.
  virtual tresult TARVOKU_VST3_API beginEdit(ParamID id) = 0;
  virtual tresult TARVOKU_VST3_API performEdit(ParamID id, ParamValue value_normalized) = 0;
  virtual tresult TARVOKU_VST3_API endEdit(ParamID id) = 0;
  virtual tresult TARVOKU_VST3_API restartComponent(int32 flags) = 0;
  static constexpr Uid iid = make_uid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);

 protected:
  // Protected and non-virtual: nobody can delete the host's object through this pointer, and the
  // vtable gains no destructor entry. Lifetime goes through addRef and release.
  ~IComponentHandler() = default;
};

// A forward declaration is enough, because createView only returns a pointer.
class IPlugView;

class IEditController : public IPluginBase {
 public:
  virtual tresult TARVOKU_VST3_API setComponentState(IBStream* state) = 0;
  virtual tresult TARVOKU_VST3_API setState(IBStream* state) = 0;
  virtual tresult TARVOKU_VST3_API getState(IBStream* state) = 0;
  virtual int32 TARVOKU_VST3_API getParameterCount() = 0;
  // Takes a position from 0 to getParameterCount() - 1, while the methods below take a ParamID.
  // The two need not be equal.
  virtual tresult TARVOKU_VST3_API getParameterInfo(int32 param_index, ParameterInfo& info) = 0;
  virtual tresult TARVOKU_VST3_API getParamStringByValue(ParamID id, ParamValue value_normalized,
                                                         String128 string) = 0;
  virtual tresult TARVOKU_VST3_API getParamValueByString(ParamID id, TChar* string,
                                                         ParamValue& value_normalized) = 0;
  virtual ParamValue TARVOKU_VST3_API normalizedParamToPlain(ParamID id, ParamValue value_normalized) = 0;
  virtual ParamValue TARVOKU_VST3_API plainParamToNormalized(ParamID id, ParamValue plain_value) = 0;
  virtual ParamValue TARVOKU_VST3_API getParamNormalized(ParamID id) = 0;
  virtual tresult TARVOKU_VST3_API setParamNormalized(ParamID id, ParamValue value) = 0;
  virtual tresult TARVOKU_VST3_API setComponentHandler(IComponentHandler* handler) = 0;
  virtual IPlugView* TARVOKU_VST3_API createView(FIDString name) = 0;
  static constexpr Uid iid = make_uid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);

 protected:
  ~IEditController() = default;
};

// ---------------------------------------------------------------------------
// Host side

class IHostApplication : public FUnknown {
 public:
  virtual tresult TARVOKU_VST3_API getName(String128 name) = 0;
  virtual tresult TARVOKU_VST3_API createInstance(TUID cid, TUID iid, void** obj) = 0;
  static constexpr Uid iid = make_uid(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);

 protected:
  ~IHostApplication() = default;
};

using GetFactoryProc = IPluginFactory* (TARVOKU_VST3_API*)();

// ---------------------------------------------------------------------------
// Layout checks for the 64-bit targets (LP64 and LLP64 agree here).

#if defined(__x86_64__) || defined(_M_X64) || defined(__aarch64__) || defined(_M_ARM64)
static_assert(sizeof(ParameterInfo) == 792);
static_assert(offsetof(ParameterInfo, title) == 4);
// The id takes 4 bytes and two 256-byte strings follow, so units starts at 4 + 512 = 516.
static_assert(offsetof(ParameterInfo, units) == 516);
static_assert(offsetof(ParameterInfo, step_count) == 772);
// 772 + 4 = 776 is already a multiple of 8, so the double needs no padding before it.
static_assert(offsetof(ParameterInfo, default_normalized_value) == 776);
static_assert(offsetof(ParameterInfo, flags) == 788);
#endif

}  // namespace tarvoku::vst3

#include "vst3_pack_pop.h"
