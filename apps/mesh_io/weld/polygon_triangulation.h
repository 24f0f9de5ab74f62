#pragma once

#include <array>
#include <vector>

#include <absl/container/inlined_vector.h>
#include <absl/types/span.h>

#include "platform/mesh/basic/common.h"

namespace varnel {
namespace host {

using TriangleList = absl::InlinedVector<std::array<index_t, 3>, 4>;

/// How a polygon lies in the plane of its mean normal (its corners projected
/// along the normal's largest axis), by exact predicates.
enum class PolygonShape {
  /// Every corner turns strictly the same way, once round.
  convex,
  /// Sides that cross nowhere and go once round the area they bound, either
  /// way; they may touch, as a hole joined to the outside by a slit does.
  simple,
  /// Sides that cross, an area gone round twice or both ways, or no area.
  not_simple,
};

/// The shape of a polygon of corner indices into `points` (all in range).
PolygonShape polygon_shape(absl::Span<const index_t> corners,
                           const std::vector<std::array<double, 3>>& points);

/// Cuts a polygon (corner indices into `points`, all in range) into
/// triangles over its own corners, of the same orientation, replacing the
/// content of `triangles`. In the plane of the polygon's mean normal: a
/// convex polygon gets a fan from its last corner, any other simple one the
/// triangles of the constrained Delaunay triangulation of its corners and
/// sides that lie inside (n - 2 of them unless sides touch), which cover
/// exactly its area. A polygon that is not simple has no right cut: it gets
/// the fan from its first corner, n - 2 triangles that may overlap.
void triangulate_polygon(absl::Span<const index_t> corners,
                         const std::vector<std::array<double, 3>>& points,
                         TriangleList& triangles);

}  // namespace host
}  // namespace varnel
