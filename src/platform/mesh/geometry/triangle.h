#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <type_traits>

#include <absl/types/optional.h>

#include "platform/mesh/geometry/geometry_export.h"
#include "platform/mesh/geometry/vector.h"

namespace varnel {

/// A triangle over three corner values of PointType: points held by value,
/// or references to points stored elsewhere (see Triangle).
template <typename PointType, index_t dimension>
class TARNIC_GEOMETRY_API GenericTriangle {
 public:
  GenericTriangle(PointType p0, PointType p1, PointType p2)
      : vertices_{{p0, p1, p2}} {}

  const std::array<PointType, 3>& vertices() const { return vertices_; }

  const Point<dimension>& point(local_index_t corner) const {
    return vertices_[corner];
  }

  /// Redirects one corner of this value; whatever it referred to is untouched.
  void set_point(local_index_t corner, PointType point) {
    vertices_[corner] = point;
  }

  /// Unit normal, or empty when the triangle is degenerate: its corners on
  /// one line or point within rounding, or not finite. The test is the sine
  /// of the angle between the two shorter sides (not above kDegenerateSine),
  /// which bounds the cross product's rounding; it does not depend on which
  /// corner comes first, nor on the scale: the same triangle scaled by
  /// 1e-100 or 1e100 gives the same answer.
  template <index_t d = dimension>
  typename std::enable_if<d == 3, absl::optional<Vector<3>>>::type normal()
      const {
    return unit_normal(point(0).values(), point(1).values(), point(2).values(),
                       true);
  }

  /// Area (half the cross product's length), 3D only.
  template <index_t d = dimension>
  typename std::enable_if<d == 3, double>::type area() const {
    const Point<3>& a = vertices_[0];
    return 0.5 * cross(Vector<3>(a, vertices_[1]), Vector<3>(a, vertices_[2]))
                     .length();
  }

  /// Shape quality in [0, 1]: 4·sqrt(3)·area over the sum of squared edge
  /// lengths; 1 for an equilateral triangle, 0 for a degenerate one.
  template <index_t d = dimension>
  typename std::enable_if<d == 3, double>::type quality() const {
    const Point<3>& a = vertices_[0];
    const Point<3>& b = vertices_[1];
    const Point<3>& c = vertices_[2];
    const double sum = Vector<3>(a, b).length2() + Vector<3>(b, c).length2() +
                       Vector<3>(c, a).length2();
    if (!(sum > 0.)) {
      return 0.;
    }
    constexpr double four_sqrt3 = 6.928203230275509;
    return four_sqrt3 * area() / sum;
  }

  /// A corner angle whose sine is not above this gives no reliable normal.
  static constexpr double kDegenerateSine = 1e-12;

  /// What normal()'s fast path computes first, for coordinates of any type
  /// with double's arithmetic (two doubles side by side in SIMD lanes, say),
  /// so that such a caller does the very operations normal() does: the
  /// cross product at the first corner, its squared length and the product
  /// of the squared lengths of the two sides there.
  template <typename T>
  struct FirstCornerCross {
    T nx, ny, nz, n2, sides2;
  };
  template <typename T>
  static FirstCornerCross<T> first_corner_cross(const T p0[3], const T p1[3],
                                                const T p2[3]) {
    const T ax = p1[0] - p0[0], ay = p1[1] - p0[1], az = p1[2] - p0[2];
    const T bx = p2[0] - p0[0], by = p2[1] - p0[1], bz = p2[2] - p0[2];
    const T nx = ay * bz - az * by;
    const T ny = az * bx - ax * bz;
    const T nz = ax * by - ay * bx;
    return {nx, ny, nz, nx * nx + ny * ny + nz * nz,
            (ax * ax + ay * ay + az * az) * (bx * bx + by * by + bz * bz)};
  }
  /// True when the fast path answers the cross product divided by the
  /// square root of n2: the sine at the first corner is far from rounding.
  static bool is_first_corner_reliable(double n2, double sides2) {
    return sides2 > 1e-280 && sides2 < 1e280 && n2 > 1e-16 * sides2;
  }

 private:
  using Coordinates = std::array<double, 3>;

  // the fast path alone, small enough for the callers to inline: the
  // common case then costs no call
  static absl::optional<Vector<3>> unit_normal(const Coordinates& p0,
                                               const Coordinates& p1,
                                               const Coordinates& p2,
                                               bool may_rescale) {
    // fast path: crossed at the first corner, accepted when the sine there
    // is far from rounding; the largest corner sine is at least as large,
    // so the careful test would accept it too
    const auto c = first_corner_cross<double>(p0.data(), p1.data(), p2.data());
    if (is_first_corner_reliable(c.n2, c.sides2)) {
      const double inverse = 1. / std::sqrt(c.n2);
      return Vector<3>({c.nx * inverse, c.ny * inverse, c.nz * inverse});
    }
    return careful_unit_normal(p0, p1, p2, may_rescale);
  }

  static absl::optional<Vector<3>> careful_unit_normal(const Coordinates& p0,
                                                       const Coordinates& p1,
                                                       const Coordinates& p2,
                                                       bool may_rescale) {
    // sides: s0 = p1 - p0, s1 = p2 - p1, s2 = p0 - p2
    double s[3][3];
    for (int i = 0; i < 3; ++i) {
      s[0][i] = p1[i] - p0[i];
      s[1][i] = p2[i] - p1[i];
      s[2][i] = p0[i] - p2[i];
    }
    double l[3];
    for (int k = 0; k < 3; ++k) {
      l[k] = s[k][0] * s[k][0] + s[k][1] * s[k][1] + s[k][2] * s[k][2];
    }
    // cross the two shorter sides, at the corner facing the longest one;
    // every choice gives the same orientation
    int longest = l[1] >= l[0] ? 1 : 0;
    longest = l[2] > l[longest] ? 2 : longest;
    const double* u = s[(longest + 2) % 3];
    const double* v = s[(longest + 1) % 3];
    const double nx = v[1] * u[2] - v[2] * u[1];
    const double ny = v[2] * u[0] - v[0] * u[2];
    const double nz = v[0] * u[1] - v[1] * u[0];
    const double n2 = nx * nx + ny * ny + nz * nz;
    const double sides2 = l[(longest + 1) % 3] * l[(longest + 2) % 3];
    if (may_rescale && !(sides2 > 1e-280 && sides2 < 1e280)) {
      return rescaled_normal(p0, p1, p2);
    }
    if (!(sides2 > 0.) || !(n2 > kDegenerateSine * kDegenerateSine * sides2)) {
      return absl::nullopt;
    }
    const double inverse = 1. / std::sqrt(n2);
    return Vector<3>({nx * inverse, ny * inverse, nz * inverse});
  }

  // for coordinates so large or small that squares would over- or
  // underflow: the same test on a copy brought to unit scale
  static absl::optional<Vector<3>> rescaled_normal(const Coordinates& p0,
                                                   const Coordinates& p1,
                                                   const Coordinates& p2) {
    double scale = 0.;
    for (int i = 0; i < 3; ++i) {
      scale =
          std::max({scale, std::fabs(p1[i] - p0[i]), std::fabs(p2[i] - p0[i])});
    }
    if (!(scale > 0.) || !std::isfinite(scale)) {
      return absl::nullopt;
    }
    Coordinates q1;
    Coordinates q2;
    for (int i = 0; i < 3; ++i) {
      q1[i] = (p1[i] - p0[i]) / scale;
      q2[i] = (p2[i] - p0[i]) / scale;
    }
    return unit_normal(Coordinates{{0., 0., 0.}}, q1, q2, false);
  }

  std::array<PointType, 3> vertices_;
};

/// Triangle of references to its corner points (as the surface answers it).
template <index_t dimension>
using Triangle =
    GenericTriangle<std::reference_wrapper<const Point<dimension>>, dimension>;

/// Triangle that owns copies of its corner points.
template <index_t dimension>
using OwnerTriangle = GenericTriangle<Point<dimension>, dimension>;

using Triangle3D = Triangle<3>;

}  // namespace varnel
