#pragma once

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

#include "platform/mesh/basic/common.h"
#include "platform/mesh/basic/intrinsics.h"
#include "simplification/edge_collapse_candidate.h"
#include "simplification/relocatable_array.h"

namespace varnel {

/// Binary heap of candidates, shortest edge on top. The sift rules are
/// written out rather than taken from the standard library so that equal
/// lengths come out in the same order everywhere.
///
/// Storage: the heap itself holds a 24-byte entry per candidate (length,
/// cost, edge and a slot in a pool of targets), so that a sift step reads
/// both children and moves one within a cache line or two. A target is 28
/// bytes, a normal and the number of a point in a table of positions: the
/// points candidates stand at are few (a simplifier's are the vertices'
/// positions at its start) and each is shared by many candidates.
/// Most queued candidates outlive their edge;
/// pushed with a removed-edge test, the queue hands their pool slots back
/// when the pool runs full, so the pool holds about the candidates that can
/// still collapse. Such a candidate keeps its place, edge and cost, and is
/// taken without a point or normal: no caller can collapse a removed edge.
class CandidateQueue {
 public:
  bool empty() const { return entries_.empty(); }
  size_t size() const { return entries_.size(); }
  /// A copy of the candidate at a heap position (0 is the top).
  EdgeCollapseCandidate at(size_t position) const {
    return candidate(entries_[position]);
  }
  /// Candidates still holding their point and normal.
  size_t nb_targets() const { return targets_.size() - nb_free_targets_; }

  /// Adds a point candidates can stand at, and answers its number.
  /// Throws std::bad_alloc when memory runs out; nothing is added.
  index_t add_position(const Point<3>& point) {
    if (positions_.size() >= NO_ID) {
      throw std::bad_alloc();
    }
    positions_.push_back(point);
    return static_cast<index_t>(positions_.size() - 1);
  }
  /// Makes room for `count` positions in all.
  void reserve_positions(size_t count) { positions_.reserve(count); }

  /// Appends and sifts up; rises above every ancestor of equal length.
  /// Never sweeps: for pushes while no edge is removed.
  /// Throws std::bad_alloc when memory runs out; the queue is unchanged.
  void push(const EdgeCollapseCandidate& value) {
    push_entry(value, [] {});
  }

  /// The same, and when the target pool runs full, drops the point and
  /// normal of the queued candidates whose edge `is_edge_removed(edge)`
  /// reports gone for good (it must never turn false again for that edge).
  /// On std::bad_alloc no candidate is added or moved, though such targets
  /// may already have been dropped.
  template <typename RemovedEdgeTest>
  void push(const EdgeCollapseCandidate& value,
            const RemovedEdgeTest& is_edge_removed) {
    push_entry(value, [&] { sweep_if_full(is_edge_removed); });
  }

  /// Removes and answers the top; the queue must not be empty.
  EdgeCollapseCandidate take_top() {
    return take_top([](index_t) { return true; });
  }

  /// The same, with the point and normal read only when
  /// `wants_target(edge)`, asked exactly once: the top's target is a far
  /// read in a large pool, and a caller about to drop the candidate needs
  /// only its edge, cost and length.
  template <typename TargetTest>
  EdgeCollapseCandidate take_top(const TargetTest& wants_target) {
    const Entry top = entries_[0];
    EdgeCollapseCandidate result{top.edge, top.cost, top.length, Point<3>{},
                                 absl::nullopt};
    if (wants_target(top.edge)) {
      result = candidate(top);
    }
    release_target(top.target);
    const size_t n = entries_.size();
    if (n >= 2) {
      const Entry moving = entries_[n - 1];
      entries_[n - 1] = top;
      sift_down(n - 1, moving);
    }
    entries_.pop_back();
    // the next take's target, asked for now: its point's number must be
    // read before the point itself can be
    if (!entries_.empty() && entries_[0].target != NO_ID) {
      prefetch(&targets_[entries_[0].target & kSlotMask]);
    }
    return result;
  }

  /// Gives the storage back once the queue is empty: its pages stay
  /// resident otherwise, under whatever the run allocates after its loop.
  void release_storage() {
    entries_.release();
    targets_.release();
    positions_.release();
    free_slots_.release();
    free_words_.release();
    free_word_ = 0;
    nb_free_targets_ = 0;
    sweep_at_ = kFirstSweepAt;
  }

 private:
  struct Entry {
    double length;
    double cost;
    index_t edge;
    // slot in targets_ (with kHasNormal when the normal is present), or
    // NO_ID once handed back
    index_t target;
  };
  // 28 bytes: the doubles need no more than 4-byte alignment here
#pragma pack(push, 4)
  struct Target {
    double normal[3];
    index_t position;
  };
#pragma pack(pop)
  static_assert(sizeof(Target) == 28, "a target is 28 bytes");
  // the presence of the normal rides in the slot's top bit
  static constexpr index_t kHasNormal = index_t{1} << 31;
  static constexpr index_t kSlotMask = kHasNormal - 1;

  EdgeCollapseCandidate candidate(const Entry& entry) const {
    EdgeCollapseCandidate result{entry.edge, entry.cost, entry.length,
                                 Point<3>{}, absl::nullopt};
    if (entry.target != NO_ID) {
      const Target& target = targets_[entry.target & kSlotMask];
      result.position = target.position;
      result.point = positions_[target.position];
      if ((entry.target & kHasNormal) != 0) {
        result.normal =
            Vector<3>({target.normal[0], target.normal[1], target.normal[2]});
      }
    }
    return result;
  }

  // sweeps never move an entry, so the order of the pops stays the same
  template <typename RemovedEdgeTest>
  void sweep_if_full(const RemovedEdgeTest& is_edge_removed) {
    if (nb_free_targets_ != 0 || targets_.size() < sweep_at_) {
      return;
    }
    release_removed_targets(is_edge_removed);
    // the pool may outgrow what is in use by a sixteenth before the next
    // sweep: each sweep then pays for a sixteenth of the pool in pushes
    sweep_at_ = std::max(sweep_at_, nb_targets() + nb_targets() / 16);
  }

  // sweep() may hand slots back before one is taken
  template <typename Sweep>
  void push_entry(const EdgeCollapseCandidate& value, const Sweep& sweep) {
    const Entry entry{value.length, value.cost, value.edge,
                      store_target(value, sweep)};
    try {
      entries_.push_back(entry);
    } catch (...) {
      release_target(entry.target);
      throw;
    }
    sift_up(entries_.size() - 1, entry);
  }

  template <typename Sweep>
  index_t store_target(const EdgeCollapseCandidate& value, const Sweep& sweep) {
    sweep();
    const index_t position =
        value.position != NO_ID ? value.position : add_position(value.point);
    const Vector<3> normal = value.normal ? *value.normal : Vector<3>();
    const Target target{{normal.value(0), normal.value(1), normal.value(2)},
                        position};
    const index_t has_normal = value.normal ? kHasNormal : 0;
    if (nb_free_targets_ != 0) {
      const index_t slot = take_free_slot();
      targets_[slot] = target;
      return slot | has_normal;
    }
    if (targets_.size() >= kSlotMask) {
      throw std::bad_alloc();
    }
    // a word of free bits for every 64 slots; one left over by a failed
    // push below holds only clear bits
    if (targets_.size() == free_slots_.size() * 64) {
      if (free_slots_.size() == free_words_.size() * 64) {
        free_words_.push_back(0);
      }
      free_slots_.push_back(0);
    }
    targets_.push_back(target);
    return static_cast<index_t>(targets_.size() - 1) | has_normal;
  }

  void release_target(index_t target) {
    if (target != NO_ID) {
      hand_back(target & kSlotMask);
    }
  }

  // a bit for each free slot, in 1/384 of the pool's bytes: handing back
  // touches no slot, and the free slots are taken in the order of their
  // addresses, not of their release, so a push after a sweep writes near
  // the one before instead of reading a link from a far slot first
  void hand_back(index_t slot) {
    const size_t word = slot / 64;
    free_slots_[word] |= std::uint64_t{1} << (slot % 64);
    free_words_[word / 64] |= std::uint64_t{1} << (word % 64);
    ++nb_free_targets_;
  }

  // the first free slot from where the last was found, round the end;
  // there must be one
  index_t take_free_slot() {
    size_t word = free_word_;
    if (free_slots_[word] == 0) {
      word = next_free_word(word);
    }
    const std::uint64_t bits = free_slots_[word];
    free_slots_[word] = bits & (bits - 1);
    if (free_slots_[word] == 0) {
      free_words_[word / 64] &= ~(std::uint64_t{1} << (word % 64));
    }
    free_word_ = word;
    --nb_free_targets_;
    return static_cast<index_t>(word * 64 + lowest_bit(bits));
  }

  // a word of free_slots_ past `word` (round the end) with a free slot,
  // found in free_words_, 64 words at a step
  size_t next_free_word(size_t word) const {
    size_t group = word / 64;
    std::uint64_t words =
        free_words_[group] & ~((std::uint64_t{2} << (word % 64)) - 1);
    while (words == 0) {
      group = group + 1 == free_words_.size() ? 0 : group + 1;
      words = free_words_[group];
    }
    return group * 64 + lowest_bit(words);
  }

  static unsigned lowest_bit(std::uint64_t bits) {
    return static_cast<unsigned>(count_trailing_zeros(bits));
  }

  // handing back never allocates. the hand-back itself without a branch:
  // whether an edge is gone is a coin toss, and a missed guess would stall
  // the flag loads of the entries after it, far apart but free to overlap
  template <typename RemovedEdgeTest>
  void release_removed_targets(const RemovedEdgeTest& is_edge_removed) {
    for (Entry& entry : entries_) {
      if (entry.target == NO_ID) {
        continue;
      }
      const bool gone = is_edge_removed(entry.edge);
      // nothing handed back: an empty or on slot 0's bits
      const index_t slot = gone ? entry.target & kSlotMask : 0;
      const size_t word = slot / 64;
      free_slots_[word] |= std::uint64_t{gone} << (slot % 64);
      free_words_[word / 64] |= std::uint64_t{gone} << (word % 64);
      nb_free_targets_ += gone;
      entry.target = gone ? NO_ID : entry.target;
    }
  }

  // the hole climbs while the parent is not strictly shorter
  void sift_up(size_t hole, const Entry& entry) {
    while (hole > 0) {
      const size_t parent = (hole - 1) / 2;
      if (!order_(entries_[parent].length, entry.length)) {
        break;
      }
      entries_[hole] = entries_[parent];
      hole = parent;
    }
    entries_[hole] = entry;
  }

  // over the first `size` positions: the hole goes down to a leaf along the
  // shorter children (the left one on ties), then the entry sifts up from it
  void sift_down(size_t size, const Entry& entry) {
    size_t hole = 0;
    const size_t last_parent = size == 0 ? 0 : (size - 1) / 2;
    while (hole < last_parent) {
      // the step after next reads two of these eight (192 bytes, at most
      // four cache lines): fetched now, they arrive in time
      if (8 * hole + 14 < size) {
        const char* later =
            reinterpret_cast<const char*>(&entries_[8 * hole + 7]);
        prefetch(later);
        prefetch(later + 64);
        prefetch(later + 128);
        prefetch(later + 8 * sizeof(Entry) - 1);
      }
      // no branch: which child wins is a coin toss, and a missed guess
      // costs more than waiting for the fetched lengths
      const size_t child = 2 * hole + 2 -
                           size_t{order_(entries_[2 * hole + 2].length,
                                         entries_[2 * hole + 1].length)};
      entries_[hole] = entries_[child];
      hole = child;
    }
    if (size % 2 == 0 && size >= 2 && hole == (size - 2) / 2) {
      entries_[hole] = entries_[size - 1];
      hole = size - 1;
    }
    sift_up(hole, entry);
  }

  RelocatableArray<Entry> entries_;
  RelocatableArray<Target> targets_;
  // the points targets stand at, by number
  RelocatableArray<Point<3>> positions_;
  // a set bit for each free slot of targets_, and for each word of those
  // with one set
  RelocatableArray<std::uint64_t> free_slots_;
  RelocatableArray<std::uint64_t> free_words_;
  // the word where the search for a free slot goes on
  size_t free_word_{0};
  size_t nb_free_targets_{0};
  // the pool size at which an empty free list triggers a sweep
  static constexpr size_t kFirstSweepAt = size_t{1} << 14;
  size_t sweep_at_{kFirstSweepAt};
  CandidateLengthOrder order_;
};

}  // namespace varnel
