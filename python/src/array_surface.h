#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <absl/types/span.h>

#include "platform/mesh/surface/triangulated_surface.h"

namespace varnel {
namespace python {

/// Builds the surface of `nb_vertices` points (x, y, z in a row) and
/// triangles (three corners in a row), taken as they are: no welding, and
/// vertices used by no triangle stay. Throws std::invalid_argument, with one
/// line naming the first bad element, for a non-finite coordinate, a corner out
/// of range, a triangle repeating a vertex, no triangle or too many
/// elements.
std::unique_ptr<TriangulatedSurface<3>> surface_from_arrays(
    absl::Span<const double> xyz, absl::Span<const std::int64_t> corners);

/// The live vertices and triangles of a surface, renumbered densely.
struct SurfaceRows {
  std::vector<double> xyz;
  std::vector<std::int64_t> corners;
  /// Per vertex, the input vertex it takes its data from.
  std::vector<std::int64_t> source;
};

/// The rows of the surface, with `sources` (one per live vertex, in order).
SurfaceRows rows_of(const TriangulatedSurface<3>& surface,
                    const std::vector<index_t>& sources);

}  // namespace python
}  // namespace varnel
