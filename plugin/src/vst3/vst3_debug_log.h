// A trace of what a VST3 host tells the plug-in (processing modes, rates,
// activation), for checking host behaviour by hand. Off unless the
// environment variable TARVOKU_DEBUG_LOG names a file to append to.
#pragma once

namespace tarvoku::vst3 {

// Reads the environment once; call on the main thread before any logging.
void debug_log_open();
bool debug_log_enabled();
// One line. Blocks on file I/O, so the audio thread only calls it on rare
// changes, and only when the log is on.
void debug_log(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

}  // namespace tarvoku::vst3
