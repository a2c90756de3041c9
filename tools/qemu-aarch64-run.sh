#!/bin/sh
# Runs an aarch64 Linux program under qemu-user with the cross toolchain's
# loader and C library: tools/qemu-aarch64-run.sh PROGRAM [ARGS...]
# One program with no options of its own, as CMake's test discovery passes
# the emulator no arguments. Libraries the sysroot lacks (the :arm64
# packages') come from the host's /usr/lib/aarch64-linux-gnu.
exec qemu-aarch64 -L "${TARVOKU_AARCH64_SYSROOT:-/usr/aarch64-linux-gnu}" "$@"
