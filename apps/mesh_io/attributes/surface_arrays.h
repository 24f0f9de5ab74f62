#pragma once

#include <array>
#include <vector>

#include <absl/types/span.h>

#include "attributes/vertex_attributes.h"
#include "platform/mesh/surface/live_arrays.h"
#include "platform/mesh/surface/triangulated_surface.h"

// What every writer is given: the live part of a surface, renumbered, with
// the record of each vertex and the region of each triangle.

namespace varnel {
namespace host {

/// The live vertices and triangles of a surface, renumbered in order, and
/// what the vertices carry when the file is written with attributes.
struct SurfaceArrays : MeshArrays {
  /// Null when written without attributes.
  const VertexAttributes* attributes = nullptr;
  /// attributes->stride() values for each point.
  std::vector<double> values;
  /// The region of each triangle; empty when there are none.
  std::vector<index_t> triangle_regions;
};

/// Throws FileProblem, before anything is written, for a surface without
/// live triangles, a non-finite coordinate, and with `as_floats` a
/// coordinate beyond the range of a 32-bit float.
SurfaceArrays live_arrays(const TriangulatedSurface<3>& surface,
                          bool as_floats);

/// Gives point i the record sources[i] of the attributes, and each
/// triangle the region of its first corner. Throws FileProblem when sources
/// does not hold one record of the attributes per point and, with
/// `as_floats`, for a value beyond the range of a 32-bit float.
void attach_attributes(SurfaceArrays& arrays,
                       const VertexAttributes& attributes,
                       absl::Span<const index_t> sources, bool as_floats);

/// The unit normal of the triangle (zero for a flat one).
std::array<double, 3> triangle_normal(const SurfaceArrays& arrays,
                                      std::size_t triangle);

}  // namespace host
}  // namespace varnel
