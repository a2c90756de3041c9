#!/bin/sh
# Runs an aarch64 Linux program under qemu-user with the cross toolchain's
# loader and C library: tools/qemu-aarch64-run.sh PROGRAM [ARGS...]
# One program with no options of its own, as CMake's test discovery passes
# the emulator no arguments. The loader is the sysroot's (-L), and so must
# be the C library it loads: the host's own aarch64 one (libc6:arm64, which
# the :arm64 development packages bring) may be of another build, whose
# shared loader state differs (threads then never start). Other libraries
# (the :arm64 packages') come from the host's /usr/lib/aarch64-linux-gnu.
sysroot=${TARVOKU_AARCH64_SYSROOT:-/usr/aarch64-linux-gnu}
# TARVOKU_UNDER_EMULATOR tells the tests (tests/support/emulator.h).
exec qemu-aarch64 -L "$sysroot" -E LD_LIBRARY_PATH="$sysroot/lib" \
  -E TARVOKU_UNDER_EMULATOR=qemu-aarch64 "$@"
