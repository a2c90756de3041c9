// The seven styles and the constants each one brings to a beat.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tarvoku {

// Each style's value, from 0 for soul to 6 for gospel, is also its row in kStyleProfiles, so
// profile_of() finds a style's constants by plain indexing, with no search. The enumerators and
// the table rows must therefore stay in the same order.
enum class Style : std::uint8_t { soul, orchestra, stadium, cold, maximal, industrial, gospel };
inline constexpr std::size_t kStyleCount = 7;

struct StyleProfile {
  Style style;
  std::string_view style_key;
  std::string_view display_name;
  float tempo_min;
  float tempo_max;
  // Signed because a range may reach below zero: industrial runs from -3 to 2.
  std::int32_t key_offset_min;
  std::int32_t key_offset_max;
  float swing;         // 0.5 = straight
  float stereo_width;  // the mixdown scales the side of Music and Voice by this + 0.6
};

inline constexpr auto kStyleProfiles = std::to_array<StyleProfile>({
    {Style::soul, "soul", "Soul School", 83.0f, 91.0f, 4, 7, 0.57f, 0.55f},
    {Style::orchestra, "orchestra", "Orchestra", 84.0f, 97.0f, 3, 5, 0.55f, 0.6f},
    {Style::stadium, "stadium", "Stadium", 83.0f, 102.0f, 1, 4, 0.51f, 0.6f},
    {Style::cold, "cold", "Cold 808", 86.0f, 112.0f, 0, 3, 0.5f, 0.8f},
    {Style::maximal, "maximal", "Maximal", 78.0f, 94.0f, 0, 3, 0.53f, 0.9f},
    {Style::industrial, "industrial", "Industrial", 75.0f, 109.0f, -3, 2, 0.5f, 0.9f},
    {Style::gospel, "gospel", "Gospel", 74.0f, 98.0f, -1, 3, 0.54f, 1.0f},
});
// Compares the number of rows only; two swapped rows would still compile, and profile_of() would
// then return another style's constants.
static_assert(kStyleProfiles.size() == kStyleCount, "every style needs a profile");

constexpr std::size_t style_index(Style s) { return static_cast<std::size_t>(s); }
// The index is not range-checked, so s must be one of the enumerators; the reference stays valid
// for the whole program.
constexpr const StyleProfile& profile_of(Style s) { return kStyleProfiles[style_index(s)]; }

}  // namespace tarvoku
