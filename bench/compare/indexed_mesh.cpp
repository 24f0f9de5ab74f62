/*
 * Converts between a TriangulatedSurface and plain arrays, in both directions. Removed vertices
 * and polygons are left out on the way to arrays, and unused vertices on the way back, so both
 * directions renumber the vertices through a table where NO_ID marks those without a new number.
 */
#include "indexed_mesh.h"

#include "platform/mesh/surface/triangulated_surface_builder.h"

namespace varnel {
namespace compare {

IndexedMesh to_indexed_mesh(const TriangulatedSurface<3>& surface) {
  IndexedMesh mesh;
  std::vector<index_t> renumbered(surface.nb_vertices(), NO_ID);
  mesh.points.reserve(surface.nb_active_vertices());
  // With vertices 0 to 3 and 1 removed, 0, 2 and 3 become 0, 1 and 2. The loop runs to nb_vertices
  // and not nb_active_vertices, because removed vertices still hold their indices.
  for (index_t v = 0; v < surface.nb_vertices(); ++v) {
    if (!surface.is_vertex_removed(v)) {
      renumbered[v] = static_cast<index_t>(mesh.points.size());
      mesh.points.push_back(surface.point(v).values());
    }
  }
  mesh.triangles.reserve(surface.nb_active_polygons());
  for (index_t t = 0; t < surface.nb_polygons(); ++t) {
    if (surface.is_polygon_removed(t)) {
      continue;
    }
    const auto& corners = surface.polygon_vertices(t);
    mesh.triangles.push_back({{renumbered[corners[0]], renumbered[corners[1]],
                               renumbered[corners[2]]}});
  }
  return mesh;
}

BuiltSurface to_surface(const IndexedMesh& mesh) {
  BuiltSurface built;
  built.surface = std::make_unique<TriangulatedSurface<3>>();
  // tools such as meshoptimizer keep every input vertex, used or not: only
  // used ones are built, or the distance samples would include strays
  std::vector<index_t> renumbered(mesh.points.size(), NO_ID);
  // Numbers go out in order of first use: a first triangle {7,2,9} turns 7, 2 and 9 into 0, 1 and
  // 2.
  index_t nb_used = 0;
  for (const auto& triangle : mesh.triangles) {
    for (const index_t v : triangle) {
      if (renumbered[v] == NO_ID) {
        renumbered[v] = nb_used++;
      }
    }
  }
  auto builder = TriangulatedSurfaceBuilder<3>::create(*built.surface);
  // The triangle count is an upper bound, since collapsed triangles are skipped below.
  builder->reserve(nb_used, static_cast<index_t>(mesh.triangles.size()));
  builder->create_vertices(nb_used);
  for (std::size_t v = 0; v < mesh.points.size(); ++v) {
    if (renumbered[v] != NO_ID) {
      builder->set_point(renumbered[v], Point<3>(mesh.points[v]));
    }
  }
  for (const auto& triangle : mesh.triangles) {
    const std::array<index_t, 3> corners{{renumbered[triangle[0]],
                                          renumbered[triangle[1]],
                                          renumbered[triangle[2]]}};
    if (corners[0] == corners[1] || corners[1] == corners[2] ||
        corners[2] == corners[0]) {
      ++built.nb_collapsed_triangles;
      continue;
    }
    builder->create_triangle(corners);
  }
  return built;
}

}  // namespace compare
}  // namespace varnel
