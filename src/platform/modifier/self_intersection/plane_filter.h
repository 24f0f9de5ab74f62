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

}  // namespace varnel
