// Prints the SHA-256 of every stem of a fixed table of beats, rendered on the
// embedded sample set: every style, several beats, 44100 and 48000 Hz, with
// and without a host tempo. Each stem is digested as generate_beat returns it
// and again after normalize_stems. Work meant to leave the sound alone must
// leave this output unchanged (tools/check-stems.sh compares two runs).
//
//   stem_digests [THREADS [warm]]   (THREADS 0 or none: one per core; warm:
//   every render after the first reuses a workspace and the stems before it)
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tarvoku/generate_beat.h"
#include "tarvoku/sample_bank.h"
#include "sha256_hex.h"
#include "tarvoku/style_profiles.h"

int main(int argc, char** argv) {
  using namespace tarvoku;
  tarvoku::RenderOptions options;
  options.threads = argc > 1 ? static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)) : 0;
#ifdef TARVOKU_DIGESTS_WARM
  tarvoku::RenderWorkspace workspace;
  if (argc > 2 && std::string(argv[2]) == "warm") options.workspace = &workspace;
#endif
  const SampleBank bank = load_sample_bank();
  if (bank.entries.empty()) {
    std::fprintf(stderr, "stem_digests: this build carries no embedded sample set\n");
    return 1;
  }
  constexpr std::uint32_t kBeats[] = {1, 42, 9999};
  constexpr float kRates[] = {44100.0f, 48000.0f};
  constexpr float kHostTempos[] = {0.0f, 123.0f};  // 0: the beat draws its own
  for (std::uint64_t style = 0; style < kStyleCount; ++style) {
    for (const std::uint32_t beat : kBeats) {
      for (const float rate : kRates) {
        for (const float tempo : kHostTempos) {
          BeatRequest request{style, beat, std::nullopt, rate};
          if (tempo > 0.0f) request.host_tempo = tempo;
          GeneratedBeat generated = generate_beat(bank, request, options);
          const std::string_view key = kStyleProfiles[style].style_key;
          for (int normalized = 0; normalized < 2; ++normalized) {
            if (normalized == 1) normalize_stems(generated.stems, options.threads);
            for (std::size_t s = 0; s < kStemCount; ++s) {
              std::printf("%s beat %u %.0f Hz tempo %.0f %s %s %s\n", key.data(), beat, rate,
                          tempo, normalized == 1 ? "normalized" : "raw", kStemNames[s].data(),
                          test::sha256_hex(generated.stems[s].data(),
                                                  generated.stems[s].size() * sizeof(float))
                              .c_str());
            }
          }
          std::fflush(stdout);
#ifdef TARVOKU_DIGESTS_WARM
          if (options.workspace != nullptr) recycle_stems(workspace, std::move(generated.stems));
#endif
        }
      }
    }
  }
  return 0;
}
