#pragma once

#include <array>
#include <cstddef>

#include <absl/container/inlined_vector.h>

#include "platform/mesh/surface/triangulated_surface.h"
#include "platform/modifier/self_intersection/boxes.h"
#include "platform/modifier/self_intersection/triangle_intersection.h"

namespace varnel {

/// A triangle around the merged vertex, at its new place.
struct MovedTriangle {
  /// In the triangle's own order, the merged vertex at the point; as the
  /// pair tests match corners (corner_ids.h).
  std::array<index_t, 3> vertices;
  std::array<const Point<3>*, 3> points;
  /// The corners after the merged one, in the triangle's turn.
  std::array<index_t, 2> far;
  std::array<const Point<3>*, 2> far_points;
  /// For a changed triangle: from the point, so that it keeps its size far
  /// from the origin.
  FloatBox box;
  index_t polygon;
  /// The end it was around, and whether that end leaves its place: a
  /// triangle of an end already at the point stays as it was.
  index_t end;
  bool changed;

  /// For the pair tests.
  IndexedTriangle indexed() const {
    return IndexedTriangle(vertices, {{*points[0], *points[1], *points[2]}});
  }
};

using MovedTriangles = absl::InlinedVector<MovedTriangle, 16>;

/// The fan of the merged vertex after collapsing edge (v0, v1) onto v0 at
/// a point: every triangle around either end but the edge's, which go.
struct MovedFan {
  /// The changed triangles first (those of an end that leaves its place),
  /// then those of an end already at the point.
  MovedTriangles triangles;
  std::size_t nb_changed{0};
  /// Around the changed triangles and the point: an unchanged triangle
  /// meets nothing new.
  Box box;
};

/// Gathers the fan (an empty `fan` in); false when the point or a far
/// corner is not finite, as the pair tests want finite points. CornerIds:
/// OwnCorners or JoinedCorners (corner_ids.h).
template <typename CornerIds>
bool gather_moved_fan(const TriangulatedSurface<3>& surface, index_t v0,
                      index_t v1, const Point<3>& point, const CornerIds& ids,
                      MovedFan& fan);

/// True when two triangles of the fan meet beyond the corners and side they
/// share and did not before the collapse, tried pair by pair: for a fan
/// that fan_parts_itself cannot prove apart.
template <typename CornerIds>
bool fan_meets_itself_anew(const TriangulatedSurface<3>& surface,
                           const MovedFan& fan, const CornerIds& ids);

}  // namespace varnel
