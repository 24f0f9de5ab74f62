#pragma once

#include "platform/mesh/surface/triangulated_surface.h"

namespace varnel {
namespace checks {

/// Pairs of live triangles that meet beyond a shared corner or side, by
/// CGAL's own exact self-intersection test (Polygon Mesh Processing), apart
/// from the modifier's: the triangles are copied into a CGAL surface as
/// they are, with repeated vertex positions kept apart.
index_t count_intersecting_pairs(const TriangulatedSurface<3>& surface);

/// The same judged on positions alone, as a viewer sees the surface:
/// vertices at one position are one corner, so parts that a file keeps
/// apart but that touch there (a seam, a wall standing on a floor) share
/// it. Two triangles meet when they have a point in common beyond the
/// positions they share, by CGAL's exact predicates pair by pair: for
/// small surfaces.
index_t count_intersecting_pairs_by_position(
    const TriangulatedSurface<3>& surface);

/// Sides held by more than two triangles, judged on positions alone:
/// where a part stands on another.
index_t count_junction_sides_by_position(const TriangulatedSurface<3>& surface);

}  // namespace checks
}  // namespace varnel
