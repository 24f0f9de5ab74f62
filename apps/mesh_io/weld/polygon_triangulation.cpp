#include "weld/polygon_triangulation.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <utility>

#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_2_algorithms.h>
#include <CGAL/Triangulation_face_base_with_info_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>
#include <absl/container/flat_hash_map.h>

namespace varnel {
namespace host {
namespace {

// exact predicates over the projected corners, which are input doubles as
// they are: no rounding decides a turn, and nothing is constructed
using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using Point2 = Kernel::Point_2;
using Projected = absl::InlinedVector<Point2, 16>;

// a vertex knows the first corner at its point; a face its winding number
using VertexBase =
    CGAL::Triangulation_vertex_base_with_info_2<std::size_t, Kernel>;
using FaceBase = CGAL::Constrained_triangulation_face_base_2<
    Kernel, CGAL::Triangulation_face_base_with_info_2<int, Kernel>>;
// sides that cross would need a new point: the triangulation throws
using Triangulation = CGAL::Constrained_Delaunay_triangulation_2<
    Kernel, CGAL::Triangulation_data_structure_2<VertexBase, FaceBase>,
    CGAL::No_constraint_intersection_requiring_constructions_tag>;
using Vertex = Triangulation::Vertex_handle;

constexpr int kNoWinding = INT_MIN;

// the polygon's corners projected on the plane of its newell normal,
// dropping the normal's largest axis; empty when the normal vanishes
Projected project(absl::Span<const index_t> corners,
                  const std::vector<std::array<double, 3>>& points) {
  std::array<double, 3> normal{{0, 0, 0}};
  const std::size_t n = corners.size();
  for (std::size_t i = 0; i < n; ++i) {
    const auto& p = points[corners[i]];
    const auto& q = points[corners[(i + 1) % n]];
    normal[0] += (p[1] - q[1]) * (p[2] + q[2]);
    normal[1] += (p[2] - q[2]) * (p[0] + q[0]);
    normal[2] += (p[0] - q[0]) * (p[1] + q[1]);
  }
  int axis = 0;
  for (int a = 1; a < 3; ++a) {
    if (std::fabs(normal[a]) > std::fabs(normal[axis])) {
      axis = a;
    }
  }
  Projected projected;
  if (!(std::fabs(normal[axis]) > 0)) {
    return projected;
  }
  const int u = (axis + 1) % 3;
  const int v = (axis + 2) % 3;
  projected.reserve(n);
  for (const index_t corner : corners) {
    projected.emplace_back(points[corner][u], points[corner][v]);
  }
  return projected;
}

// every corner turns the same way, strictly, and the sides go round once:
// a side heads up (or right, when level) after one that does not exactly
// once. the sign of a difference of two doubles is exact
bool is_convex(const Projected& projected) {
  const std::size_t n = projected.size();
  const auto heads_up = [&](std::size_t i) {
    const Point2& a = projected[i];
    const Point2& b = projected[(i + 1) % n];
    return b.y() > a.y() || (b.y() == a.y() && b.x() > a.x());
  };
  const auto turn = [&](std::size_t i) {
    return CGAL::orientation(projected[i], projected[(i + 1) % n],
                             projected[(i + 2) % n]);
  };
  const auto first = turn(0);
  std::size_t nb_rounds = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (turn(i) != first || first == CGAL::COLLINEAR) {
      return false;
    }
    nb_rounds += !heads_up(i) && heads_up((i + 1) % n) ? 1 : 0;
  }
  return nb_rounds == 1;
}

void fan(absl::Span<const index_t> corners, std::size_t apex,
         TriangleList& triangles) {
  const std::size_t n = corners.size();
  for (std::size_t i = 1; i + 1 < n; ++i) {
    triangles.push_back({{corners[apex], corners[(apex + i) % n],
                          corners[(apex + i + 1) % n]}});
  }
}

// how many times the sides go from one vertex of the triangulation to
// another, less the times they go back, by the vertices' first corners
using SideCounts =
    absl::flat_hash_map<std::pair<std::size_t, std::size_t>, int>;

// the corners and sides in the triangulation, each vertex with the first
// corner at its point; false when sides cross
bool insert_polygon(const Projected& projected, Triangulation& triangulation,
                    SideCounts& counts) {
  const std::size_t n = projected.size();
  absl::InlinedVector<Vertex, 16> vertices(n);
  try {
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t before = triangulation.number_of_vertices();
      vertices[i] = triangulation.insert(projected[i]);
      if (triangulation.number_of_vertices() > before) {
        vertices[i]->info() = i;
      }
    }
    if (triangulation.dimension() < 2) {
      return false;  // no area
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (vertices[i] != vertices[(i + 1) % n]) {
        triangulation.insert_constraint(vertices[i], vertices[(i + 1) % n]);
      }
    }
  } catch (const Triangulation::Intersection_of_constraints_exception&) {
    return false;
  }
  // a side through other corners runs along several edges
  for (std::size_t i = 0; i < n; ++i) {
    const Vertex to = vertices[(i + 1) % n];
    for (Vertex at = vertices[i], next; at != to; at = next) {
      Triangulation::Face_handle face;
      int edge;
      if (!triangulation.includes_edge(at, to, next, face, edge)) {
        return false;
      }
      ++counts[{at->info(), next->info()}];
      --counts[{next->info(), at->info()}];
    }
  }
  return true;
}

// each face's winding number: outside 0, and crossing a side from its left
// to its right takes 1 away. false if two ways to a face disagree (only
// sides that cross would do that)
bool wind(Triangulation& triangulation, const SideCounts& counts) {
  for (auto face = triangulation.all_faces_begin();
       face != triangulation.all_faces_end(); ++face) {
    face->info() = kNoWinding;
  }
  std::vector<Triangulation::Face_handle> stack{triangulation.infinite_face()};
  stack.back()->info() = 0;
  while (!stack.empty()) {
    const auto face = stack.back();
    stack.pop_back();
    for (int i = 0; i < 3; ++i) {
      int winding = face->info();
      if (face->is_constrained(i)) {
        // the face lies left of its edge from ccw(i) to cw(i)
        const auto count =
            counts.find({face->vertex(Triangulation::ccw(i))->info(),
                         face->vertex(Triangulation::cw(i))->info()});
        winding -= count == counts.end() ? 0 : count->second;
      }
      const auto neighbour = face->neighbor(i);
      if (neighbour->info() == kNoWinding) {
        neighbour->info() = winding;
        stack.push_back(neighbour);
      } else if (neighbour->info() != winding) {
        return false;
      }
    }
  }
  return true;
}

// the triangles of the constrained delaunay triangulation of the corners and
// sides that lie inside: exactly the area the sides bound, when they cross
// nowhere and go round it once (either way) and nothing else. sides may
// touch: a hole joined to the outside by a slit, two parts meeting at a
// corner. false, with no triangles, for any other polygon
bool cut_by_winding(absl::Span<const index_t> corners,
                    const Projected& projected, TriangleList& triangles) {
  Triangulation triangulation;
  SideCounts counts;
  if (!insert_polygon(projected, triangulation, counts) ||
      !wind(triangulation, counts)) {
    return false;
  }
  int inside = 0;
  for (auto face = triangulation.finite_faces_begin();
       face != triangulation.finite_faces_end(); ++face) {
    const int winding = face->info();
    if (winding == 0) {
      continue;
    }
    if ((winding != 1 && winding != -1) || (inside != 0 && winding != inside)) {
      triangles.clear();
      return false;
    }
    inside = winding;
    // counter-clockwise in the plane: turned back for a polygon that is not
    const int b = winding > 0 ? 1 : 2;
    triangles.push_back(
        {{corners[face->vertex(0)->info()], corners[face->vertex(b)->info()],
          corners[face->vertex(3 - b)->info()]}});
  }
  return !triangles.empty();
}

}  // namespace

PolygonShape polygon_shape(absl::Span<const index_t> corners,
                           const std::vector<std::array<double, 3>>& points) {
  const Projected projected = project(corners, points);
  if (projected.empty()) {
    return PolygonShape::not_simple;
  }
  if (is_convex(projected)) {
    return PolygonShape::convex;
  }
  // the sweep is cheaper than the triangulation; sides that touch need it
  if (CGAL::is_simple_2(projected.begin(), projected.end(), Kernel())) {
    return PolygonShape::simple;
  }
  TriangleList triangles;
  return cut_by_winding(corners, projected, triangles)
             ? PolygonShape::simple
             : PolygonShape::not_simple;
}

void triangulate_polygon(absl::Span<const index_t> corners,
                         const std::vector<std::array<double, 3>>& points,
                         TriangleList& triangles) {
  triangles.clear();
  const std::size_t n = corners.size();
  if (n == 3) {
    triangles.push_back({{corners[0], corners[1], corners[2]}});
    return;
  }
  const Projected projected = project(corners, points);
  if (!projected.empty() && is_convex(projected)) {
    // the cut ear clipping has always given convex polygons (the first ear
    // each time): all from the last corner
    fan(corners, n - 1, triangles);
    std::rotate(triangles.back().begin(), triangles.back().begin() + 1,
                triangles.back().end());
    return;
  }
  if (projected.empty() || !cut_by_winding(corners, projected, triangles)) {
    triangles.clear();
    fan(corners, 0, triangles);  // no right cut: the file's order, as it is
  }
}

}  // namespace host
}  // namespace varnel
