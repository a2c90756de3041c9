// The library exports a VST3 host looks for.
#include "plugin_exports.h"
#include "vst3_abi.h"
#include "vst3_factory.h"

#define TARVOKU_VST3_EXPORT extern "C" TARVOKU_EXPORT

TARVOKU_VST3_EXPORT tarvoku::vst3::IPluginFactory* TARVOKU_VST3_API GetPluginFactory() {
  return tarvoku::vst3::acquire_factory();
}

// Module hooks the host calls around loading and unloading. Nothing needs
// setting up: the sample bank is built on first use and the render worker
// goes with the last instance.
#if defined(_WIN32)
TARVOKU_VST3_EXPORT bool InitDll() { return true; }
TARVOKU_VST3_EXPORT bool ExitDll() { return true; }
#else
TARVOKU_VST3_EXPORT bool ModuleEntry(void*) { return true; }
TARVOKU_VST3_EXPORT bool ModuleExit() { return true; }
#endif
