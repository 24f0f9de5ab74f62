#pragma once

#include <array>
#include <vector>

#include "platform/mesh/surface/triangulated_surface.h"

// How far the module goes depends on the model's units: its skip band holds
// costs in the file's units. Scaling the surface before the work, and
// putting the result back at the input's positions after it, moves the band
// without changing the module.

namespace varnel {
namespace host {

/// The surface made `factor` times larger in place, its input positions
/// remembered to put the result back.
class SurfaceScale {
 public:
  /// Multiplies every position by `factor` (finite and above 0). Throws
  /// FileProblem when a scaled coordinate is no longer finite.
  SurfaceScale(TriangulatedSurface<3>& surface, double factor);

  /// Puts each live vertex of `result` (the scaled surface after simplify)
  /// at the input position of its source vertex, `sources` giving them in
  /// order (AttributeSources::resolve): every vertex of a simplified surface
  /// sits at an input vertex's position, so this is exact where dividing
  /// would round.
  void restore(TriangulatedSurface<3>& result,
               const std::vector<index_t>& sources) const;

 private:
  std::vector<std::array<double, 3>> positions_;
};

}  // namespace host
}  // namespace varnel
