#pragma once

#include "platform/mesh/surface/triangulated_surface.h"

namespace varnel {
namespace host {

/// What storing a surface's coordinates as 32-bit floats does to it.
struct FloatRounding {
  index_t nb_vertices = 0;  // live
  /// Live vertices that a rounded coordinate moves off their position.
  index_t nb_moved_vertices = 0;
  /// Live triangles that the rounding makes degenerate (corners on one line
  /// or at one point, by exact predicates), which were not.
  index_t nb_degenerate_triangles = 0;
};

/// Counts what rounding every live coordinate of the surface to the nearest
/// 32-bit float (each one finite and within a float's range) would move.
FloatRounding float_rounding(const TriangulatedSurface<3>& surface);

}  // namespace host
}  // namespace varnel
