// Whether the eight-lane (AVX2) forms of the hot kernels run. They give the
// same bits as the four-lane forms, so the choice is one of speed only: made
// once from the processor, and switchable so that tests can run both.
#pragma once

namespace tarvoku {

// True when this build has the eight-lane kernels, the processor and the
// system run AVX2, and they are allowed.
bool wide_lanes();

namespace detail {

// Tests: false makes every kernel take its four-lane form. Not for use while
// a beat renders.
void allow_wide_lanes(bool allowed);

}  // namespace detail
}  // namespace tarvoku
