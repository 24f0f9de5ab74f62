/*
 * Multiplies a surface's coordinates in place and can later write the unscaled ones back. The
 * constructor stores each position before overwriting it, and restore fetches that copy through
 * the source index of each live vertex, so no arithmetic is done on the way back.
 */
#include "sources/surface_scale.h"

#include <cmath>

#include "files/file_problem.h"
#include "platform/mesh/surface/triangulated_surface_builder.h"

namespace varnel {
namespace host {

SurfaceScale::SurfaceScale(TriangulatedSurface<3>& surface, double factor) {
  positions_.reserve(surface.nb_vertices());
  const auto builder = TriangulatedSurfaceBuilder<3>::create(surface);
  for (index_t v = 0; v < surface.nb_vertices(); ++v) {
    // Taken by value, since set_point below overwrites the point and the original is still needed
    // for positions_.
    const std::array<double, 3> position = surface.point(v).values();
    std::array<double, 3> scaled;
    for (int k = 0; k < 3; ++k) {
      scaled[k] = position[k] * factor;
      if (!std::isfinite(scaled[k])) {
        fail("vertex ", v, " scaled by ", factor,
             " leaves the range of doubles");
      }
    }
    positions_.push_back(position);
    builder->set_point(v, Point<3>(scaled));
  }
}

void SurfaceScale::restore(TriangulatedSurface<3>& result,
                           const std::vector<index_t>& sources) const {
  const auto builder = TriangulatedSurfaceBuilder<3>::create(result);
  index_t live = 0;
  for (index_t v = 0; v < result.nb_vertices(); ++v) {
    if (result.is_vertex_removed(v)) {
      continue;
    }
    // `live` advances for live vertices only, matching the layout of `sources`; at() throws if the
    // list is shorter than the number of live vertices.
    const index_t source = sources.at(live++);
    if (source >= positions_.size()) {
      fail("vertex ", v, " names source vertex ", source, ", out of range (",
           positions_.size(), " input vertices)");
    }
    builder->set_point(v, Point<3>(positions_[source]));
  }
}

}  // namespace host
}  // namespace varnel
