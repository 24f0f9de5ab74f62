#pragma once

#include <array>

#include "platform/mesh/surface/triangulated_surface.h"
#include "platform/modifier/self_intersection/joined_positions.h"
#include "platform/modifier/self_intersection/triangle_intersection.h"

namespace varnel {

/// The ids by which the pair tests match corners, a policy each step of the
/// rule is made for twice: the vertices' own, when no position is shared
/// (most surfaces, which then pay nothing for the joining)...
struct OwnCorners {
  static constexpr bool kJoins = false;
  index_t operator()(index_t vertex) const { return vertex; }
};

/// ...or one id for every vertex at a shared position (JoinedPositions).
struct JoinedCorners {
  static constexpr bool kJoins = true;
  index_t operator()(index_t vertex) const { return joined.corner(vertex); }
  const JoinedPositions& joined;
};

/// A triangle's corners as `ids` names them; a triangle with two corners at
/// one shared position keeps its vertices' own, as the pair tests take a
/// triangle's corners to be three.
template <typename CornerIds>
std::array<index_t, 3> corner_ids(const std::array<index_t, 3>& vertices,
                                  const CornerIds& ids) {
  const std::array<index_t, 3> named{
      {ids(vertices[0]), ids(vertices[1]), ids(vertices[2])}};
  if (CornerIds::kJoins &&
      (named[0] == named[1] || named[1] == named[2] || named[2] == named[0])) {
    return vertices;
  }
  return named;
}

/// A live triangle of the surface as it is, for the pair tests.
template <typename CornerIds>
IndexedTriangle indexed_triangle(const TriangulatedSurface<3>& surface,
                                 index_t triangle, const CornerIds& ids) {
  const auto& c = surface.polygon_vertices(triangle);
  return IndexedTriangle(
      corner_ids(c, ids),
      {{surface.point(c[0]), surface.point(c[1]), surface.point(c[2])}});
}

}  // namespace varnel
