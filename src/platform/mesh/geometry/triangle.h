#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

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

  /// Unit normal, or empty when the triangle is degenerate (collapsed to a
  /// segment or a point within rounding, or not finite). Scale-free: the
  /// same triangle scaled by 1e-100 or 1e100 gives the same answer.
  template <index_t d = dimension>
  typename std::enable_if<d == 3, absl::optional<Vector<3>>>::type normal()
      const {
    const Point<3>& a = vertices_[0];
    Vector<3> e1(a, vertices_[1]);
    Vector<3> e2(a, vertices_[2]);
    double scale = 0.;
    for (index_t i = 0; i < 3; ++i) {
      scale = std::max({scale, std::fabs(e1.value(i)), std::fabs(e2.value(i))});
    }
    if (!(scale > 0.) || !std::isfinite(scale)) {
      return absl::nullopt;
    }
    // work on unit-scale edges so that neither squares nor cross products
    // under- or overflow
    const double inverse = 1. / scale;
    e1 = e1 * inverse;
    e2 = e2 * inverse;
    const Vector<3> n = cross(e1, e2);
    const double length = n.length();
    const double longest2 =
        std::max({e1.length2(), e2.length2(), (e2 - e1).length2()});
    if (!(length > kDegenerateRatio * longest2)) {
      return absl::nullopt;
    }
    return n * (1. / length);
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

  /// Below this ratio of the doubled area to the longest squared edge a
  /// triangle has no reliable normal.
  static constexpr double kDegenerateRatio = 1e-12;

 private:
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
