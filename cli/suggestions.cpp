// Nearest words by edit distance (optimal string alignment).
#include "suggestions.h"

#include <algorithm>
#include <vector>

namespace tarvoku::cli {

namespace {

// Finds the known word closest to a mistyped one. did_you_mean puts the answer of nearest into a
// phrase, and nearest compares the words by edit_distance with their leading dashes removed. Both
// texts are folded first: spaces go and ASCII capitals become small, while other bytes stay as
// they are.
std::string folded(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == ' ') continue;
    out += c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
  }
  return out;
}

// The dashes of an option are not letters a user mistypes.
std::string_view letters(std::string_view word) {
  while (word.starts_with('-')) word.remove_prefix(1);
  return word;
}

}  // namespace

std::size_t edit_distance(std::string_view a_text, std::string_view b_text) {
  const std::string a = folded(a_text);
  const std::string b = folded(b_text);
  const std::size_t width = b.size() + 1;
  // at(i, j) is the distance between the first i letters of a and the first j of b.
  std::vector<std::size_t> d((a.size() + 1) * width);
  const auto at = [&](std::size_t i, std::size_t j) -> std::size_t& { return d[i * width + j]; };
  for (std::size_t i = 0; i <= a.size(); ++i) at(i, 0) = i;
  for (std::size_t j = 0; j <= b.size(); ++j) at(0, j) = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t replace = at(i - 1, j - 1) + (a[i - 1] == b[j - 1] ? 0 : 1);
      at(i, j) = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1, replace});
      // Two neighbours swapped: "ab" to "ba" costs 2 by replacing, but at(0, 0) + 1 = 1 here.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        at(i, j) = std::min(at(i, j), at(i - 2, j - 2) + 1);
      }
    }
  }
  return at(a.size(), b.size());
}

std::optional<std::string_view> nearest(std::string_view word,
                                        std::span<const std::string_view> candidates) {
  const std::size_t allowed = folded(letters(word)).size() <= 4 ? 1 : 2;
  std::optional<std::string_view> best;
  // Starting one above the limit lets the strict comparison below turn down words too far off; on
  // a tie the earlier candidate stays.
  std::size_t best_distance = allowed + 1;
  for (const std::string_view candidate : candidates) {
    const std::size_t distance = edit_distance(letters(word), letters(candidate));
    if (distance < best_distance) {
      best = candidate;
      best_distance = distance;
    }
  }
  return best;
}

std::string did_you_mean(std::string_view word, std::span<const std::string_view> candidates) {
  const auto candidate = nearest(word, candidates);
  if (!candidate) return {};
  std::string text = "; did you mean '";
  text += *candidate;
  text += "'?";
  return text;
}

}  // namespace tarvoku::cli
