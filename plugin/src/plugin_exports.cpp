// The macOS bundle hooks (hosts on other systems never call them; they are
// exported everywhere so the library offers the same entry points on all),
// and the Windows DLL entry point.
#include "plugin_exports.h"

#if defined(_WIN32)
#include <windows.h>

#include "render_task.h"
#endif

extern "C" {

TARVOKU_EXPORT bool bundleEntry(void* /*bundle*/) { return true; }
TARVOKU_EXPORT bool bundleExit() { return true; }

}  // extern "C"

#if defined(_WIN32)
// Does nothing but tell the static teardown whether the process is ending:
// that runs right after this, under the loader lock, with every other thread
// already stopped. No thread is started or joined here.
extern "C" BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_DETACH && reserved != nullptr) tarvoku::note_process_ending();
  return TRUE;
}
#endif
