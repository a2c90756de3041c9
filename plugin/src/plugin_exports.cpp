// The macOS bundle hooks. Hosts on other systems never call them; they are
// exported everywhere so the library offers the same entry points on all.
#include "plugin_exports.h"

extern "C" {

TARVOKU_EXPORT bool bundleEntry(void* /*bundle*/) { return true; }
TARVOKU_EXPORT bool bundleExit() { return true; }

}  // extern "C"
