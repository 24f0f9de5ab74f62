#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "platform/mesh/surface/surface_mesh.h"

namespace varnel {

/// An axis-aligned box, bounds included.
struct Box {
  std::array<double, 3> min;
  std::array<double, 3> max;

  static Box around(const std::array<const Point<3>*, 3>& corners);
  void add(const Box& other);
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
  Box widened() const {
    return {{{min[0], min[1], min[2]}}, {{max[0], max[1], max[2]}}};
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
/// grids whose cells grow fourfold from level to level (twofold asked for
/// more lookups than it saved box tests). A triangle sits in the one cell
/// of the level of the smallest cells at least twice its extent, at its
/// box's lowest corner, so a query looks at one to two cells across in
/// each direction on each level in use, from the level's largest extent
/// below its box, and a triangle is placed and removed in constant time
/// whatever its size. A cell keeps its triangles' boxes, in floats, side
/// by side, so a query reads them in order. Triangles with a
/// non-finite corner are left out: they lie nowhere.
class TriangleIndex {
 public:
  /// Indexes every live triangle of the surface as it is now.
  void rebuild(const SurfaceMesh<3>& surface);
  /// Frees everything; the index follows no revision.
  void clear();

  /// True when the index holds the surface as it is now.
  bool follows(const SurfaceMesh<3>& surface) const {
    return following_ && revision_ == surface.revision();
  }
  /// The index holds the surface as it is now (after its own updates).
  void follow(const SurfaceMesh<3>& surface) {
    revision_ = surface.revision();
    following_ = true;
  }
  /// Marks the index out of date until the next follow() or rebuild().
  void forget() { following_ = false; }

  /// Places the triangle at its current corners.
  void insert(const SurfaceMesh<3>& surface, index_t triangle);
  /// Takes the triangle out (a no-op when it is not in).
  void erase(index_t triangle);

  /// Calls visit(triangle, corners, box) for every indexed triangle whose
  /// box overlaps `box` (and some whose boxes come within a float's
  /// rounding of it), `box` in floats rounded outwards.
  template <typename Visit>
  void for_each_near(const Box& box, const Visit& visit) const;

 private:
  using Cell = std::array<std::int64_t, 3>;
  // in floats: a query may see a few more triangles, never fewer, for 24
  // bytes less a triangle. the corners too: a query's caller sorts triangles by
  // them before it reads the surface
  struct Item {
    FloatBox box;
    index_t triangle;
    std::array<index_t, 3> corners;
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
      return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
    }
  };
  struct Level {
    double size{0.};
    double inverse{0.};
    // the largest extent placed since the last rebuild: no box in the
    // level starts further than this below its end
    double reach{0.};
    index_t nb_triangles{0};
    absl::flat_hash_map<Cell, std::vector<Item>, CellHash, CellEqual> cells;
  };
  // where a triangle is: its level (kNotIn, kFar), place in the cell, and
  // its box's lowest corner, which names the cell
  struct Place {
    index_t level{kNotIn};
    index_t slot{0};
    std::array<float, 3> corner;
  };
  static constexpr index_t kNotIn = NO_ID;
  static constexpr index_t kFar = NO_ID - 1;
  // level kFinerLevels has cells of the base size, level k of the base
  // size times 4^(k - kFinerLevels)
  static constexpr index_t kFinerLevels = 40;

  // the level of the smallest cells at least twice the extent
  index_t level_of(double extent) const;
  // false when the box is too far out for the level's cell numbers
  // by the inverse of the cell size: a product keeps the order as a
  // quotient does, which the queries rely on, and costs less
  static bool cell_of(const std::array<double, 3>& point, double inverse,
                      Cell& cell);
  static bool cell_of(const std::array<float, 3>& point, double inverse,
                      Cell& cell) {
    return cell_of(std::array<double, 3>{{point[0], point[1], point[2]}},
                   inverse, cell);
  }
  template <typename Visit>
  static void visit_items(const std::vector<Item>& items, const FloatBox& box,
                          const Visit& visit) {
    for (const Item& item : items) {
      if (item.box.overlaps(box)) {
        visit(item.triangle, item.corners, item.box);
      }
    }
  }

  double base_size_{1.};
  std::vector<Level> levels_;
  std::vector<Place> places_;
  // triangles too far out for a cell: always looked at
  std::vector<Item> far_;
  std::uint64_t revision_{0};
  bool following_{false};
};

/// The index a modifier keeps for the surface, or null. A modifier attaches
/// its index when made and detaches it when destroyed.
TriangleIndex* find_surface_index(const SurfaceMesh<3>& surface);
void attach_surface_index(const SurfaceMesh<3>& surface, TriangleIndex& index);
void detach_surface_index(const SurfaceMesh<3>& surface, TriangleIndex& index);

template <typename Visit>
void TriangleIndex::for_each_near(const Box& box, const Visit& visit) const {
  // compared in floats too, the query's box rounded outwards as well
  const FloatBox rounded = FloatBox::around(box);
  visit_items(far_, rounded, visit);
  for (const Level& level : levels_) {
    if (level.nb_triangles == 0) {
      continue;
    }
    // a triangle sits at its box's lowest corner, at most `reach` below
    // the query's: the cells from there, not a whole cell more, as the
    // level's boxes are at most half a cell across. the bound is raised by
    // more than the roundings of the extents and of the difference, and
    // rounding the product keeps the order, so no such corner falls below
    // `low`
    const double reach = level.reach * (1. + 0x1p-50);
    std::array<double, 3> from;
    for (int c = 0; c < 3; ++c) {
      from[c] = static_cast<double>(rounded.min[c]) - reach;
      from[c] -= std::fabs(from[c]) * 0x1p-50;
    }
    Cell low;
    Cell high;
    double nb_cells = 1.;
    const bool placed = cell_of(from, level.inverse, low) &&
                        cell_of(rounded.max, level.inverse, high);
    for (int c = 0; placed && c < 3; ++c) {
      nb_cells *= static_cast<double>(high[c] - low[c] + 1);
    }
    // a cell costs a lookup: all the level's cells when they are fewer
    if (!placed || static_cast<double>(level.cells.size()) <= nb_cells) {
      for (const auto& cell : level.cells) {
        visit_items(cell.second, rounded, visit);
      }
      continue;
    }
    Cell cell;
    for (cell[0] = low[0]; cell[0] <= high[0]; ++cell[0]) {
      for (cell[1] = low[1]; cell[1] <= high[1]; ++cell[1]) {
        for (cell[2] = low[2]; cell[2] <= high[2]; ++cell[2]) {
          const auto found = level.cells.find(cell);
          if (found != level.cells.end()) {
            visit_items(found->second, rounded, visit);
          }
        }
      }
    }
  }
}

}  // namespace varnel
