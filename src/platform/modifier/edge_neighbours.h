#pragma once

#include <array>
#include <cstddef>

#include <absl/container/fixed_array.h>

#include "platform/mesh/surface/triangulated_surface.h"

namespace varnel {

/// The neighbours of both ends of an edge, with their counts: for each
/// vertex next to either end, how many triangles of each end's fan hold it.
/// What the validity test's topology rules read. Made for one call, in time
/// linear in the two valences, with no sorting and nothing kept between
/// calls. A neighbour is named by its number, 0 to size() - 1; end 0 and
/// end 1 are the edge's two vertices in the order given.
class EdgeNeighbours {
 public:
  /// How one end's triangles lie around it.
  struct FanShape {
    /// each of its edges has one or two triangles and its triangles form
    /// a single chain (on the border) or a single cycle (interior)
    bool manifold{false};
    bool on_border{false};
  };

  EdgeNeighbours(const TriangulatedSurface<3>& surface, index_t v0, index_t v1);
  EdgeNeighbours(const EdgeNeighbours&) = delete;
  EdgeNeighbours& operator=(const EdgeNeighbours&) = delete;

  /// The number of triangles around end 0 or 1.
  index_t fan_size(int end) const { return fans_[end].size; }
  /// The number of distinct neighbours of the two ends together.
  index_t size() const { return nb_entries_; }
  /// The neighbour at that vertex, or NO_ID when it is next to neither end.
  index_t find(index_t vertex) const;
  /// How many triangles of the end's fan hold the neighbour.
  index_t count(index_t neighbour, int end) const {
    return entries_[neighbour].count[end];
  }
  /// In the i-th triangle (i < 2, i < count) of the end's fan that holds
  /// the neighbour, the other neighbour it holds.
  index_t third(index_t neighbour, index_t i, int end) const;
  /// True when a triangle of the end's fan holds both neighbours; reads the
  /// first two triangles of `a`, all of them when the fan is manifold.
  bool share_triangle(index_t a, index_t b, int end) const;
  /// The end's fan, walked across shared sides.
  FanShape fan_shape(int end) const;

 private:
  // aligned to 32 bytes so an entry's address is a shift
  struct alignas(32) Entry {
    index_t vertex;
    std::array<index_t, 2> count;
    // for each end, the fan positions of its first two triangles that
    // hold the neighbour
    std::array<std::array<index_t, 2>, 2> positions;
  };
  // per triangle of a fan: the entries its two sides at the end lead to
  using TriangleSides = std::array<index_t, 2>;
  // one end's triangles, in fan order
  struct Fan {
    const TriangleSides* sides;
    index_t size;
  };

  // the two fans' triangles held inline; more go to the heap
  static constexpr std::size_t kInlineTriangles = 32;

  EdgeNeighbours(const TriangulatedSurface<3>& surface, index_t v0, index_t v1,
                 std::size_t nb_triangles);

  static index_t gather(const TriangulatedSurface<3>& surface, index_t vertex,
                        TriangleSides* sides);
  template <int end>
  void group(TriangleSides* sides, index_t size);

  unsigned shift_;
  std::size_t mask_;
  // open addressing on the vertex index, more slots than sides, so a probe
  // always meets a free slot
  absl::FixedArray<index_t, 4 * kInlineTriangles> slots_;
  absl::FixedArray<Entry, 2 * kInlineTriangles> entries_;
  absl::FixedArray<TriangleSides, kInlineTriangles> sides_;
  index_t nb_entries_{0};
  std::array<Fan, 2> fans_;
};

}  // namespace varnel
