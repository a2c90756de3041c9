// The VST3 plug-in factory: one class, Tarvo-Ku.
#pragma once

#include "vst3_abi.h"

namespace tarvoku::vst3 {

// The process-wide factory, with one more reference for the caller.
IPluginFactory* acquire_factory();

}  // namespace tarvoku::vst3
