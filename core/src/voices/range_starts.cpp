// Where the voice replay cuts the loop, and what a cut costs.
#include "voices/range_starts.h"

#include <algorithm>
#include <limits>

namespace tarvoku::detail {

namespace {

// sum(weight * (p - begin)) over the notes with begin < p < end, at any p:
// the notes begun before p less those ended by it, from running sums.
class CrossingCost {
 public:
  explicit CrossingCost(std::span<const NoteSpan> notes) {
    begins_.reserve(notes.size());
    ends_.reserve(notes.size());
    for (const NoteSpan& n : notes) {
      begins_.push_back({n.begin, n.weight, n.weight * n.begin});
      ends_.push_back({n.end, n.weight, n.weight * n.begin});
    }
    auto by_at = [](const Edge& x, const Edge& y) { return x.at < y.at; };
    std::sort(begins_.begin(), begins_.end(), by_at);
    std::sort(ends_.begin(), ends_.end(), by_at);
    for (std::vector<Edge>* edges : {&begins_, &ends_}) {
      for (std::size_t i = 1; i < edges->size(); ++i) {
        (*edges)[i].weight += (*edges)[i - 1].weight;
        (*edges)[i].weighted_begin += (*edges)[i - 1].weighted_begin;
      }
    }
    end_frames_.reserve(ends_.size());
    for (const Edge& e : ends_) end_frames_.push_back(e.at);
  }

  // Reads the cost at points that never go down, each from where the one
  // before left off.
  class Sweep {
   public:
    explicit Sweep(const CrossingCost& cost) : cost_(cost) {}
    std::uint64_t at(std::uint64_t p) {
      const std::vector<Edge>& begins = cost_.begins_;
      const std::vector<Edge>& ends = cost_.ends_;
      while (begun_ < begins.size() && begins[begun_].at < p) ++begun_;
      while (ended_ < ends.size() && ends[ended_].at <= p) ++ended_;
      const Edge none{0, 0, 0};
      const Edge& b = begun_ == 0 ? none : begins[begun_ - 1];
      const Edge& e = ended_ == 0 ? none : ends[ended_ - 1];
      return (b.weight - e.weight) * p - (b.weighted_begin - e.weighted_begin);
    }

   private:
    const CrossingCost& cost_;
    std::size_t begun_ = 0;
    std::size_t ended_ = 0;
  };

  // The notes' ends in [lo, hi], in order.
  std::span<const std::uint64_t> ends_within(std::uint64_t lo, std::uint64_t hi) const {
    const auto first = std::lower_bound(end_frames_.begin(), end_frames_.end(), lo);
    const auto last = std::upper_bound(first, end_frames_.end(), hi);
    return {first, last};
  }

 private:
  struct Edge {
    std::uint64_t at;  // a begin or an end; the sums below run up to it
    std::uint64_t weight;
    std::uint64_t weighted_begin;
  };
  std::vector<Edge> begins_;
  std::vector<Edge> ends_;
  std::vector<std::uint64_t> end_frames_;
};

std::vector<std::uint64_t> starts_by_cost(const CrossingCost& cost, std::uint64_t loop,
                                          std::size_t ranges) {
  std::vector<std::uint64_t> starts(ranges + 1);
  for (std::size_t r = 0; r <= ranges; ++r) {
    starts[r] = loop / ranges * r + loop % ranges * r / ranges;
  }
  const std::uint64_t half = loop / ranges / 4;
  if (ranges < 2 || half == 0) return starts;
  CrossingCost::Sweep sweep(cost);
  // The cost rises with the start except where a note ends, so its least
  // value in a window is at the window's first frame or at a note's end; of
  // equal costs the nearest to the even split wins, then the earlier.
  for (std::size_t r = 1; r < ranges; ++r) {
    const std::uint64_t even = starts[r];
    std::uint64_t best_cost = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t best_distance = 0;
    auto consider = [&](std::uint64_t p) {
      const std::uint64_t c = sweep.at(p);
      const std::uint64_t distance = p > even ? p - even : even - p;
      if (c < best_cost || (c == best_cost && distance < best_distance)) {
        best_cost = c;
        best_distance = distance;
        starts[r] = p;
      }
    };
    // In rising order: the window's first frame, the ends before the even
    // split, the split, the ends after it.
    consider(even - half);
    for (const std::uint64_t p : cost.ends_within(even - half, even - 1)) consider(p);
    consider(even);
    for (const std::uint64_t p : cost.ends_within(even, even + half)) consider(p);
  }
  return starts;
}

// cut_work over notes in order of their begins, each range found by walking
// on from the last.
CutWork work_of_sorted(std::span<const NoteSpan> notes, std::span<const std::uint64_t> starts) {
  const std::size_t ranges = starts.size() - 1;
  std::vector<std::uint64_t> range_work(ranges, 0);
  for (std::size_t r = 0; r < ranges; ++r) {
    range_work[r] = kLoopFrameWork * (starts[r + 1] - starts[r]);
  }
  CutWork work;
  std::size_t home = 0;
  for (const NoteSpan& n : notes) {
    while (home + 1 < ranges && starts[home + 1] <= n.begin) ++home;
    // Each range it reaches; its states are found in one run up to the last
    // start it crosses.
    std::size_t r = home;
    for (; r < ranges && starts[r] < n.end; ++r) {
      range_work[r] += n.weight * (std::min(n.end, starts[r + 1]) - std::max(n.begin, starts[r]));
    }
    if (r - home > 1) work.total += kStateFrameWork * n.weight * (starts[r - 1] - n.begin);
  }
  for (const std::uint64_t w : range_work) {
    work.total += w;
    work.largest = std::max(work.largest, w);
  }
  return work;
}

std::vector<NoteSpan> sorted_by_begin(std::span<const NoteSpan> notes) {
  std::vector<NoteSpan> sorted(notes.begin(), notes.end());
  std::sort(sorted.begin(), sorted.end(),
            [](const NoteSpan& a, const NoteSpan& b) { return a.begin < b.begin; });
  return sorted;
}

}  // namespace

std::vector<std::uint64_t> choose_range_starts(std::span<const NoteSpan> notes,
                                               std::uint64_t loop, std::size_t ranges) {
  const CrossingCost cost(notes);
  return starts_by_cost(cost, loop, ranges);
}

CutWork cut_work(std::span<const NoteSpan> notes, std::span<const std::uint64_t> starts) {
  return work_of_sorted(sorted_by_begin(notes), starts);
}

std::size_t cheapest_range_count(std::span<const NoteSpan> notes, std::uint64_t loop,
                                 unsigned workers, std::size_t fewest, std::size_t most) {
  std::size_t best = fewest;
  std::uint64_t best_time = std::numeric_limits<std::uint64_t>::max();
  const CrossingCost cost(notes);
  const std::vector<NoteSpan> sorted = sorted_by_begin(notes);
  for (std::size_t ranges = fewest; ranges <= most; ++ranges) {
    const CutWork work = work_of_sorted(sorted, starts_by_cost(cost, loop, ranges));
    const std::uint64_t time = work.total / std::max(workers, 1u) + work.largest;
    if (time < best_time) {
      best_time = time;
      best = ranges;
    }
  }
  return best;
}

}  // namespace tarvoku::detail
