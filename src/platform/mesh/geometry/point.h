/*
 * Provides a fixed-size coordinate tuple with componentwise arithmetic. The binary operators build
 * a new point and leave their operands alone, while the compound ones change the point in place
 * and return it for chaining. Only division checks its input; infinities and NaN otherwise pass
 * through the arithmetic, and is_finite detects them afterwards.
 */
#pragma once

#include <array>
#include <cmath>
#include <string>

#include <absl/strings/str_cat.h>
#include <absl/strings/str_join.h>

#include "platform/mesh/basic/common.h"
#include "platform/mesh/basic/tarnic_exception.h"
#include "platform/mesh/geometry/geometry_export.h"

namespace varnel {

/// A position in `dimension` dimensions, stored as doubles.
template <index_t dimension>
class TARNIC_GEOMETRY_API Point {
 public:
  // Zeroed explicitly, since a default-initialised array of doubles would hold indeterminate
  // values.
  Point() { values_.fill(0.); }
  explicit Point(const std::array<double, dimension>& values)
      : values_(values) {}

  // The index is unchecked and must be below dimension.
  double value(index_t index) const { return values_[index]; }
  void set_value(index_t index, double value) { values_[index] = value; }
  const std::array<double, dimension>& values() const { return values_; }

  // Exact comparison without tolerance: 0.1 + 0.2 differs from 0.3, 0. equals -0., and a point
  // with a NaN coordinate is not even equal to itself.
  bool operator==(const Point& other) const { return values_ == other.values_; }
  bool operator!=(const Point& other) const { return !(*this == other); }

  Point operator+(const Point& other) const {
    Point result;
    for (index_t i = 0; i < dimension; ++i) {
      result.values_[i] = values_[i] + other.values_[i];
    }
    return result;
  }
  Point operator-(const Point& other) const {
    Point result;
    for (index_t i = 0; i < dimension; ++i) {
      result.values_[i] = values_[i] - other.values_[i];
    }
    return result;
  }
  Point operator*(double multiplier) const {
    Point result;
    for (index_t i = 0; i < dimension; ++i) {
      result.values_[i] = values_[i] * multiplier;
    }
    return result;
  }
  /// Refuses a divisor whose magnitude is not above 1e-30.
  Point operator/(double divider) const {
    // Written as a negated comparison so that NaN is refused too. A divisor of -2 passes, while 0
    // and 1e-30 itself throw.
    if (!(std::fabs(divider) > 1e-30)) {
      throw TarnicException(
          "[Point::operator/] Cannot divide Point by something close to zero");
    }
    Point result;
    for (index_t i = 0; i < dimension; ++i) {
      result.values_[i] = values_[i] / divider;
    }
    return result;
  }
  Point& operator+=(const Point& other) {
    for (index_t i = 0; i < dimension; ++i) {
      values_[i] += other.values_[i];
    }
    return *this;
  }
  Point& operator-=(const Point& other) {
    for (index_t i = 0; i < dimension; ++i) {
      values_[i] -= other.values_[i];
    }
    return *this;
  }

  /// True when every coordinate is a finite number.
  bool is_finite() const {
    for (const double v : values_) {
      if (!std::isfinite(v)) {
        return false;
      }
    }
    return true;
  }

  // StrJoin writes doubles with six significant digits, so 1.23456789 becomes 1.23457 and the text
  // cannot restore the exact coordinates.
  std::string string() const { return absl::StrJoin(values_, " "); }

 protected:
  std::array<double, dimension> values_;
};

using Point2D = Point<2>;
using Point3D = Point<3>;

}  // namespace varnel
