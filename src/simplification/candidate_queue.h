#pragma once

#include <utility>

#include "simplification/edge_collapse_candidate.h"
#include "simplification/relocatable_array.h"

namespace varnel {

/// Binary heap of candidates in one contiguous array, shortest edge on top.
/// The sift rules are written out rather than taken from the standard
/// library so that equal lengths come out in the same order everywhere.
class CandidateQueue {
 public:
  bool empty() const { return heap_.empty(); }
  size_t size() const { return heap_.size(); }
  const RelocatableArray<EdgeCollapseCandidate>& heap() const { return heap_; }

  /// Appends and sifts up; rises above every ancestor of equal length.
  void push(EdgeCollapseCandidate value) {
    heap_.push_back(std::move(value));
    const size_t hole = heap_.size() - 1;
    EdgeCollapseCandidate moving = std::move(heap_[hole]);
    sift_up(hole, std::move(moving));
  }

  /// Removes and answers the top; the queue must not be empty.
  EdgeCollapseCandidate take_top() {
    EdgeCollapseCandidate top = heap_.front();
    const size_t n = heap_.size();
    if (n >= 2) {
      EdgeCollapseCandidate moving = std::move(heap_[n - 1]);
      heap_[n - 1] = std::move(heap_[0]);
      sift_down(n - 1, std::move(moving));
    }
    heap_.pop_back();
    return top;
  }

 private:
  // the hole climbs while the parent is not strictly shorter
  void sift_up(size_t hole, EdgeCollapseCandidate value) {
    while (hole > 0) {
      const size_t parent = (hole - 1) / 2;
      if (!order_(heap_[parent], value)) {
        break;
      }
      heap_[hole] = std::move(heap_[parent]);
      hole = parent;
    }
    heap_[hole] = std::move(value);
  }

  // over the first `size` positions: the hole goes down to a leaf along the
  // shorter children (the left one on ties), then `value` sifts up from it
  void sift_down(size_t size, EdgeCollapseCandidate value) {
    size_t hole = 0;
    const size_t last_parent = size == 0 ? 0 : (size - 1) / 2;
    while (hole < last_parent) {
      size_t child = 2 * hole + 2;
      if (order_(heap_[child], heap_[child - 1])) {
        --child;
      }
      heap_[hole] = std::move(heap_[child]);
      hole = child;
    }
    if (size % 2 == 0 && size >= 2 && hole == (size - 2) / 2) {
      const size_t child = size - 1;
      heap_[hole] = std::move(heap_[child]);
      hole = child;
    }
    sift_up(hole, std::move(value));
  }

  RelocatableArray<EdgeCollapseCandidate> heap_;
  CandidateLengthOrder order_;
};

}  // namespace varnel
