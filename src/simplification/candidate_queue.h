#pragma once

#include <algorithm>
#include <functional>
#include <new>
#include <utility>

#include "simplification/edge_collapse_candidate.h"
#include "simplification/relocatable_array.h"

namespace varnel {

/// Binary heap of candidates, shortest edge on top. The sift rules are
/// written out rather than taken from the standard library so that equal
/// lengths come out in the same order everywhere.
///
/// Storage: the heap itself holds, per candidate, its length (an array of
/// its own: the sifts compare lengths only, which then share cache lines)
/// and a 16-byte entry with its cost, its edge and a slot in a pool of
/// target points and normals. Most queued candidates outlive their edge;
/// once a removed-edge test is set, the queue hands their pool slots back
/// when the pool runs full, so the pool holds about the candidates that can
/// still collapse. Such a candidate keeps its place, edge and cost, and is
/// taken without a point or normal: no caller can collapse a removed edge.
class CandidateQueue {
 public:
  /// True for an edge that is gone for good.
  using RemovedEdgeTest = std::function<bool(index_t edge)>;

  bool empty() const { return lengths_.empty(); }
  size_t size() const { return lengths_.size(); }
  /// A copy of the candidate at a heap position (0 is the top).
  EdgeCollapseCandidate at(size_t position) const {
    return candidate(lengths_[position], entries_[position]);
  }
  /// Candidates still holding their point and normal.
  size_t nb_targets() const { return targets_.size() - free_targets_.size(); }

  /// Lets the queue drop the point and normal of candidates whose edge the
  /// test reports removed. The test must stay true for such an edge.
  void set_removed_edge_test(RemovedEdgeTest test) {
    is_edge_removed_ = std::move(test);
  }

  /// Appends and sifts up; rises above every ancestor of equal length.
  /// Throws std::bad_alloc when memory runs out; the queue is unchanged.
  void push(const EdgeCollapseCandidate& value) {
    const Entry entry{value.cost, value.edge, store_target(value)};
    try {
      lengths_.push_back(value.length);
      try {
        entries_.push_back(entry);
      } catch (...) {
        lengths_.pop_back();
        throw;
      }
    } catch (...) {
      release_target(entry.target);
      throw;
    }
    sift_up(lengths_.size() - 1, value.length, entry);
  }

  /// Removes and answers the top; the queue must not be empty.
  EdgeCollapseCandidate take_top() {
    const Entry top = entries_[0];
    const EdgeCollapseCandidate result = candidate(lengths_[0], top);
    release_target(top.target);
    const size_t n = lengths_.size();
    if (n >= 2) {
      const double moving_length = lengths_[n - 1];
      const Entry moving = entries_[n - 1];
      move(0, n - 1);
      sift_down(n - 1, moving_length, moving);
    }
    lengths_.pop_back();
    entries_.pop_back();
    return result;
  }

 private:
  struct Entry {
    double cost;
    index_t edge;
    // slot in targets_ (with kHasNormal when the normal is present), or
    // NO_ID once handed back
    index_t target;
  };
  struct Target {
    Point<3> point;
    Vector<3> normal;
  };
  // the presence of the normal rides in the slot's top bit: 48-byte targets
  static constexpr index_t kHasNormal = index_t{1} << 31;
  static constexpr index_t kSlotMask = kHasNormal - 1;

  EdgeCollapseCandidate candidate(double length, const Entry& entry) const {
    EdgeCollapseCandidate result{entry.edge, entry.cost, length, Point<3>{},
                                 absl::nullopt};
    if (entry.target != NO_ID) {
      const Target& target = targets_[entry.target & kSlotMask];
      result.point = target.point;
      if ((entry.target & kHasNormal) != 0) {
        result.normal = target.normal;
      }
    }
    return result;
  }

  index_t store_target(const EdgeCollapseCandidate& value) {
    if (free_targets_.empty() && targets_.size() >= sweep_at_ &&
        is_edge_removed_) {
      release_removed_targets();
      // the pool may outgrow what is in use by an eighth before the next
      // sweep: each sweep then pays for an eighth of the pool in pushes
      sweep_at_ = std::max(sweep_at_, nb_targets() + nb_targets() / 8);
    }
    const Target target{value.point,
                        value.normal ? *value.normal : Vector<3>()};
    const index_t has_normal = value.normal ? kHasNormal : 0;
    if (!free_targets_.empty()) {
      const index_t slot = free_targets_.back();
      free_targets_.pop_back();
      targets_[slot] = target;
      return slot | has_normal;
    }
    if (targets_.size() >= kSlotMask) {
      throw std::bad_alloc();
    }
    // room to hand every slot back, so that releasing never allocates
    free_targets_.reserve(targets_.size() + 1);
    targets_.push_back(target);
    return static_cast<index_t>(targets_.size() - 1) | has_normal;
  }

  void release_target(index_t target) {
    if (target != NO_ID) {
      free_targets_.push_back(target & kSlotMask);
    }
  }

  void release_removed_targets() {
    for (size_t i = 0; i < entries_.size(); ++i) {
      Entry& entry = entries_[i];
      if (entry.target != NO_ID && is_edge_removed_(entry.edge)) {
        release_target(entry.target);
        entry.target = NO_ID;
      }
    }
  }

  void move(size_t from, size_t to) {
    lengths_[to] = lengths_[from];
    entries_[to] = entries_[from];
  }

  // the hole climbs while the parent is not strictly shorter
  void sift_up(size_t hole, double length, const Entry& entry) {
    while (hole > 0) {
      const size_t parent = (hole - 1) / 2;
      if (!order_(lengths_[parent], length)) {
        break;
      }
      move(parent, hole);
      hole = parent;
    }
    lengths_[hole] = length;
    entries_[hole] = entry;
  }

  // over the first `size` positions: the hole goes down to a leaf along the
  // shorter children (the left one on ties), then the entry sifts up from it
  void sift_down(size_t size, double length, const Entry& entry) {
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
    sift_up(hole, length, entry);
  }

  RelocatableArray<double> lengths_;
  RelocatableArray<Entry> entries_;
  RelocatableArray<Target> targets_;
  RelocatableArray<index_t> free_targets_;
  RemovedEdgeTest is_edge_removed_;
  // the pool size at which an empty free list triggers a sweep
  size_t sweep_at_{size_t{1} << 14};
  CandidateLengthOrder order_;
};

}  // namespace varnel
