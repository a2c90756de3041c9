#include "voices/range_starts.h"

#include <algorithm>
#include <limits>

namespace tarvoku::detail {

std::vector<std::uint64_t> choose_range_starts(std::span<const NoteSpan> notes,
                                               std::uint64_t loop, std::size_t ranges) {
  std::vector<std::uint64_t> starts(ranges + 1);
  for (std::size_t r = 0; r <= ranges; ++r) {
    starts[r] = loop / ranges * r + loop % ranges * r / ranges;
  }
  const std::uint64_t half = loop / ranges / 4;
  if (ranges < 2 || half == 0) return starts;

  // The cost rises with the start except where a note ends, so its least
  // value in a window is at the window's first frame or at a note's end; the
  // even split itself wins ties.
  std::vector<std::uint64_t> points;
  points.reserve(notes.size() + 2 * ranges);
  for (std::size_t r = 1; r < ranges; ++r) {
    points.push_back(starts[r] - half);
    points.push_back(starts[r]);
  }
  for (const NoteSpan& n : notes) points.push_back(n.end);
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());

  // One sweep: at each point, the weight and weighted begins of the notes
  // sounding across it.
  std::vector<const NoteSpan*> by_begin;
  by_begin.reserve(notes.size());
  for (const NoteSpan& n : notes) by_begin.push_back(&n);
  std::vector<const NoteSpan*> by_end = by_begin;
  std::sort(by_begin.begin(), by_begin.end(),
            [](const NoteSpan* a, const NoteSpan* b) { return a->begin < b->begin; });
  std::sort(by_end.begin(), by_end.end(),
            [](const NoteSpan* a, const NoteSpan* b) { return a->end < b->end; });
  std::vector<std::uint64_t> cost(points.size());
  std::uint64_t weight = 0;
  std::uint64_t weighted_begins = 0;
  std::size_t b = 0;
  std::size_t e = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const std::uint64_t p = points[i];
    for (; b < by_begin.size() && by_begin[b]->begin < p; ++b) {
      weight += by_begin[b]->weight;
      weighted_begins += by_begin[b]->weight * by_begin[b]->begin;
    }
    for (; e < by_end.size() && by_end[e]->end <= p; ++e) {
      weight -= by_end[e]->weight;
      weighted_begins -= by_end[e]->weight * by_end[e]->begin;
    }
    cost[i] = weight * p - weighted_begins;
  }

  for (std::size_t r = 1; r < ranges; ++r) {
    const std::uint64_t even = starts[r];
    const auto first = std::lower_bound(points.begin(), points.end(), even - half);
    const auto last = std::upper_bound(points.begin(), points.end(), even + half);
    std::uint64_t best_cost = std::numeric_limits<std::uint64_t>::max();
    for (auto it = first; it != last; ++it) {
      const std::uint64_t c = cost[static_cast<std::size_t>(it - points.begin())];
      const std::uint64_t distance = *it > even ? *it - even : even - *it;
      const std::uint64_t best_distance = starts[r] > even ? starts[r] - even : even - starts[r];
      if (c < best_cost || (c == best_cost && distance < best_distance)) {
        best_cost = c;
        starts[r] = *it;
      }
    }
  }
  return starts;
}

}  // namespace tarvoku::detail
