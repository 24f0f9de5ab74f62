#include "platform/modifier/collapse_validity.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <absl/container/inlined_vector.h>

#include "platform/mesh/surface/surface_edges.h"

namespace varnel {
namespace {

// one side at a vertex: the neighbour it leads to and its triangle
using Side = std::pair<index_t, index_t>;
using Sides = absl::InlinedVector<Side, 32>;
using Neighbours = absl::InlinedVector<index_t, 16>;

struct FanShape {
  bool manifold{false};
  bool on_border{false};
  Neighbours neighbours;  // sorted, distinct
};

// a vertex is manifold when each of its edges has one or two triangles and
// its triangles form a single chain (border) or a single cycle (interior)
FanShape analyse_fan(const TriangulatedSurface<3>& surface, index_t vertex) {
  FanShape shape;
  const auto& fan = surface.polygons_around_vertex(vertex);
  if (fan.empty()) {
    return shape;
  }
  Sides sides;
  for (const auto& corner : fan) {
    const auto& corners = surface.polygon_vertices(corner.polygon_id);
    sides.emplace_back(corners[(corner.vertex_id + 1) % 3], corner.polygon_id);
    sides.emplace_back(corners[(corner.vertex_id + 2) % 3], corner.polygon_id);
  }
  std::sort(sides.begin(), sides.end());

  index_t nb_border = 0;
  index_t border_neighbour = NO_ID;
  for (size_t i = 0; i < sides.size();) {
    size_t j = i + 1;
    while (j < sides.size() && sides[j].first == sides[i].first) {
      ++j;
    }
    const size_t count = j - i;
    if (count > 2) {
      return shape;
    }
    if (count == 1) {
      ++nb_border;
      border_neighbour = sides[i].first;
    }
    shape.neighbours.push_back(sides[i].first);
    i = j;
  }
  if (nb_border != 0 && nb_border != 2) {
    return shape;
  }
  shape.on_border = nb_border == 2;

  // walk across shared sides from one triangle; manifold when the walk
  // meets every triangle of the fan
  const auto other_neighbour = [&](index_t triangle, index_t neighbour) {
    const auto& corners = surface.polygon_vertices(triangle);
    for (local_index_t c = 0; c < 3; ++c) {
      if (corners[c] != vertex && corners[c] != neighbour) {
        return corners[c];
      }
    }
    return NO_ID;
  };
  index_t start = fan.front().polygon_id;
  index_t entered = NO_ID;
  if (shape.on_border) {
    const auto it =
        std::lower_bound(sides.begin(), sides.end(), Side{border_neighbour, 0});
    start = it->second;
    entered = border_neighbour;
  } else {
    const auto& corners = surface.polygon_vertices(start);
    entered = corners[(fan.front().vertex_id + 1) % 3];
  }
  size_t visited = 1;
  index_t current = start;
  while (visited <= fan.size()) {
    const index_t out = other_neighbour(current, entered);
    const auto it = std::lower_bound(sides.begin(), sides.end(), Side{out, 0});
    const bool shared = it + 1 != sides.end() && (it + 1)->first == out;
    if (!shared) {
      break;  // end of the chain
    }
    const index_t next = it->second == current ? (it + 1)->second : it->second;
    if (next == start) {
      break;  // cycle closed
    }
    current = next;
    entered = out;
    ++visited;
  }
  shape.manifold = visited == fan.size();
  return shape;
}

bool holds(const std::array<index_t, 3>& corners, index_t vertex) {
  return corners[0] == vertex || corners[1] == vertex || corners[2] == vertex;
}

// the triangles around `vertex` other than the edge's, with that corner
// moved to `point`, must keep a normal that turns little and a fair shape
bool keeps_shape(const TriangulatedSurface<3>& surface, index_t vertex,
                 index_t other_end, const Point<3>& point, double min_cos_angle,
                 double min_quality) {
  if (surface.point(vertex) == point) {
    return true;
  }
  for (const auto& corner : surface.polygons_around_vertex(vertex)) {
    const auto& corners = surface.polygon_vertices(corner.polygon_id);
    if (holds(corners, other_end)) {
      continue;  // removed by the collapse
    }
    const auto before = surface.triangle(corner.polygon_id);
    auto after = before;
    after.set_point(corner.vertex_id, point);
    const auto normal_before = before.normal();
    const auto normal_after = after.normal();
    if (!normal_before || !normal_after) {
      return false;
    }
    if (!(normal_before->dot(*normal_after) >= min_cos_angle)) {
      return false;
    }
    const double quality_after = after.quality();
    if (quality_after < min_quality && quality_after < before.quality()) {
      return false;
    }
  }
  return true;
}

}  // namespace

const CollapseValidityBounds& default_collapse_validity_bounds() {
  static const CollapseValidityBounds bounds;
  return bounds;
}

bool is_collapse_edge_valid(const TriangulatedSurface<3>& surface, index_t edge,
                            const Point<3>& point) {
  return is_collapse_edge_valid(surface, edge, point,
                                default_collapse_validity_bounds());
}

bool is_collapse_edge_valid(const TriangulatedSurface<3>& surface, index_t edge,
                            const Point<3>& point,
                            const CollapseValidityBounds& bounds) {
  if (!surface.are_edges_enabled() || !point.is_finite()) {
    return false;
  }
  const auto& edges = surface.edges();
  if (edge >= edges.nb_edges() || edges.is_edge_removed(edge)) {
    return false;
  }
  const index_t v0 = edges.edge_vertices(edge)[0];
  const index_t v1 = edges.edge_vertices(edge)[1];

  // the edge's triangles and the vertices opposite it
  absl::InlinedVector<index_t, 2> opposite;
  absl::InlinedVector<index_t, 2> edge_triangles;
  for (const auto& corner : surface.polygons_around_vertex(v0)) {
    const auto& corners = surface.polygon_vertices(corner.polygon_id);
    if (!holds(corners, v1)) {
      continue;
    }
    if (edge_triangles.size() == 2) {
      return false;  // non-manifold edge
    }
    edge_triangles.push_back(corner.polygon_id);
    for (const index_t v : corners) {
      if (v != v0 && v != v1) {
        opposite.push_back(v);
      }
    }
  }
  if (edge_triangles.empty()) {
    return false;
  }
  const bool interior = edge_triangles.size() == 2;
  if (interior && opposite[0] == opposite[1]) {
    return false;  // two triangles on the same three vertices
  }

  const FanShape shape0 = analyse_fan(surface, v0);
  if (!shape0.manifold) {
    return false;
  }
  const FanShape shape1 = analyse_fan(surface, v1);
  if (!shape1.manifold) {
    return false;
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
  Neighbours common;
  std::set_intersection(shape0.neighbours.begin(), shape0.neighbours.end(),
                        shape1.neighbours.begin(), shape1.neighbours.end(),
                        std::back_inserter(common));
  if (common.size() != opposite.size()) {
    return false;
  }
  for (const index_t v : opposite) {
    if (!std::binary_search(common.begin(), common.end(), v)) {
      return false;
    }
  }
  if (interior) {
    // triangles (v0, x, y) and (v1, x, y) both present: a tetrahedron, or a
    // valence-3 vertex that would leave two triangles on one vertex triple
    const index_t x = opposite[0];
    const index_t y = opposite[1];
    const auto has_triangle_with = [&](index_t end) {
      for (const auto& corner : surface.polygons_around_vertex(end)) {
        const auto& corners = surface.polygon_vertices(corner.polygon_id);
        if (holds(corners, x) && holds(corners, y)) {
          return true;
        }
      }
      return false;
    };
    if (has_triangle_with(v0) && has_triangle_with(v1)) {
      return false;
    }
  } else {
    const index_t x = opposite[0];
    // a lone triangle: the open component would vanish
    if (surface.polygons_around_vertex(v0).size() == 1 &&
        surface.polygons_around_vertex(v1).size() == 1) {
      return false;
    }
    // the triangle's other two sides both on the border: x would be left
    // without triangles
    const auto side_is_border = [&](index_t end) {
      index_t count = 0;
      for (const auto& corner : surface.polygons_around_vertex(end)) {
        count += holds(surface.polygon_vertices(corner.polygon_id), x) ? 1 : 0;
      }
      return count == 1;
    };
    if (side_is_border(v0) && side_is_border(v1)) {
      return false;
    }
  }

  constexpr double pi = 3.14159265358979323846;
  const double min_cos_angle =
      std::cos(bounds.max_normal_angle_degrees * pi / 180.);
  return keeps_shape(surface, v0, v1, point, min_cos_angle,
                     bounds.min_triangle_quality) &&
         keeps_shape(surface, v1, v0, point, min_cos_angle,
                     bounds.min_triangle_quality);
}

}  // namespace varnel
