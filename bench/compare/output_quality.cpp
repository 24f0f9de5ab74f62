/*
 * Rebuilds a tool's output as a surface and puts it through the checks shared by the tools.
 * Distance and flipped triangles compare it with the input surface, while the topology is compared
 * with `before`, a summary the caller has already made and which must belong to that same input.
 */
#include "output_quality.h"

namespace varnel {
namespace compare {

OutputQuality measure_output_quality(const TriangulatedSurface<3>& input,
                                     const checks::TopologySummary& before,
                                     const MeshArrays& output,
                                     index_t nb_area_samples) {
  const bench::BuiltSurface built = bench::to_surface(output);
  const auto& surface = *built.surface;
  OutputQuality quality;
  quality.distance =
      checks::symmetric_distance(input, surface, nb_area_samples);
  quality.topology = checks::summarize_topology(surface);
  const auto& after = quality.topology;
  quality.topology_kept = after.nb_components == before.nb_components &&
                          after.genus() == before.genus() &&
                          after.nb_boundary_loops == before.nb_boundary_loops;
  quality.nb_flipped = checks::count_flipped_triangles(surface, input);
  // The check sees only triangles present in the surface, so those that collapsed while building
  // are added: 2 and 3 make 5.
  quality.nb_degenerate = checks::count_degenerate_triangles(surface) +
                          built.nb_collapsed_triangles;
  quality.nb_non_manifold =
      std::size_t(after.nb_non_manifold_edges) + after.nb_non_manifold_vertices;
  return quality;
}

}  // namespace compare
}  // namespace varnel
