# Cross build for 64-bit Windows with Debian's mingw-w64 (POSIX threads
# model, so std::thread and std::mutex work):
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/x86_64-w64-mingw32.cmake ...
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TARVOKU_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TARVOKU_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TARVOKU_MINGW_PREFIX}-g++-posix)
set(CMAKE_ASM_COMPILER ${TARVOKU_MINGW_PREFIX}-gcc-posix)
set(CMAKE_RC_COMPILER ${TARVOKU_MINGW_PREFIX}-windres)
set(CMAKE_OBJDUMP ${TARVOKU_MINGW_PREFIX}-objdump)

# Libraries and headers of the target only; programs of the build machine.
# TARVOKU_WINDOWS_DEPS is the prefix of the libraries cross-built from
# Debian's sources (tools/build-windows-deps.sh); pkg-config looks there and
# in the mingw-w64 tree, never among this machine's own libraries.
set(CMAKE_FIND_ROOT_PATH /usr/${TARVOKU_MINGW_PREFIX})
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TARVOKU_WINDOWS_DEPS)
set(ENV{PKG_CONFIG_LIBDIR} /usr/${TARVOKU_MINGW_PREFIX}/lib/pkgconfig)
if(TARVOKU_WINDOWS_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH ${TARVOKU_WINDOWS_DEPS})
  set(ENV{PKG_CONFIG_LIBDIR} ${TARVOKU_WINDOWS_DEPS}/lib/pkgconfig:$ENV{PKG_CONFIG_LIBDIR})
endif()
# Header-only packages of the build machine (nlohmann-json) serve as well.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# The GCC runtime, libstdc++ and winpthreads go inside every binary, so a
# plug-in or the renderer needs nothing beyond the DLLs Windows ships.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
