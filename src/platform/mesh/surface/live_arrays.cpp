/*
 * Copies the live part of a surface into flat arrays in two passes: the vertex pass fills an
 * old-to-new index table, which the triangle pass reads.
 */
#include "platform/mesh/surface/live_arrays.h"

namespace varnel {

MeshArrays live_arrays(const TriangulatedSurface<3>& surface) {
  MeshArrays arrays;
  // With vertex 1 of three removed, the table ends as {0, NO_ID, 1}, so corner 2 becomes 1.
  std::vector<index_t> renumbered(surface.nb_vertices(), NO_ID);
  arrays.points.reserve(surface.nb_active_vertices());
  for (index_t v = 0; v < surface.nb_vertices(); ++v) {
    if (!surface.is_vertex_removed(v)) {
      renumbered[v] = static_cast<index_t>(arrays.points.size());
      arrays.points.push_back(surface.point(v).values());
    }
  }
  arrays.triangles.reserve(surface.nb_active_polygons());
  for (index_t t = 0; t < surface.nb_polygons(); ++t) {
    if (surface.is_polygon_removed(t)) {
      continue;
    }
    std::array<index_t, 3> corners = surface.polygon_vertices(t);
    for (index_t& corner : corners) {
      corner = corner < renumbered.size() ? renumbered[corner] : NO_ID;
    }
    arrays.triangles.push_back(corners);
  }
  return arrays;
}

}  // namespace varnel
