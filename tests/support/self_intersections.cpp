/*
 * Counts the pairs of triangles that intersect by copying the live part of a surface into a CGAL
 * mesh and running its self-intersection search there. Removed vertices and triangles are left out
 * of the copy.
 */
#include "self_intersections.h"

#include <iterator>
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
  // Maps surface indices to mesh indices, which differ once a vertex is skipped: with vertex 1
  // removed, surface vertex 2 becomes mesh vertex 1.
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
  // Triangles that merely share an edge or a corner are not reported.
  CGAL::Polygon_mesh_processing::self_intersections(mesh,
                                                    std::back_inserter(pairs));
  return static_cast<index_t>(pairs.size());
}

}  // namespace checks
}  // namespace varnel
