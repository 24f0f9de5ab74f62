#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "platform/mesh/surface/surface_mesh.h"

namespace varnel {

/// An axis-aligned box, bounds included.
struct Box {
  std::array<double, 3> min;
  std::array<double, 3> max;

  // inline: made for every triangle a query finds and every update
  static Box around(const std::array<const Point<3>*, 3>& corners) {
    Box box{corners[0]->values(), corners[0]->values()};
    for (int k = 1; k < 3; ++k) {
      for (int c = 0; c < 3; ++c) {
        box.min[c] = std::min(box.min[c], corners[k]->value(c));
        box.max[c] = std::max(box.max[c], corners[k]->value(c));
      }
    }
    return box;
  }
  void add(const Box& other) {
    for (int c = 0; c < 3; ++c) {
      min[c] = std::min(min[c], other.min[c]);
      max[c] = std::max(max[c], other.max[c]);
    }
  }
  bool overlaps(const Box& other) const {
    for (int c = 0; c < 3; ++c) {
      if (min[c] > other.max[c] || other.min[c] > max[c]) {
        return false;
      }
    }
    return true;
  }
};

/// The points at a live triangle's corners, as the surface has them now.
inline std::array<const Point<3>*, 3> corner_points(
    const SurfaceMesh<3>& surface, index_t triangle) {
  const auto& v = surface.polygon_vertices(triangle);
  return {{&surface.point(v[0]), &surface.point(v[1]), &surface.point(v[2])}};
}

/// A live triangle's box at its corners as the surface has them now: the
/// one way the index and the rule make it.
inline Box triangle_box(const SurfaceMesh<3>& surface, index_t triangle) {
  return Box::around(corner_points(surface, triangle));
}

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
  /// The box less `origin`, rounded outwards: boxes near the origin keep
  /// a float's precision of their size wherever they lie. The difference
  /// rounds by half a double's step, far below float_down's margin, so
  /// the float box still holds the exact one.
  static FloatBox around(const Box& box, const std::array<double, 3>& origin) {
    FloatBox rounded;
    for (int c = 0; c < 3; ++c) {
      rounded.min[c] = float_down(box.min[c] - origin[c]);
      rounded.max[c] = -float_down(origin[c] - box.max[c]);
    }
    return rounded;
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

}  // namespace varnel
