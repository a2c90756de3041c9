# Cross build for Linux on 64-bit ARM with Debian's aarch64 cross compilers
# and the target's libraries installed as :arm64 packages (multiarch):
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake ...
# Tests and build-time programs run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(TARVOKU_CROSS_TRIPLET aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${TARVOKU_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${TARVOKU_CROSS_TRIPLET}-g++)
set(CMAKE_ASM_COMPILER ${TARVOKU_CROSS_TRIPLET}-gcc)
set(CMAKE_LIBRARY_ARCHITECTURE ${TARVOKU_CROSS_TRIPLET})

# Programs of the target (tests, test discovery) run under qemu-user with
# the cross toolchain's sysroot (-L).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../../tools/qemu-aarch64-run.sh)

# pkg-config sees the target's .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${TARVOKU_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
