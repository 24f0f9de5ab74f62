#pragma once

#include "platform/mesh/surface/triangulated_surface.h"

namespace varnel {
namespace checks {

/// Pairs of live triangles that meet beyond a shared corner or side, by
/// CGAL's own exact self-intersection test (Polygon Mesh Processing), apart
/// from the modifier's: the triangles are copied into a CGAL surface as
/// they are, with repeated vertex positions kept apart.
index_t count_intersecting_pairs(const TriangulatedSurface<3>& surface);

}  // namespace checks
}  // namespace varnel
