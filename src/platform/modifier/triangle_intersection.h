#pragma once

#include <array>

#include "platform/mesh/geometry/point.h"

namespace varnel {

/// A triangle of a surface: its vertex indices and the points they stand at
/// (not necessarily their current points: a collapse test moves one), with
/// the planes that its intersection tests try first, worked out once.
struct IndexedTriangle {
  IndexedTriangle(const std::array<index_t, 3>& corner_vertices,
                  const std::array<Point<3>, 3>& corner_points);

  // (p1 - p0) x (p2 - p0), and the product of the two sides' sizes
  struct Plane {
    std::array<double, 3> normal;
    double factor;
  };

  /// Through side (c, c + 1) square to the triangle, the third corner on
  /// the positive side; worked out when first asked, as most tests need
  /// the triangle's own plane only.
  const Plane& side_plane(int c) const;

  std::array<index_t, 3> vertices;
  std::array<Point<3>, 3> points;
  Plane plane;

 private:
  mutable std::array<Plane, 3> side_planes_;
  mutable bool has_side_planes_{false};
};

/// True when the two triangles meet anywhere beyond the corners they share
/// by index: two triangles with no common corner must not touch at all, two
/// with one corner must meet there only, two with a common side only along
/// it (they may not fold onto each other). Exact: no tolerance, whatever the
/// coordinates. Answers true for triangles with all three corners in common,
/// and for a pair that shares a corner when either is degenerate (corners on
/// one line), as such a pair cannot be told apart from an overlap cheaply.
/// The points must be finite.
bool triangles_meet_beyond_shared(const IndexedTriangle& a,
                                  const IndexedTriangle& b);

}  // namespace varnel
