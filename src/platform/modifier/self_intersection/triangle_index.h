#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <absl/container/inlined_vector.h>

#include "platform/mesh/surface/surface_mesh.h"
#include "platform/modifier/self_intersection/boxes.h"
#include "platform/modifier/self_intersection/followed_revision.h"

namespace varnel {

// the index's storage, laid out (and its choices told) in triangle_index.cpp
namespace triangle_index_layout {
using Cell = std::array<std::int64_t, 3>;
struct Level;
struct Block;
struct CellItems;
struct Place;
struct FarItem;
}  // namespace triangle_index_layout

/// The live triangles of a surface by where they lie: a hierarchy of hashed
/// grids whose cells grow fourfold from level to level, each triangle in
/// one cell of the level its extent picks. A triangle is placed, moved and
/// removed in constant time whatever its size; a query pays a lookup for
/// each block of 4 x 4 x 4 cells its box covers on each level in use, and
/// reads the entries of the covered cells in order. Boxes are held in
/// steps of their cells' size, worked out from their doubles, so a query
/// finds as few far from the origin as near it. Triangles with a
/// non-finite corner are left out: they lie nowhere.
class TriangleIndex : public FollowedRevision {
 public:
  TriangleIndex();
  ~TriangleIndex();
  TriangleIndex(const TriangleIndex&) = delete;
  TriangleIndex& operator=(const TriangleIndex&) = delete;

  /// Indexes every live triangle of the surface as it is now.
  void rebuild(const SurfaceMesh<3>& surface);
  /// Frees everything; the index follows no revision.
  void clear();

  /// Places the triangle at its current corners (moves it there when it
  /// is in already).
  void insert(const SurfaceMesh<3>& surface, index_t triangle);
  /// Takes the triangle out (a no-op when it is not in).
  void erase(index_t triangle);

  /// Calls visit(triangle) for every indexed triangle whose box overlaps
  /// `box`, and for some whose boxes come within a step of it (kCellSteps
  /// a cell of the triangle's level), each once.
  template <typename Visit>
  void for_each_near(const Box& box, const Visit& visit) const;

  /// The triangles a query finds.
  using Triangles = absl::InlinedVector<index_t, 64>;
  class Query;

  /// The steps of a cell's size in which entries hold their boxes.
  static constexpr double kCellSteps = 32768.;

 private:
  using Cell = triangle_index_layout::Cell;

  // the level of the smallest cells at least the extent
  index_t level_of(double extent) const;
  // the triangle's box, level (kFar when too far out for a cell or in
  // cells too large for steps) and cell; false when it lies nowhere
  bool locate(const SurfaceMesh<3>& surface, index_t triangle, Box& box,
              index_t& level_index, Cell& cell);
  // the triangle among the far ones
  void place_far(index_t triangle, const Box& box);
  // the block of the key, and the cell's number in cells_, made when
  // missing
  index_t block_of(index_t level_index, const Cell& key);
  index_t cell_in(index_t level_index, const Cell& cell);
  // out of its cell or the far ones (the last takes its slot)
  template <typename Entry>
  void take_out(std::vector<Entry>& items, index_t slot);

  double base_size_{1.};
  std::vector<triangle_index_layout::Level> levels_;
  std::vector<triangle_index_layout::Block> blocks_;
  std::vector<index_t> free_blocks_;
  std::vector<triangle_index_layout::CellItems> cells_;
  std::vector<index_t> free_cells_;
  std::vector<triangle_index_layout::Place> places_;
  // triangles too far out for a cell or in cells too large for steps:
  // always looked at
  std::vector<triangle_index_layout::FarItem> far_;
  // no triangle was placed below this level since the last rebuild (none:
  // NO_ID)
  index_t first_level_{NO_ID};
  // the block the last triangle was placed in, or NO_ID
  index_t last_block_{NO_ID};
};

/// for_each_near in steps. A query is a chain of lookups (the blocks its
/// box covers, their cells, the cells' entries) that mostly miss the
/// caches: each link is taken for every block or cell at once and the
/// memory of the next asked for ahead, so that their misses overlap, and
/// work the caller does between the steps hides them. Made, a query has
/// asked for the blocks' lookups; advance() takes the next link; find()
/// takes those left and answers. The index may not change meanwhile.
class TriangleIndex::Query {
 public:
  Query(const TriangleIndex& index, const Box& box);
  /// Takes the next link, if one is left.
  void advance();
  /// Appends to `found` the triangles for_each_near visits, in its order.
  void find(Triangles& found);
  /// Calls visit(triangle) as for_each_near does.
  template <typename Visit>
  void visit(const Visit& visit) {
    Triangles found;
    find(found);
    for (const index_t triangle : found) {
      visit(triangle);
    }
  }

 private:
  enum class Step { kLookups, kBlocks, kCells, kEntries };
  // a level's block to look up, or all of them (`all`: the covered cells
  // from cell `key` to cell `high`, found block by block)
  struct Pending {
    const triangle_index_layout::Level* level;
    Cell key;
    std::uint64_t covered;
    bool all;
    Cell high;
  };
  // a block to read, and the cells of it that the box covers
  struct Found {
    index_t block;
    std::uint64_t covered;
  };
  // a cell to read, and the box in its steps
  struct Near {
    index_t cell;
    std::array<std::uint16_t, 6> box;
  };
  const TriangleIndex& index_;
  Box box_;
  Step step_{Step::kLookups};
  absl::InlinedVector<Pending, 32> pending_;
  absl::InlinedVector<Found, 32> found_;
  absl::InlinedVector<Near, 64> cells_;
};

template <typename Visit>
void TriangleIndex::for_each_near(const Box& box, const Visit& visit) const {
  Query(*this, box).visit(visit);
}

}  // namespace varnel
