// The vtable slot of every method of our VST3 interface declarations, as the
// published interfaces order them. Hosts call by slot, and the test host is
// built from the same declarations, so a method declared out of place would
// pass every other test and crash a real host. The slot is read from the
// pointer-to-member representation of the Itanium C++ ABI: for a virtual
// function it holds the vtable offset, plus 1 on most targets; on ARM the
// offset is stored as it is and the virtual mark sits in the adjustment.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "vst3_controller_abi.h"
#include "vst3_processing_abi.h"

namespace {

using namespace tarvoku::vst3;

#if defined(__x86_64__) || defined(__i386__) || defined(__aarch64__) || defined(__arm__)
#define TARVOKU_ITANIUM_MEMBER_POINTERS 1
#endif

#if defined(TARVOKU_ITANIUM_MEMBER_POINTERS)

struct MemberPointerBits {
  std::uintptr_t ptr;
  std::ptrdiff_t adj;
};

// -1 unless `method` is virtual.
template <typename Method>
long slot_of(Method method) {
  static_assert(sizeof(Method) == sizeof(MemberPointerBits));
  MemberPointerBits bits{};
  std::memcpy(&bits, &method, sizeof bits);
#if defined(__aarch64__) || defined(__arm__)
  if ((bits.adj & 1) == 0) return -1;
  return static_cast<long>(bits.ptr / sizeof(void*));
#else
  if ((bits.ptr & 1) == 0) return -1;
  return static_cast<long>((bits.ptr - 1) / sizeof(void*));
#endif
}

struct SlotCase {
  const char* method;
  long slot;
  long expected;
};

#define TARVOKU_SLOT(Interface, method, expected) SlotCase{#Interface "::" #method, slot_of(&Interface::method), expected}

TEST(Vst3Vtables, EveryMethodSitsInItsPublishedSlot) {
  const std::vector<SlotCase> cases{
      TARVOKU_SLOT(FUnknown, queryInterface, 0),
      TARVOKU_SLOT(FUnknown, addRef, 1),
      TARVOKU_SLOT(FUnknown, release, 2),

      TARVOKU_SLOT(IPluginBase, initialize, 3),
      TARVOKU_SLOT(IPluginBase, terminate, 4),

      TARVOKU_SLOT(IBStream, read, 3),
      TARVOKU_SLOT(IBStream, write, 4),
      TARVOKU_SLOT(IBStream, seek, 5),
      TARVOKU_SLOT(IBStream, tell, 6),

      TARVOKU_SLOT(IPluginFactory, getFactoryInfo, 3),
      TARVOKU_SLOT(IPluginFactory, countClasses, 4),
      TARVOKU_SLOT(IPluginFactory, getClassInfo, 5),
      TARVOKU_SLOT(IPluginFactory, createInstance, 6),
      TARVOKU_SLOT(IPluginFactory2, getClassInfo2, 7),
      TARVOKU_SLOT(IPluginFactory3, getClassInfoUnicode, 8),
      TARVOKU_SLOT(IPluginFactory3, setHostContext, 9),

      TARVOKU_SLOT(IComponent, initialize, 3),
      TARVOKU_SLOT(IComponent, getControllerClassId, 5),
      TARVOKU_SLOT(IComponent, setIoMode, 6),
      TARVOKU_SLOT(IComponent, getBusCount, 7),
      TARVOKU_SLOT(IComponent, getBusInfo, 8),
      TARVOKU_SLOT(IComponent, getRoutingInfo, 9),
      TARVOKU_SLOT(IComponent, activateBus, 10),
      TARVOKU_SLOT(IComponent, setActive, 11),
      TARVOKU_SLOT(IComponent, setState, 12),
      TARVOKU_SLOT(IComponent, getState, 13),

      TARVOKU_SLOT(IAudioProcessor, setBusArrangements, 3),
      TARVOKU_SLOT(IAudioProcessor, getBusArrangement, 4),
      TARVOKU_SLOT(IAudioProcessor, canProcessSampleSize, 5),
      TARVOKU_SLOT(IAudioProcessor, getLatencySamples, 6),
      TARVOKU_SLOT(IAudioProcessor, setupProcessing, 7),
      TARVOKU_SLOT(IAudioProcessor, setProcessing, 8),
      TARVOKU_SLOT(IAudioProcessor, process, 9),
      TARVOKU_SLOT(IAudioProcessor, getTailSamples, 10),

      TARVOKU_SLOT(IProcessContextRequirements, getProcessContextRequirements, 3),

      TARVOKU_SLOT(IEditController, terminate, 4),
      TARVOKU_SLOT(IEditController, setComponentState, 5),
      TARVOKU_SLOT(IEditController, setState, 6),
      TARVOKU_SLOT(IEditController, getState, 7),
      TARVOKU_SLOT(IEditController, getParameterCount, 8),
      TARVOKU_SLOT(IEditController, getParameterInfo, 9),
      TARVOKU_SLOT(IEditController, getParamStringByValue, 10),
      TARVOKU_SLOT(IEditController, getParamValueByString, 11),
      TARVOKU_SLOT(IEditController, normalizedParamToPlain, 12),
      TARVOKU_SLOT(IEditController, plainParamToNormalized, 13),
      TARVOKU_SLOT(IEditController, getParamNormalized, 14),
      TARVOKU_SLOT(IEditController, setParamNormalized, 15),
      TARVOKU_SLOT(IEditController, setComponentHandler, 16),
      TARVOKU_SLOT(IEditController, createView, 17),

      TARVOKU_SLOT(IComponentHandler, beginEdit, 3),
      TARVOKU_SLOT(IComponentHandler, performEdit, 4),
      TARVOKU_SLOT(IComponentHandler, endEdit, 5),
      TARVOKU_SLOT(IComponentHandler, restartComponent, 6),

      TARVOKU_SLOT(IEventList, getEventCount, 3),
      TARVOKU_SLOT(IEventList, getEvent, 4),
      TARVOKU_SLOT(IEventList, addEvent, 5),

      TARVOKU_SLOT(IParamValueQueue, getParameterId, 3),
      TARVOKU_SLOT(IParamValueQueue, getPointCount, 4),
      TARVOKU_SLOT(IParamValueQueue, getPoint, 5),
      TARVOKU_SLOT(IParamValueQueue, addPoint, 6),

      TARVOKU_SLOT(IParameterChanges, getParameterCount, 3),
      TARVOKU_SLOT(IParameterChanges, getParameterData, 4),
      TARVOKU_SLOT(IParameterChanges, addParameterData, 5),

      TARVOKU_SLOT(IHostApplication, getName, 3),
      TARVOKU_SLOT(IHostApplication, createInstance, 4),
  };
  for (const SlotCase& c : cases) EXPECT_EQ(c.slot, c.expected) << c.method;
}

#undef TARVOKU_SLOT

#endif  // TARVOKU_ITANIUM_MEMBER_POINTERS

}  // namespace
