/*
 * Turns plain point and triangle arrays into a TriangulatedSurface in two passes over the
 * triangles: the first numbers the vertices in order of first use, the second builds the triangles
 * with those numbers.
 */
#include "built_surface.h"

#include "platform/mesh/surface/triangulated_surface_builder.h"

namespace varnel {
namespace bench {

BuiltSurface to_surface(const MeshArrays& mesh) {
  BuiltSurface built;
  built.surface = std::make_unique<TriangulatedSurface<3>>();
  // tools such as meshoptimizer keep every input vertex, used or not: only
  // used ones are built, or the distance samples would include strays
  std::vector<index_t> renumbered(mesh.points.size(), NO_ID);
  // Triangles {7,2,9} and {9,2,4} give 7, 2, 9 and 4 the numbers 0, 1, 2 and 3, and nb_used ends
  // at 4.
  index_t nb_used = 0;
  for (const auto& triangle : mesh.triangles) {
    for (const index_t v : triangle) {
      if (renumbered[v] == NO_ID) {
        renumbered[v] = nb_used++;
      }
    }
  }
  auto builder = TriangulatedSurfaceBuilder<3>::create(*built.surface);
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
    // Distinct vertices keep distinct numbers, so this finds exactly the triangles that repeat a
    // vertex, such as {5,2,5}.
    if (corners[0] == corners[1] || corners[1] == corners[2] ||
        corners[2] == corners[0]) {
      ++built.nb_collapsed_triangles;
      continue;
    }
    builder->create_triangle(corners);
  }
  return built;
}

}  // namespace bench
}  // namespace varnel
