// Whether the tests run under a user-mode emulator (a cross build's tests
// under qemu-user, tools/qemu-aarch64-run.sh): there the system cannot start
// the build's programs by themselves, and limits on the address space apply
// to the emulator rather than to the program.
#pragma once

#include <cstdlib>

namespace tarvoku::test {

inline bool under_emulator() { return std::getenv("TARVOKU_UNDER_EMULATOR") != nullptr; }

}  // namespace tarvoku::test
