#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/mesh/basic/intrinsics.h"
#include "platform/mesh/surface/surface_mesh.h"
#include "platform/modifier/self_intersection/followed_revision.h"

namespace varnel {

/// An axis-aligned box, bounds included.
struct Box {
  std::array<double, 3> min;
  std::array<double, 3> max;

  // inline: made for every triangle a query finds and every update
  static Box around(const std::array<const Point<3>*, 3>& corners) {
    Box box{corners[0]->values(), corners[0]->values()};
    for (int k = 1; k < 3; ++k) {
      for (int c = 0; c < 3; ++c) {
        box.min[c] = std::min(box.min[c], corners[k]->value(c));
        box.max[c] = std::max(box.max[c], corners[k]->value(c));
      }
    }
    return box;
  }
  void add(const Box& other) {
    for (int c = 0; c < 3; ++c) {
      min[c] = std::min(min[c], other.min[c]);
      max[c] = std::max(max[c], other.max[c]);
    }
  }
  bool overlaps(const Box& other) const {
    for (int c = 0; c < 3; ++c) {
      if (min[c] > other.max[c] || other.min[c] > max[c]) {
        return false;
      }
    }
    return true;
  }
};

/// A float at or below x: x pushed down by more than a float's rounding,
/// then cast (casting a double beyond the floats' range is undefined).
inline float float_down(double x) {
  constexpr double kLargest = std::numeric_limits<float>::max();
  const double below = x - (std::fabs(x) * 0x1p-23 + 0x1p-148);
  if (!(below >= -kLargest)) {
    return -std::numeric_limits<float>::infinity();
  }
  return static_cast<float>(std::min(below, kLargest));
}

/// A box in floats, rounded outwards: it holds the box it was made from,
/// in half the bytes.
struct FloatBox {
  std::array<float, 3> min;
  std::array<float, 3> max;

  static FloatBox around(const Box& box) {
    FloatBox rounded;
    for (int c = 0; c < 3; ++c) {
      rounded.min[c] = float_down(box.min[c]);
      rounded.max[c] = -float_down(-box.max[c]);
    }
    return rounded;
  }
  /// The box less `origin`, rounded outwards: boxes near the origin keep
  /// a float's precision of their size wherever they lie. The difference
  /// rounds by half a double's step, far below float_down's margin, so
  /// the float box still holds the exact one.
  static FloatBox around(const Box& box, const std::array<double, 3>& origin) {
    FloatBox rounded;
    for (int c = 0; c < 3; ++c) {
      rounded.min[c] = float_down(box.min[c] - origin[c]);
      rounded.max[c] = -float_down(origin[c] - box.max[c]);
    }
    return rounded;
  }
  bool overlaps(const FloatBox& other) const {
    for (int c = 0; c < 3; ++c) {
      if (min[c] > other.max[c] || other.min[c] > max[c]) {
        return false;
      }
    }
    return true;
  }
};

/// The live triangles of a surface by where they lie: a hierarchy of hashed
/// grids whose cells grow fourfold from level to level. A triangle sits in
/// the one cell of the level of the smallest cells at least its extent, at
/// its box's lowest corner, so a query looks at the cells from the level's
/// largest extent below its box to its far corner, on each level in use,
/// and a triangle is placed and removed in constant time whatever its size.
/// Cells are grouped four by four by four in blocks, the hashed unit: a
/// block keeps which of its cells hold triangles, so a query pays one
/// lookup a block and a few bit operations for its cells, and cells can be
/// as small as the triangles. A cell keeps its triangles' entries side by
/// side, each the triangle and its box in 16-bit steps of the cell, so a
/// query reads them in order, four to a cache line, and a triangle whose
/// cell does not change is updated where it is. Boxes are put in steps
/// from their doubles, so their precision follows the cells' size, not
/// the distance from the origin. Triangles with a non-finite corner are
/// left out: they lie nowhere.
class TriangleIndex : public FollowedRevision {
 public:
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
  /// a cell of the triangle's level).
  template <typename Visit>
  void for_each_near(const Box& box, const Visit& visit) const;

  class Query;

  /// The steps of a cell's size in which entries hold their boxes.
  static constexpr double kCellSteps = 32768.;

 private:
  using Cell = std::array<std::int64_t, 3>;
  // a triangle's box in steps from its cell's lowest corner (a box ends
  // within two cells of where it starts: 65536 steps), rounded outwards,
  // and the triangle: 16 bytes, where its box in floats and corners took
  // 40. a query's misses were these lines
  struct alignas(16) Item {
    std::array<std::uint16_t, 6> box;
    index_t triangle;
  };
  // a far triangle (far_), and its box
  struct FarItem {
    Box box;
    index_t triangle;
  };
  // a cell's triangles, and the cell: its block and bit there
  struct CellItems {
    std::vector<Item> items;
    index_t block;
    std::uint8_t bit;
  };

  // 4 x 4 x 4 cells, cell (x, y, z) at bit x + 4 y + 16 z, each a number
  // in cells_ when in use. the mask and key first, in one line: a query
  // reads them before any cell's number
  struct Block {
    std::uint64_t occupied{0};
    // the block's coordinates: cell numbers divided by 4
    Cell key;
    index_t level;
    std::array<index_t, 64> cells;
  };
  // where a triangle is: its cell (kNotIn, kFar) and place there
  struct Place {
    index_t cell{kNotIn};
    index_t slot{0};
  };
  // cells are looked up on every test: a multiply-xor mix, not a hash of
  // the bytes
  struct CellHash {
    std::size_t operator()(const Cell& cell) const {
      std::uint64_t h = static_cast<std::uint64_t>(cell[0]);
      h = (h ^ static_cast<std::uint64_t>(cell[1])) * 0x9e3779b97f4a7c15ULL;
      h = (h ^ static_cast<std::uint64_t>(cell[2])) * 0xff51afd7ed558ccdULL;
      return static_cast<std::size_t>(h ^ (h >> 32));
    }
  };
  // std::array's == goes through memcmp, a call per probe
  struct CellEqual {
    bool operator()(const Cell& a, const Cell& b) const {
      return (a[0] == b[0]) & (a[1] == b[1]) & (a[2] == b[2]);
    }
  };
  struct Level {
    double size{0.};
    double inverse{0.};
    // the largest extent placed since the last rebuild: no box in the
    // level starts further than this below its end
    double reach{0.};
    index_t nb_triangles{0};
    absl::flat_hash_map<Cell, index_t, CellHash, CellEqual> blocks;
  };
  static constexpr index_t kNone = NO_ID;
  static constexpr index_t kNotIn = NO_ID;
  static constexpr index_t kFar = NO_ID - 1;
  // level kFinerLevels has cells of the base size, level k of the base
  // size times 4^(k - kFinerLevels)
  static constexpr index_t kFinerLevels = 40;

  // the level of the smallest cells at least the extent
  index_t level_of(double extent) const;
  // false when the box is too far out for the level's cell numbers
  // by the inverse of the cell size: a product keeps the order as a
  // quotient does, which the queries rely on, and costs less
  static bool cell_of(const std::array<double, 3>& point, double inverse,
                      Cell& cell);
  // the cells x + 4 y + 16 z of a block with `axis`'s coordinate from `low`
  // to `high`
  static std::uint64_t cells_between(int axis, std::int64_t low,
                                     std::int64_t high) {
    constexpr std::array<std::uint64_t, 3> kRow{
        {0x1111111111111111ULL, 0x000f000f000f000fULL, 0xffffULL}};
    constexpr std::array<int, 3> kStride{{1, 4, 16}};
    std::uint64_t cells = 0;
    for (std::int64_t c = low; c <= high; ++c) {
      cells |= kRow[axis] << (kStride[axis] * c);
    }
    return cells;
  }
  // the triangle's box, level (kFar when too far out for a cell or in
  // cells too large for steps) and cell; false when it lies nowhere
  bool locate(const SurfaceMesh<3>& surface, index_t triangle, Box& box,
              index_t& level_index, Cell& cell);
  // the bounds min[0..2], max[0..2] in steps of the level's cells from the
  // block's lowest corner, held between -1 and 6 cells: entries and
  // queries work them out with the same arithmetic, which keeps the order,
  // so steps of boxes that overlap overlap
  static inline std::array<std::int64_t, 6> block_steps(const Box& box,
                                                        const Level& level,
                                                        const Cell& key);
  // those steps from cell `bit`'s lowest corner, held in 16 bits
  static inline std::array<std::uint16_t, 6> cell_steps(
      const std::array<std::int64_t, 6>& steps, std::uint8_t bit);
  // the entry of the triangle in cell `bit` of the level's block at `key`
  Item entry(const Box& box, index_t triangle, index_t level_index,
             const Cell& key, std::uint8_t bit) const {
    return {cell_steps(block_steps(box, levels_[level_index], key), bit),
            triangle};
  }
  static Cell key_of(const Cell& cell) {
    return {{cell[0] >> 2, cell[1] >> 2, cell[2] >> 2}};
  }
  static std::uint8_t bit_of(const Cell& cell) {
    return static_cast<std::uint8_t>((cell[0] & 3) + 4 * (cell[1] & 3) +
                                     16 * (cell[2] & 3));
  }
  // the block of the key, and the cell's number in cells_, made when
  // missing
  index_t block_of(index_t level_index, const Cell& key);
  index_t cell_in(index_t level_index, const Cell& cell);
  // out of its cell or the far ones (the last takes its slot)
  template <typename Entry>
  void take_out(std::vector<Entry>& items, index_t slot);
  template <typename Visit>
  static void visit_items(const std::vector<Item>& items,
                          const std::array<std::uint16_t, 6>& box,
                          const Visit& visit);
  // the cells of the block at `key` that a query from cell `low` to cell
  // `high` covers, whether in use or not
  static std::uint64_t cells_covered(const Cell& key, const Cell& low,
                                     const Cell& high) {
    std::uint64_t cells = ~std::uint64_t{0};
    for (int c = 0; c < 3; ++c) {
      const std::int64_t origin = key[c] * 4;
      const std::int64_t from = std::max<std::int64_t>(low[c] - origin, 0);
      const std::int64_t to = std::min<std::int64_t>(high[c] - origin, 3);
      cells &= from <= to ? cells_between(c, from, to) : 0;
    }
    return cells;
  }
  // the lines of a block that a query reads: its mask and the numbers of
  // the covered cells
  static void prefetch_block(const Block& block, std::uint64_t covered) {
    prefetch(&block.occupied);
    if (covered != 0) {
      const char* from = reinterpret_cast<const char*>(
          &block.cells[count_trailing_zeros(covered)]);
      const char* to = reinterpret_cast<const char*>(
          &block.cells[63 - count_leading_zeros(covered)]);
      for (; from <= to; from += 64) {
        prefetch(from);
      }
      prefetch(to);
    }
  }

  double base_size_{1.};
  std::vector<Level> levels_;
  std::vector<Block> blocks_;
  std::vector<index_t> free_blocks_;
  std::vector<CellItems> cells_;
  std::vector<index_t> free_cells_;
  std::vector<Place> places_;
  // triangles too far out for a cell or in cells too large for steps:
  // always looked at
  std::vector<FarItem> far_;
  // no triangle was placed below this level since the last rebuild
  index_t first_level_{kNotIn};
  // the block the last triangle was placed in, or kNone
  index_t last_block_{kNone};
};

/// for_each_near in steps. A query is a chain of lookups (the blocks its
/// box covers, their cells, the cells' entries) that mostly miss the
/// caches: each link is taken for every block or cell at once and the
/// memory of the next asked for ahead, so that their misses overlap, and
/// work the caller does between the steps hides them. Made, a query has
/// asked for the blocks' lookups; advance() takes the next link; visit()
/// takes those left and visits. The index may not change meanwhile.
class TriangleIndex::Query {
 public:
  Query(const TriangleIndex& index, const Box& box);
  /// Takes the next link, if one is left.
  void advance();
  /// Calls visit(triangle) as for_each_near does, in the same order.
  template <typename Visit>
  void visit(const Visit& visit) {
    while (step_ != Step::kEntries) {
      advance();
    }
    for (const FarItem& item : index_.far_) {
      if (box_.overlaps(item.box)) {
        visit(item.triangle);
      }
    }
    for (const Near& near : cells_) {
      visit_items(index_.cells_[near.cell].items, near.box, visit);
    }
  }

 private:
  enum class Step { kLookups, kBlocks, kCells, kEntries };
  // a level's block to look up, or all of them (`all`: the covered cells
  // from cell `key` to cell `high`, found block by block)
  struct Pending {
    const Level* level;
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

inline std::array<std::int64_t, 6> TriangleIndex::block_steps(
    const Box& box, const Level& level, const Cell& key) {
  const double scale = level.inverse * kCellSteps;
  constexpr double kLowest = -kCellSteps;
  constexpr double kHighest = 6. * kCellSteps;
  std::array<std::int64_t, 6> steps;
  for (int c = 0; c < 3; ++c) {
    const double origin = static_cast<double>(key[c] * 4) * level.size;
    const std::array<double, 2> bounds{{box.min[c], box.max[c]}};
    for (int k = 0; k < 2; ++k) {
      // held before the cast: a query's box may reach far past the block
      const double step =
          std::min(std::max((bounds[k] - origin) * scale, kLowest), kHighest);
      // the floor, exactly: the cast truncates towards zero
      const auto truncated = static_cast<std::int64_t>(step);
      steps[3 * k + c] =
          truncated - (static_cast<double>(truncated) > step ? 1 : 0);
    }
  }
  return steps;
}

inline std::array<std::uint16_t, 6> TriangleIndex::cell_steps(
    const std::array<std::int64_t, 6>& steps, std::uint8_t bit) {
  const std::array<std::int64_t, 3> offset{{bit & 3, (bit >> 2) & 3, bit >> 4}};
  std::array<std::uint16_t, 6> held;
  for (int k = 0; k < 6; ++k) {
    const std::int64_t step =
        steps[k] - offset[k % 3] * static_cast<std::int64_t>(kCellSteps);
    held[k] = static_cast<std::uint16_t>(
        std::min<std::int64_t>(std::max<std::int64_t>(step, 0), 0xffff));
  }
  return held;
}

template <typename Visit>
void TriangleIndex::visit_items(const std::vector<Item>& items,
                                const std::array<std::uint16_t, 6>& box,
                                const Visit& visit) {
#if defined(__SSE2__)
  static_assert(sizeof(Item) == 16, "an entry is one vector");
  // lanes 0 to 2: an entry's min less the box's max, lanes 3 to 5: the
  // box's min less the entry's max, both held at zero from below: all
  // zero when they overlap. the other lanes come out zero either way
  const __m128i high =
      _mm_setr_epi16(static_cast<short>(box[3]), static_cast<short>(box[4]),
                     static_cast<short>(box[5]), -1, -1, -1, -1, -1);
  const __m128i low = _mm_setr_epi16(0, 0, 0, static_cast<short>(box[0]),
                                     static_cast<short>(box[1]),
                                     static_cast<short>(box[2]), 0, 0);
  const __m128i zero = _mm_setzero_si128();
  for (const Item& item : items) {
    const __m128i entry =
        _mm_load_si128(reinterpret_cast<const __m128i*>(&item));
    const __m128i apart =
        _mm_or_si128(_mm_subs_epu16(entry, high), _mm_subs_epu16(low, entry));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(apart, zero)) == 0xffff) {
      visit(item.triangle);
    }
  }
#else
  for (const Item& item : items) {
    bool overlaps = true;
    for (int c = 0; c < 3; ++c) {
      overlaps &= item.box[c] <= box[3 + c] && box[c] <= item.box[3 + c];
    }
    if (overlaps) {
      visit(item.triangle);
    }
  }
#endif
}

template <typename Visit>
void TriangleIndex::for_each_near(const Box& box, const Visit& visit) const {
  Query(*this, box).visit(visit);
}

}  // namespace varnel
