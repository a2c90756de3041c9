// Float and integer operations on SIMD registers, one name for every width
// and instruction set: the one place that decides what this build has.
// Four lanes on every x86-64 processor (SSE2, lane_ops_x86.h) and on every
// AArch64 one (NEON, lane_ops_neon.h); eight in the translation units built
// for AVX2 (lanes/avx2). A kernel written once as a template over the lane
// count does in each lane exactly the IEEE operations it spells out, in
// that order, whatever the width or the processor, so all give the same bits.
//
// TARVOKU_LANE_OPS is 1 where the four-lane operations exist. A build may
// set it to 0 (CMake: TARVOKU_LANES=scalar), and every kernel then takes its
// plain C++ form; TARVOKU_WIDE_LANES (CMake) says the AVX2 units are built.
//
// Everything here is in an anonymous namespace, and so must be the kernels
// built on it: each translation unit gets its own copy, compiled for its own
// instruction set. A shared (weak) copy would let the linker keep the AVX2
// build of a four-lane function, which faults on a processor without AVX2.
#pragma once

#if !defined(TARVOKU_LANE_OPS)
#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64) || defined(__aarch64__) || \
    defined(_M_ARM64)
#define TARVOKU_LANE_OPS 1
#else
#define TARVOKU_LANE_OPS 0
#endif
#endif

#if TARVOKU_LANE_OPS
#if defined(__aarch64__) || defined(_M_ARM64)
#include "lanes/lane_ops_neon.h"
#else
#include "lanes/lane_ops_x86.h"
#endif
#endif
