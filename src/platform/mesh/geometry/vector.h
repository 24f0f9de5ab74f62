#pragma once

#include <cmath>

#include "platform/mesh/geometry/geometry_export.h"
#include "platform/mesh/geometry/point.h"

namespace varnel {

/// A displacement; shares Point's storage and arithmetic (division by a
/// near-zero number throws).
template <index_t dimension>
class TARNIC_GEOMETRY_API Vector : public Point<dimension> {
 public:
  Vector() = default;
  explicit Vector(const std::array<double, dimension>& values)
      : Point<dimension>(values) {}
  explicit Vector(const Point<dimension>& point) : Point<dimension>(point) {}
  /// The vector from `from` to `to`.
  Vector(const Point<dimension>& from, const Point<dimension>& to)
      : Point<dimension>(to - from) {}

  Vector operator+(const Vector& other) const {
    return Vector(Point<dimension>::operator+(other));
  }
  Vector operator-(const Vector& other) const {
    return Vector(Point<dimension>::operator-(other));
  }
  Vector operator*(double multiplier) const {
    return Vector(Point<dimension>::operator*(multiplier));
  }
  Vector operator/(double divider) const {
    return Vector(Point<dimension>::operator/(divider));
  }

  double dot(const Vector& other) const {
    double result = 0.;
    for (index_t i = 0; i < dimension; ++i) {
      result += this->values_[i] * other.values_[i];
    }
    return result;
  }
  double length2() const { return dot(*this); }
  double length() const { return std::sqrt(length2()); }

  /// Unit vector of the same direction; throws TarnicException when the
  /// length is not above 1e-30.
  Vector normalize() const { return *this / length(); }
};

/// Cross product, for 3D vectors.
inline Vector<3> cross(const Vector<3>& a, const Vector<3>& b) {
  return Vector<3>({a.value(1) * b.value(2) - a.value(2) * b.value(1),
                    a.value(2) * b.value(0) - a.value(0) * b.value(2),
                    a.value(0) * b.value(1) - a.value(1) * b.value(0)});
}

using Vector2D = Vector<2>;
using Vector3D = Vector<3>;

}  // namespace varnel
