# The warnings every target builds with. TARVOKU_WERROR makes them errors;
# CI turns it on for its GCC and Clang builds, so a warning fails CI without
# breaking a user's build on a newer compiler.
add_library(tarvoku_warnings INTERFACE)
target_compile_options(tarvoku_warnings INTERFACE
  -Wall -Wextra -Wimplicit-fallthrough
  $<$<BOOL:${TARVOKU_WERROR}>:-Werror>
  $<$<CXX_COMPILER_ID:Clang>:-Wno-unused-command-line-argument>
  # GCC 12 at -O3 reports overlapping copies inside libstdc++'s own string
  # concatenation (a known false positive of -Wrestrict).
  $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-restrict>)

# A beat is a pure function of its request: float arithmetic must follow the
# written order on every compiler and processor.
add_library(tarvoku_strict_fp INTERFACE)
target_compile_options(tarvoku_strict_fp INTERFACE -ffp-contract=off -fno-fast-math)
