#!/usr/bin/env bash
# Cross-builds the renderer's audio libraries for Windows x64 from Debian's
# own source packages, static, into a prefix:
#   tools/build-windows-deps.sh PREFIX
# libogg, opus, flac, libvorbis and libsndfile (FLAC and Opus files) and
# libebur128 (loudness). Only the libraries, headers, pkg-config and CMake
# files are built: no programs, documentation or tests. A prefix already
# built from the same source versions is left as it is.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
prefix=$(realpath -m "${1:?usage: tools/build-windows-deps.sh PREFIX}")
jobs=${TARVOKU_JOBS:-$(nproc)}
# In build order: each one finds those before it in the prefix.
sources=(libogg opus flac libvorbis libsndfile libebur128)
SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo

"$top/tools/apt-install.sh" cmake ninja-build dpkg-dev pkg-config \
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64

# apt-get source needs a deb-src entry; this adds one for each Debian archive
# the machine already installs from (same mirror, suites and components).
source_versions() {
  apt-get source --print-uris -qq "${sources[@]}" 2>/dev/null | awk '$2 ~ /\.dsc$/ { print $2 }' || true
}
# The Debian archives among the machine's sources, as source entries: the
# deb822 stanzas (.sources) or the one-line entries (.list).
debian_sources_822() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] || continue
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
         /(^|\n)Types:[^\n]*deb([ \n]|$)/ && /(^|\n)URIs:[^\n]*\/debian(-security)?\/?([ \n]|$)/ {
           sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' "$f"
  done
}
debian_sources_lines() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -e "$f" ] || continue
    awk '$1 == "deb" && / [a-z]+:\/\/[^ ]*\/debian(-security)?\/? / { sub(/^deb/, "deb-src"); print }' "$f"
  done
}
versions=$(source_versions)
if [ "$(wc -l <<<"$versions")" -ne "${#sources[@]}" ] || [ -z "$versions" ]; then
  list=/etc/apt/sources.list.d/tarvoku-debian-sources
  debian_sources_822 | $SUDO tee "$list.sources" >/dev/null
  debian_sources_lines | $SUDO tee "$list.list" >/dev/null
  [ -s "$list.sources" ] || $SUDO rm -f "$list.sources"
  [ -s "$list.list" ] || $SUDO rm -f "$list.list"
  [ -e "$list.sources" ] || [ -e "$list.list" ] ||
    { echo "no Debian archive in /etc/apt to take source packages from" >&2; exit 1; }
  $SUDO apt-get update -qq
  versions=$(source_versions)
  [ "$(wc -l <<<"$versions")" -eq "${#sources[@]}" ] || {
    echo "apt-get source cannot find all of: ${sources[*]}" >&2; exit 1; }
fi
# What the prefix was built from: the source versions, this script and the toolchain.
versions+=$'\n'$(cd "$top" && sha256sum tools/build-windows-deps.sh cmake/toolchains/x86_64-w64-mingw32.cmake)
stamp=$prefix/built-from.txt
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$versions" ]; then
  exit 0
fi

# The prefix is rebuilt from nothing; a folder that is not one of ours is kept.
mark=$prefix/.tarvoku-deps
if [ -d "$prefix" ] && [ ! -f "$mark" ] && [ -n "$(ls -A "$prefix")" ]; then
  echo "$prefix holds files this script did not build: give an empty or new folder" >&2
  exit 1
fi
work=$prefix.work
rm -rf "$prefix" "$work"
mkdir -p "$work" "$prefix"
touch "$mark"
# (Run as root, apt warns that it downloads unsandboxed: harmless here.)
(cd "$work" && apt-get source -qq "${sources[@]}" 2>&1 >/dev/null | grep -v 'unsandboxed' >&2 || true)

# Every library configured alike: the project's cross toolchain, static,
# optimised, and looking in the prefix for the ones built before it.
common=(-G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF
        -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchains/x86_64-w64-mingw32.cmake"
        -DTARVOKU_WINDOWS_DEPS="$prefix" -DCMAKE_INSTALL_PREFIX="$prefix"
        -DBUILD_TESTING=OFF -DINSTALL_DOCS=OFF -DINSTALL_MANPAGES=OFF)
unpacked() {
  local src
  src=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name "$1-*" | head -1)
  [ -n "$src" ] || { echo "no unpacked source of $1 in $work" >&2; exit 1; }
  echo "-- $1: $(basename "$src")" >&2
  echo "$src"
}
# Runs a step with its output in NAME.log, shown only when the step fails.
logged() {
  local name=$1
  shift
  "$@" >>"$work/$name.log" 2>&1 || { tail -60 "$work/$name.log" >&2; exit 1; }
}
build() {
  local name=$1
  shift
  local src
  src=$(unpacked "$name")
  logged "$name" cmake -S "$src" -B "$work/build-$name" "${common[@]}" "$@"
  logged "$name" cmake --build "$work/build-$name" -j "$jobs"
  logged "$name" cmake --install "$work/build-$name"
}
# The opus release's CMake files are incomplete (a module is missing from the
# tarball), so it is built with its configure script.
build_autotools() {
  local name=$1
  shift
  local src
  src=$(unpacked "$name")
  mkdir -p "$work/build-$name"
  cd "$work/build-$name"
  logged "$name" "$src/configure" --host=x86_64-w64-mingw32 --prefix="$prefix" --enable-static \
    --disable-shared --disable-dependency-tracking CC=x86_64-w64-mingw32-gcc-posix "$@"
  logged "$name" make -j "$jobs"
  logged "$name" make install
  cd "$top"
}
build libogg -DINSTALL_CMAKE_PACKAGE_MODULE=ON
# No stack protector or _FORTIFY_SOURCE (flac and opus turn them on by
# default): with mingw-w64 they need libssp, which nothing else here uses.
build_autotools opus --disable-doc --disable-extra-programs --disable-stack-protector \
  CFLAGS="-O2 -D_FORTIFY_SOURCE=0"
build flac -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOCS=OFF -DBUILD_CXXLIBS=OFF \
  -DINSTALL_MANPAGES=OFF -DWITH_OGG=ON -DWITH_STACK_PROTECTOR=OFF -DWITH_FORTIFY_SOURCE=OFF
build libvorbis
# libFLAC's headers import from a DLL unless told it is linked statically.
build libsndfile -DCMAKE_C_FLAGS=-DFLAC__NO_DLL -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_REGTEST=OFF -DENABLE_EXTERNAL_LIBS=ON \
  -DENABLE_MPEG=OFF -DENABLE_CPACK=OFF -DENABLE_PACKAGE_CONFIG=ON -DINSTALL_PKGCONFIG_MODULE=ON
build libebur128 -DENABLE_INTERNAL_QUEUE_H=ON
rm -rf "$prefix/share/doc"  # libsndfile installs its manual whatever it is told
printf '%s\n' "$versions" >"$stamp"
rm -rf "$work"
