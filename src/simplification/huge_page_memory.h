#pragma once

#include <cstddef>

namespace varnel {

/// Blocks for the run's largest arrays (the queue's heap and its pool of
/// targets), asked of the system in transparent huge pages: a sift down
/// through a heap of millions of entries then misses the TLB a few times
/// instead of once a level. On Linux the blocks are mappings of whole 2 MiB
/// steps, aligned to them, that grow by moving their page tables; where the
/// system refuses huge pages they are ordinary pages, and elsewhere the C
/// library's malloc and realloc serve them.
class HugePageMemory {
 public:
  /// The bytes at which a growing array is better served here than by
  /// malloc: one huge page.
  static constexpr std::size_t kThreshold = std::size_t{2} << 20;

  /// A block of at least `bytes`, or null when memory runs out.
  static void* allocate(std::size_t bytes);
  /// The block holding the first `old_bytes` of `block` and room for
  /// `new_bytes` in all (more than `old_bytes`), or null when memory runs
  /// out, `block` then unchanged. `block` came from allocate or reallocate
  /// with `old_bytes`.
  static void* reallocate(void* block, std::size_t old_bytes,
                          std::size_t new_bytes);
  /// Gives back a block of `bytes` from allocate or reallocate.
  static void release(void* block, std::size_t bytes);
};

}  // namespace varnel
