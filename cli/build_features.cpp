// The features of this build, from the libraries it was compiled with.
#include "build_features.h"

namespace tarvoku::cli {

BuildFeatures this_build() {
  BuildFeatures build;
  build.flac = TARVOKU_HAVE_SNDFILE != 0;
  build.opus = TARVOKU_HAVE_SNDFILE != 0;
  build.loudness = TARVOKU_HAVE_EBUR128 != 0;
  return build;
}

bool can_write(const BuildFeatures& build, SampleFormat format) {
  switch (format) {
    case SampleFormat::flac24: return build.flac;
    case SampleFormat::opus: return build.opus;
    case SampleFormat::float32:
    case SampleFormat::pcm24: break;
  }
  return true;
}

std::string_view format_name(SampleFormat format) {
  switch (format) {
    case SampleFormat::pcm24: return "pcm24";
    case SampleFormat::flac24: return "flac";
    case SampleFormat::opus: return "opus";
    case SampleFormat::float32: break;
  }
  return "float";
}

std::string format_refusal(const BuildFeatures& build, SampleFormat format) {
  if (can_write(build, format)) return {};
  // Lossless asked for: 24-bit WAV holds the same samples. Opus asked for:
  // FLAC is the smaller file when there is one.
  const std::string_view instead =
      format == SampleFormat::opus && build.flac ? "--format flac (24-bit FLAC)" : "--format pcm24 (24-bit WAV)";
  return "this build of tarvo-ku writes no " +
         std::string(format == SampleFormat::opus ? "Opus" : "FLAC") + " files; use " +
         std::string(instead) + " instead";
}

SampleFormat page_format(const BuildFeatures& build) {
  if (build.opus) return SampleFormat::opus;
  return build.flac ? SampleFormat::flac24 : SampleFormat::pcm24;
}

}  // namespace tarvoku::cli
