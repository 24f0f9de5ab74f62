#pragma once

#include <array>
#include <cmath>

#include "platform/mesh/geometry/point.h"

namespace varnel {

/// The axis a normal points along most: the one to see its triangle along.
inline int main_axis(const std::array<double, 3>& normal) {
  int axis = 0;
  for (int c = 1; c < 3; ++c) {
    if (std::fabs(normal[c]) > std::fabs(normal[axis])) {
      axis = c;
    }
  }
  return axis;
}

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
