/*
 * Counts triangle pairs that intersect, and sides where more than two triangles meet, on the live
 * part of a surface. One count hands the surface to CGAL with corners identified by vertex index.
 * The others first name each corner by its position, so separate vertices at one place count as
 * the same corner. The pairwise count then picks its test by how many positions two triangles
 * share, after reordering both so that shared corners come first and match.
 */
#include "self_intersections.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <map>
#include <utility>
#include <vector>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/self_intersections.h>
#include <CGAL/Surface_mesh.h>

namespace varnel {
namespace checks {

index_t count_intersecting_pairs(const TriangulatedSurface<3>& surface) {
  using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
  using Mesh = CGAL::Surface_mesh<Kernel::Point_3>;
  Mesh mesh;
  // Sized for removed vertices too, so surface indices can be used directly; the entries of
  // removed ones keep an invalid index.
  std::vector<Mesh::Vertex_index> vertices(surface.nb_vertices());
  for (index_t v = 0; v < surface.nb_vertices(); ++v) {
    if (!surface.is_vertex_removed(v)) {
      const auto& p = surface.point(v);
      vertices[v] =
          mesh.add_vertex(Kernel::Point_3(p.value(0), p.value(1), p.value(2)));
    }
  }
  for (index_t t = 0; t < surface.nb_polygons(); ++t) {
    if (surface.is_polygon_removed(t)) {
      continue;
    }
    const auto& c = surface.polygon_vertices(t);
    mesh.add_face(vertices[c[0]], vertices[c[1]], vertices[c[2]]);
  }
  std::vector<std::pair<Mesh::Face_index, Mesh::Face_index>> pairs;
  CGAL::Polygon_mesh_processing::self_intersections(mesh,
                                                    std::back_inserter(pairs));
  return static_cast<index_t>(pairs.size());
}

namespace {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using Point3 = Kernel::Point_3;

// a triangle by its positions, the shared ones first
struct Corners {
  std::array<Point3, 3> points;
  // Parallel to the points. Within one call of corners_by_position, equal ids mean equal
  // positions, so ids can stand in for comparing coordinates.
  std::array<index_t, 3> ids;
};

bool same_ray(const Point3& apex, const Point3& a, const Point3& b) {
  // Collinear points may still lie on opposite sides of the apex, which the dot product tells
  // apart: from the origin, (1,0,0) and (3,0,0) give 3 and share a ray, while (1,0,0) and (-2,0,0)
  // give -2 and do not.
  return CGAL::collinear(apex, a, b) &&
         (a - apex) * (b - apex) > 0;  // the sign is exact for collinear
}

// two triangles with one position in common (corner 0 of both) meet
// elsewhere when a side of either crosses the other, or they leave that
// corner along one ray
bool meet_beyond_corner(const Corners& a, const Corners& b) {
  const Kernel::Triangle_3 ta(a.points[0], a.points[1], a.points[2]);
  const Kernel::Triangle_3 tb(b.points[0], b.points[1], b.points[2]);
  // Only the sides opposite the common corner are tested, since the others touch at that corner
  // anyway. A ray from the corner leaves a triangle through its opposite side, so an overlap
  // beyond the corner puts a point of one such side in the other triangle.
  if (CGAL::do_intersect(Kernel::Segment_3(a.points[1], a.points[2]), tb) ||
      CGAL::do_intersect(Kernel::Segment_3(b.points[1], b.points[2]), ta)) {
    return true;
  }
  for (int i = 1; i < 3; ++i) {
    for (int j = 1; j < 3; ++j) {
      if (same_ray(a.points[0], a.points[i], b.points[j])) {
        return true;
      }
    }
  }
  return false;
}

// two with a side in common (corners 0 and 1 of both) meet beyond it when
// they fold onto each other: in one plane, on one side of it
bool meet_beyond_side(const Corners& a, const Corners& b) {
  // The coplanarity check must come first, as coplanar_orientation requires it. It is positive
  // when both third corners lie on the same side of the common one: for a side from (0,0,0) to
  // (1,0,0), thirds (0,1,0) and (0,2,0) meet, while (0,1,0) and (0,-1,0) do not.
  return CGAL::coplanar(a.points[0], a.points[1], a.points[2], b.points[2]) &&
         CGAL::coplanar_orientation(a.points[0], a.points[1], a.points[2],
                                    b.points[2]) == CGAL::POSITIVE;
}

// the triangle's corners reordered, those in `shared` first in the same
// order as `first`
Corners ordered(const Corners& t, const std::vector<index_t>& first) {
  Corners out = t;
  // The next free slot, carried across both loops. With ids 5, 8, 2 and first = 2, 5, the first
  // loop places 2 and 5 and the second appends 8. This may reverse the winding, which the tests
  // above do not depend on.
  int next = 0;
  for (const index_t id : first) {
    for (int c = 0; c < 3; ++c) {
      if (t.ids[c] == id) {
        out.points[next] = t.points[c];
        out.ids[next++] = id;
      }
    }
  }
  for (int c = 0; c < 3; ++c) {
    bool in_first = false;
    for (const index_t id : first) {
      in_first |= t.ids[c] == id;
    }
    if (!in_first) {
      out.points[next] = t.points[c];
      out.ids[next++] = t.ids[c];
    }
  }
  return out;
}

// the live triangles, each corner named by its position
std::vector<Corners> corners_by_position(
    const TriangulatedSurface<3>& surface) {
  // Keys are compared exactly, without tolerance: positions that differ in the last bit get
  // different ids.
  std::map<std::array<double, 3>, index_t> position_ids;
  std::vector<Corners> triangles;
  for (index_t t = 0; t < surface.nb_polygons(); ++t) {
    if (surface.is_polygon_removed(t)) {
      continue;
    }
    Corners corners;
    for (int c = 0; c < 3; ++c) {
      const auto& p = surface.point(surface.polygon_vertices(t)[c]);
      // Adding 0. turns a negative zero into a positive one and leaves other values unchanged.
      const std::array<double, 3> key{
          {p.value(0) + 0., p.value(1) + 0., p.value(2) + 0.}};
      corners.points[c] = Point3(key[0], key[1], key[2]);
      // A new position gets the current map size as its id, so ids run 0, 1, 2 and on; emplace
      // leaves a known position's entry alone and returns its first id.
      corners.ids[c] =
          position_ids.emplace(key, index_t(position_ids.size())).first->second;
    }
    triangles.push_back(corners);
  }
  return triangles;
}

}  // namespace

index_t count_intersecting_pairs_by_position(
    const TriangulatedSurface<3>& surface) {
  // Compares each unordered pair once, so the time grows with the square of the triangle count;
  // only the box test below shortens it.
  const std::vector<Corners> triangles = corners_by_position(surface);
  index_t count = 0;
  for (std::size_t i = 0; i < triangles.size(); ++i) {
    const Corners& a = triangles[i];
    const auto box_a = CGAL::bbox_3(a.points.begin(), a.points.end());
    for (std::size_t j = i + 1; j < triangles.size(); ++j) {
      const Corners& b = triangles[j];
      // Triangles whose boxes are apart cannot meet. Boxes that merely touch still overlap here,
      // so contact between triangles is not skipped.
      if (!CGAL::do_overlap(box_a,
                            CGAL::bbox_3(b.points.begin(), b.points.end()))) {
        continue;
      }
      // Collected in the order of a's corners and used to reorder both triangles, so that corner k
      // of oa and of ob is the same position for each shared k.
      std::vector<index_t> shared;
      for (const index_t id : a.ids) {
        if (id == b.ids[0] || id == b.ids[1] || id == b.ids[2]) {
          shared.push_back(id);
        }
      }
      const Corners oa = ordered(a, shared);
      const Corners ob = ordered(b, shared);
      bool meet = false;
      switch (shared.size()) {
        case 0:
          // With no common position, any contact counts, even a single touching point.
          meet = CGAL::do_intersect(
              Kernel::Triangle_3(a.points[0], a.points[1], a.points[2]),
              Kernel::Triangle_3(b.points[0], b.points[1], b.points[2]));
          break;
        case 1:
          meet = meet_beyond_corner(oa, ob);
          break;
        case 2:
          meet = meet_beyond_side(oa, ob);
          break;
        default:
          meet = true;  // one triangle twice
      }
      count += meet ? 1 : 0;
    }
  }
  return count;
}

index_t count_junction_sides_by_position(
    const TriangulatedSurface<3>& surface) {
  std::map<std::pair<index_t, index_t>, index_t> sides;
  for (const Corners& t : corners_by_position(surface)) {
    for (int k = 0; k < 3; ++k) {
      // minmax drops the direction, so a side run from 4 to 2 and one run from 2 to 4 are counted
      // under the key (2, 4).
      ++sides[std::minmax(t.ids[k], t.ids[(k + 1) % 3])];
    }
  }
  // One triangle on a side is a border and two are an ordinary join; a side with three or more
  // counts once, however many meet there.
  return static_cast<index_t>(std::count_if(
      sides.begin(), sides.end(), [](const auto& s) { return s.second > 2; }));
}

}  // namespace checks
}  // namespace varnel
