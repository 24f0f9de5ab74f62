#include "platform/modifier/collapse_validity.h"

#include <array>
#include <cmath>

#include <absl/types/optional.h>

#include "platform/mesh/surface/surface_edges.h"
#include "platform/modifier/edge_neighbours.h"
#include "platform/modifier/self_intersection/joined_positions.h"
#include "platform/modifier/self_intersection/rule.h"
#include "platform/modifier/self_intersection/surface_registry.h"

namespace varnel {
namespace {

// the triangles around `vertex` other than the edge's (those that hold
// `other_end`), with that corner moved to `point`, must keep a normal that
// turns little and a fair shape
bool keeps_shape(const TriangulatedSurface<3>& surface, index_t vertex,
                 index_t other_end, const Point<3>& point, double min_cos_angle,
                 double min_quality) {
  if (surface.point(vertex) == point) {
    return true;
  }
  for (const auto& corner : surface.polygons_around_vertex(vertex)) {
    const auto& corners = surface.polygon_vertices(corner.polygon_id);
    if (corners[0] == other_end || corners[1] == other_end ||
        corners[2] == other_end) {
      continue;  // removed by the collapse
    }
    const auto before = surface.triangle(corner.polygon_id);
    const auto normal_before = before.normal();
    if (!normal_before) {
      return false;  // degenerate already: no turn can be measured
    }
    auto after = before;
    after.set_point(corner.vertex_id, point);
    const auto normal_after = after.normal();
    if (!normal_after) {
      return false;  // would degenerate
    }
    if (!(normal_before->dot(*normal_after) >= min_cos_angle)) {
      return false;  // turns too far (NaN included)
    }
    const double quality_after = after.quality();
    if (quality_after < min_quality && quality_after < before.quality()) {
      return false;  // ends below the floor, and worse than it was
    }
  }
  return true;
}

// the shared positions of the surface as it is: those its modifier keeps,
// brought up to date, or without a modifier found into `own` for this test
const JoinedPositions& joined_positions_of(
    const TriangulatedSurface<3>& surface, JoinedPositions* kept,
    absl::optional<JoinedPositions>& own) {
  JoinedPositions& joined = kept != nullptr ? *kept : own.emplace();
  if (!joined.follows(surface)) {
    joined.rebuild(surface);
  }
  return joined;
}

double min_cos_angle_of(const CollapseValidityBounds& bounds) {
  constexpr double pi = 3.14159265358979323846;
  return std::cos(bounds.max_normal_angle_degrees * pi / 180.);
}

const CollapseValidityBounds kDefaultBounds;

bool is_valid(const TriangulatedSurface<3>& surface, index_t edge,
              const Point<3>& point, double min_cos_angle, double min_quality) {
  if (!surface.are_edges_enabled() || !point.is_finite()) {
    return false;  // no edges to name, or nowhere to go
  }
  const auto& edges = surface.edges();
  if (edge >= edges.nb_edges() || edges.is_edge_removed(edge)) {
    return false;  // no such edge, or one collapsed already
  }
  const index_t v0 = edges.edge_vertices(edge)[0];
  const index_t v1 = edges.edge_vertices(edge)[1];
  // the shape first: where collapses are refused, mostly for the normal
  // turn, and it needs no neighbour table. every test below only refuses,
  // so their order leaves the answer as it is
  if (!keeps_shape(surface, v0, v1, point, min_cos_angle, min_quality) ||
      !keeps_shape(surface, v1, v0, point, min_cos_angle, min_quality)) {
    return false;
  }

  const EdgeNeighbours neighbours(surface, v0, v1);

  // the edge's triangles: those of v0's fan that hold v1
  const index_t end1 = neighbours.find(v1);
  if (end1 == NO_ID) {
    return false;  // no triangle holds both ends
  }
  const index_t nb_edge_triangles = neighbours.count(end1, 0);
  if (nb_edge_triangles == 0 || nb_edge_triangles > 2) {
    return false;  // no triangle, or a non-manifold edge
  }
  const bool interior = nb_edge_triangles == 2;
  // the vertices opposite the edge
  std::array<index_t, 2> opposite{{NO_ID, NO_ID}};
  for (index_t i = 0; i < nb_edge_triangles; ++i) {
    opposite[i] = neighbours.third(end1, i, 0);
  }
  if (interior && opposite[0] == opposite[1]) {
    return false;  // two triangles on the same three vertices
  }

  const EdgeNeighbours::FanShape shape0 = neighbours.fan_shape(0);
  if (!shape0.manifold) {
    return false;  // a non-manifold end never collapses
  }
  const EdgeNeighbours::FanShape shape1 = neighbours.fan_shape(1);
  if (!shape1.manifold) {
    return false;  // the same for the other end
  }
  if (interior && shape0.on_border && shape1.on_border) {
    return false;  // would pinch the surface at one border vertex
  }
  // border never moves
  if (shape0.on_border && surface.point(v0) != point) {
    return false;
  }
  if (shape1.on_border && surface.point(v1) != point) {
    return false;
  }

  // link condition: the common neighbours are exactly the opposite vertices
  index_t nb_common = 0;
  for (index_t n = 0; n < neighbours.size(); ++n) {
    if (neighbours.count(n, 0) != 0 && neighbours.count(n, 1) != 0) {
      ++nb_common;
    }
  }
  if (nb_common != nb_edge_triangles) {
    return false;  // a common neighbour beyond the edge's triangles
  }
  for (index_t i = 0; i < nb_edge_triangles; ++i) {
    if (neighbours.count(opposite[i], 0) == 0 ||
        neighbours.count(opposite[i], 1) == 0) {
      return false;  // an opposite vertex missing from one end's fan
    }
  }
  const index_t x = opposite[0];
  if (interior) {
    // triangles (v0, x, y) and (v1, x, y) both present: a tetrahedron, or a
    // valence-3 vertex that would leave two triangles on one vertex triple
    const index_t y = opposite[1];
    if (neighbours.share_triangle(x, y, 0) &&
        neighbours.share_triangle(x, y, 1)) {
      return false;
    }
  } else {
    // a lone triangle: the open component would vanish
    if (neighbours.fan_size(0) == 1 && neighbours.fan_size(1) == 1) {
      return false;
    }
    // the triangle's other two sides both on the border: x would be left
    // without triangles
    if (neighbours.count(x, 0) == 1 && neighbours.count(x, 1) == 1) {
      return false;
    }
  }

  // nor does a vertex at a position another vertex holds, like the
  // border: there the file joins parts it keeps apart, a seam through the
  // surface or a part standing on another, and moving one side would tear
  // them apart. late, as it asks the modifier's tables
  const SurfaceIndexes indexes = find_surface_indexes(surface);
  absl::optional<JoinedPositions> own;
  const JoinedPositions& joined =
      joined_positions_of(surface, indexes.joined, own);
  if (joined.is_joined(v0) && surface.point(v0) != point) {
    return false;
  }
  if (joined.is_joined(v1) && surface.point(v1) != point) {
    return false;
  }

  // last: it looks beyond the fans, where the other tests do not
  return adds_no_intersection(surface, v0, v1, point, indexes.triangles,
                              joined);
}

}  // namespace

const CollapseValidityBounds& default_collapse_validity_bounds() {
  return kDefaultBounds;
}

bool is_collapse_edge_valid(const TriangulatedSurface<3>& surface, index_t edge,
                            const Point<3>& point) {
  // the default bound's cosine, computed once
  static const double default_min_cos_angle = min_cos_angle_of(kDefaultBounds);
  return is_valid(surface, edge, point, default_min_cos_angle,
                  kDefaultBounds.min_triangle_quality);
}

bool is_collapse_edge_valid(const TriangulatedSurface<3>& surface, index_t edge,
                            const Point<3>& point,
                            const CollapseValidityBounds& bounds) {
  return is_valid(surface, edge, point, min_cos_angle_of(bounds),
                  bounds.min_triangle_quality);
}

}  // namespace varnel
