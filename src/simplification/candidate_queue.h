#pragma once

#include <utility>

#include "simplification/edge_collapse_candidate.h"
#include "simplification/relocatable_array.h"

namespace varnel {

/// Binary heap of candidates, shortest edge on top. The sift rules are
/// written out rather than taken from the standard library so that equal
/// lengths come out in the same order everywhere. The lengths are kept in an
/// array of their own beside the candidates, moved in step with them: the
/// sifts compare lengths only, which then share cache lines.
class CandidateQueue {
 public:
  bool empty() const { return lengths_.empty(); }
  size_t size() const { return lengths_.size(); }
  /// The candidates in heap order.
  const RelocatableArray<EdgeCollapseCandidate>& heap() const {
    return candidates_;
  }

  /// Appends and sifts up; rises above every ancestor of equal length.
  void push(const EdgeCollapseCandidate& value) {
    lengths_.push_back(value.length);
    candidates_.push_back(value);
    sift_up(lengths_.size() - 1, value);
  }

  /// Removes and answers the top; the queue must not be empty.
  EdgeCollapseCandidate take_top() {
    const EdgeCollapseCandidate top = candidates_[0];
    const size_t n = lengths_.size();
    if (n >= 2) {
      const EdgeCollapseCandidate moving = candidates_[n - 1];
      move(0, n - 1);
      sift_down(n - 1, moving);
    }
    lengths_.pop_back();
    candidates_.pop_back();
    return top;
  }

 private:
  void move(size_t from, size_t to) {
    lengths_[to] = lengths_[from];
    candidates_[to] = candidates_[from];
  }

  void place(size_t hole, const EdgeCollapseCandidate& value) {
    lengths_[hole] = value.length;
    candidates_[hole] = value;
  }

  // the hole climbs while the parent is not strictly shorter
  void sift_up(size_t hole, const EdgeCollapseCandidate& value) {
    while (hole > 0) {
      const size_t parent = (hole - 1) / 2;
      if (!order_(lengths_[parent], value.length)) {
        break;
      }
      move(parent, hole);
      hole = parent;
    }
    place(hole, value);
  }

  // over the first `size` positions: the hole goes down to a leaf along the
  // shorter children (the left one on ties), then `value` sifts up from it
  void sift_down(size_t size, const EdgeCollapseCandidate& value) {
    size_t hole = 0;
    const size_t last_parent = size == 0 ? 0 : (size - 1) / 2;
    while (hole < last_parent) {
      size_t child = 2 * hole + 2;
      if (order_(lengths_[child], lengths_[child - 1])) {
        --child;
      }
      move(child, hole);
      hole = child;
    }
    if (size % 2 == 0 && size >= 2 && hole == (size - 2) / 2) {
      move(size - 1, hole);
      hole = size - 1;
    }
    sift_up(hole, value);
  }

  RelocatableArray<double> lengths_;
  RelocatableArray<EdgeCollapseCandidate> candidates_;
  CandidateLengthOrder order_;
};

}  // namespace varnel
