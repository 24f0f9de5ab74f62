#pragma once

#include "platform/mesh/surface/triangulated_surface.h"

namespace varnel {

class JoinedPositions;
class TriangleIndex;

/// True when collapsing edge (v0, v1) onto v0 at `point` makes no two
/// triangles meet that did not meet before: no triangle around the merged
/// vertex may meet another beyond the corners or side they share, neither
/// one of the rest of the surface nor one of its own fan. Corners at a
/// position that `joined` finds shared count as one corner, so parts that
/// touch there only share it. Exact. Asks `index`, the one the surface's
/// modifier keeps (made again when the surface changed outside it), or
/// every live triangle when it is null.
bool adds_no_intersection(const TriangulatedSurface<3>& surface, index_t v0,
                          index_t v1, const Point<3>& point,
                          TriangleIndex* index, const JoinedPositions& joined);

}  // namespace varnel
