#pragma once

#include <array>
#include <cmath>

#include "platform/mesh/geometry/point.h"

namespace varnel {

/// The plain-double filter ahead of the exact tests: signs of plane values
/// that rounding cannot change, or 0.
namespace plane_filter {

using Vec = std::array<double, 3>;

inline Vec minus(const Point<3>& p, const Point<3>& q) {
  return {{p.value(0) - q.value(0), p.value(1) - q.value(1),
           p.value(2) - q.value(2)}};
}
inline Vec cross(const Vec& a, const Vec& b) {
  return {{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
           a[0] * b[1] - a[1] * b[0]}};
}
inline double dot(const Vec& a, const Vec& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
inline double l1(const Vec& a) {
  return std::fabs(a[0]) + std::fabs(a[1]) + std::fabs(a[2]);
}

// differences of this size keep the products below clear of underflow and
// overflow; beyond, the filter leaves the answer to the exact tests
inline bool in_range(double size) {
  return (size >= 1e-30) & (size <= 1e30);  // one branch for the caller
}

// +1 or -1 when the side of `x` of the plane through `origin` is certain,
// 0 when rounding could flip it: the value is a polynomial of degree 3 or 4
// in coordinate differences, whose rounding error stays far below 1e-12
// times the product of their sizes (a few dozen roundings of 1.1e-16 each)
inline int side(const std::array<double, 3>& normal, double factor,
                const Point<3>& origin, const Point<3>& x) {
  const Vec w = minus(x, origin);
  const double size = l1(w);
  if (factor == 0. || !in_range(size)) {
    return 0;
  }
  const double value = dot(normal, w);
  const double margin = 1e-12 * factor * size;
  // the margin is not negative, so at most one holds; no branch on a sign
  return static_cast<int>(value > margin) - static_cast<int>(value < -margin);
}

// a triangle's plane, (p1 - p0) x (p2 - p0), and the product of the two
// sides' sizes (0: no plane, every side uncertain)
struct Plane {
  std::array<double, 3> normal;
  double factor;
};

inline Plane plane_through(const Point<3>& p0, const Point<3>& p1,
                           const Point<3>& p2) {
  const Vec e1 = minus(p1, p0);
  const Vec e2 = minus(p2, p0);
  const double e1_size = l1(e1);
  const double e2_size = l1(e2);
  return {cross(e1, e2),
          in_range(e1_size) && in_range(e2_size) ? e1_size * e2_size : 0.};
}

}  // namespace plane_filter

/// A triangle of a surface: its vertex indices and the points they stand at
/// (not necessarily their current points: a collapse test moves one), with
/// the planes that its intersection tests try first, worked out once.
struct IndexedTriangle {
  IndexedTriangle(const std::array<index_t, 3>& corner_vertices,
                  const std::array<Point<3>, 3>& corner_points);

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

/// The orientation of (p, q, r) seen along `axis` by CGAL's exact
/// predicate: see orientation_along.
int orientation_along_exactly(int axis, const Point<3>& p, const Point<3>& q,
                              const Point<3>& r);

/// The orientation of (p, q, r) seen along `axis`: that coordinate dropped,
/// the other two (axis + 1, axis + 2, modulo 3) kept as they are, so the
/// sign of that component of (q - p) x (r - p). +1, -1 or 0, exact; the
/// points must be finite.
inline int orientation_along(int axis, const Point<3>& p, const Point<3>& q,
                             const Point<3>& r) {
  const int u = axis == 2 ? 0 : axis + 1;
  const int w = u == 2 ? 0 : u + 1;
  const double left = (q.value(u) - p.value(u)) * (r.value(w) - p.value(w));
  const double right = (q.value(w) - p.value(w)) * (r.value(u) - p.value(u));
  const double value = left - right;
  const double size = std::fabs(left) + std::fabs(right);
  // Shewchuk's bound for this very evaluation, differences included:
  // the error stays below (3 + 16 eps) eps size, eps = 2^-53, when nothing
  // overflows and no underflow matters, which the range of `size` keeps
  // so; beyond the bound, CGAL's exact predicate. the sign without a
  // branch: which sign comes out is not foreseeable, whether the exact
  // predicate is needed mostly is (it is not)
  const double bound = 0x1p-51 * size;
  const int sign =
      static_cast<int>(value > bound) - static_cast<int>(value < -bound);
  if ((size >= 1e-250) & (size <= 1e250) & (sign != 0)) {
    return sign;
  }
  return orientation_along_exactly(axis, p, q, r);
}

}  // namespace varnel
