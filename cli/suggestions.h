// "Did you mean ...": the known word nearest a mistyped one, by edit
// distance, for commands, options, sounds and formats.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tarvoku::cli {

// Edits that turn `a` into `b`: letters inserted, deleted or replaced, or
// two neighbours swapped, each counting one; case and spaces are ignored
// ("cold808" is "Cold 808").
std::size_t edit_distance(std::string_view a, std::string_view b);

// The candidate nearest `word`, if close enough to be a slip of the keys:
// one edit in a word of up to four letters, two in a longer one.
std::optional<std::string_view> nearest(std::string_view word,
                                        std::span<const std::string_view> candidates);

// "; did you mean 'render'?" for the nearest candidate, or nothing.
std::string did_you_mean(std::string_view word, std::span<const std::string_view> candidates);

}  // namespace tarvoku::cli
