#pragma once

#include <cstddef>

#include "built_surface.h"
#include "surface_checks.h"

namespace varnel {
namespace compare {

/// The shared checks of one output against its input.
struct OutputQuality {
  /// Sampled symmetric distance, relative to the input's diagonal.
  checks::DistanceSummary distance;
  checks::TopologySummary topology;
  /// Same components, genus and boundary loops as the input.
  bool topology_kept = false;
  std::size_t nb_flipped = 0;
  /// Triangles without a normal, plus those whose corners merged into one
  /// vertex (which cannot even be built).
  std::size_t nb_degenerate = 0;
  /// Non-manifold edges plus non-manifold vertices.
  std::size_t nb_non_manifold = 0;
};

/// The same checks, with the same `nb_area_samples`, for every tool.
OutputQuality measure_output_quality(const TriangulatedSurface<3>& input,
                                     const checks::TopologySummary& before,
                                     const MeshArrays& output,
                                     index_t nb_area_samples);

}  // namespace compare
}  // namespace varnel
