#pragma once

#include <array>

#include "platform/mesh/geometry/point.h"
#include "platform/modifier/self_intersection/plane_filter.h"

namespace varnel {

/// A triangle of a surface: its vertex indices and the points they stand at
/// (not necessarily their current points: a collapse test moves one), with
/// the planes that its intersection tests try first, worked out once.
struct IndexedTriangle {
  // inline: made for every near triangle a changed one comes near
  IndexedTriangle(const std::array<index_t, 3>& corner_vertices,
                  const std::array<Point<3>, 3>& corner_points)
      : vertices(corner_vertices),
        points(corner_points),
        plane(plane_filter::plane_through(points[0], points[1], points[2])) {}

  using Plane = plane_filter::Plane;

  /// Through side (c, c + 1) square to the triangle, the third corner on
  /// the positive side; worked out when first asked, as most tests need
  /// the triangle's own plane only.
  const Plane& side_plane(int c) const;

  /// +1 or -1 when `x` is certainly on that side of the triangle's own
  /// plane (the side its normal points to is +1), 0 when rounding could
  /// change the sign or the plane is not known well enough. It is one of
  /// the planes triangles_meet_beyond_shared tries, with the same
  /// arithmetic: when the other triangle has corners this one does not hold
  /// (by index) and all of them have the same side here, non-zero, the pair
  /// answers false, in either order.
  int side_of(const Point<3>& x) const {
    return plane_filter::side(plane.normal, plane.factor, points[0], x);
  }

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
