/*
 * Copies the live part of a surface into compact point and triangle arrays. The first pass stores
 * the live points and notes in `renumbered` where each one went; the second rewrites triangle
 * corners through that table, so it needs the first to be complete.
 */
#include <cmath>
#include <limits>

#include "file_problem.h"
#include "mesh_writers.h"

namespace varnel {
namespace host {

SurfaceArrays live_arrays(const TriangulatedSurface<3>& surface,
                          bool as_floats) {
  SurfaceArrays arrays;
  // With four vertices of which vertex 1 is removed, the table ends as 0, NO_ID, 1, 2, and a
  // triangle corner 3 becomes 2.
  std::vector<index_t> renumbered(surface.nb_vertices(), NO_ID);
  arrays.points.reserve(surface.nb_active_vertices());
  constexpr double kFloatMax = std::numeric_limits<float>::max();
  for (index_t v = 0; v < surface.nb_vertices(); ++v) {
    if (surface.is_vertex_removed(v)) {
      continue;
    }
    const auto& p = surface.point(v).values();
    for (const double c : p) {
      if (!std::isfinite(c)) {
        fail("vertex ", v, " has a non-finite coordinate (",
             surface.point(v).string(), ")");
      }
      if (as_floats && std::fabs(c) > kFloatMax) {
        fail("vertex ", v, " has coordinate ", c,
             ", beyond the 32-bit floats this format stores");
      }
    }
    renumbered[v] = static_cast<index_t>(arrays.points.size());
    arrays.points.push_back(p);
  }
  arrays.triangles.reserve(surface.nb_active_polygons());
  for (index_t t = 0; t < surface.nb_polygons(); ++t) {
    if (surface.is_polygon_removed(t)) {
      continue;
    }
    std::array<index_t, 3> corners = surface.polygon_vertices(t);
    for (index_t& corner : corners) {
      // The range test comes first because it guards the table lookup; an entry still at NO_ID
      // belongs to a removed vertex.
      if (corner >= renumbered.size() || renumbered[corner] == NO_ID) {
        fail("triangle ", t, " uses vertex ", corner,
             ", which is not a live vertex");
      }
      corner = renumbered[corner];
    }
    arrays.triangles.push_back(corners);
  }
  if (arrays.triangles.empty()) {
    fail("the surface has no triangles");
  }
  return arrays;
}

}  // namespace host
}  // namespace varnel
